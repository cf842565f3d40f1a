// Export: RDR_DESFire, the DESFire card and SAM operations (desfire/dispatcher.h).
#include "api/handles.h"
#include "api/process_desfire_context.h"
#include "api/secrets.h"
#include "desfire/dispatcher.h"

extern "C" {

RDR_API uint8_t* RDR_CALL RDR_DESFire(RDR_READER reader, int32_t op, uint8_t* in, uint8_t* out) {
  rdr::NoteDesfireLine(rdr::AsReader(reader));
  return rdr::RunDesfireOperation(rdr::ProcessDesfireContext(), rdr::AsReader(reader), op, in, out);
}

}  // extern "C"
