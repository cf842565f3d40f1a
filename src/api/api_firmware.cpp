// Exports: firmware update through the bootloader.
#include "api/handles.h"
#include "api/secrets.h"
#include "platform/length.h"
#include "reader/firmware.h"

extern "C" {

RDR_API int32_t RDR_CALL RDR_LoadFirmware(RDR_READER reader, const uint8_t* image, int32_t size,
                                          const uint8_t* key16, uint8_t options) {
  rdr::NoteFirmwareLine(rdr::AsReader(reader));
  // A negative size counts as none: too short, as any image under 16 bytes.
  return rdr::LoadFirmware(rdr::AsReader(reader), image, rdr::SizeFrom(size), key16, options);
}

RDR_API void RDR_CALL RDR_InitUpdateFirmware(void) {
  rdr::InitUpdateFirmware();
}

RDR_API uint8_t RDR_CALL RDR_UpdateFirmware(RDR_READER reader) {
  rdr::NoteFirmwareLine(rdr::AsReader(reader));
  return rdr::UpdateFirmware(rdr::AsReader(reader));
}

}  // extern "C"
