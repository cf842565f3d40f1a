// Exports: reader objects.
#include <cstring>

#include "api/handles.h"
#include "api/secrets.h"
#include "comm/open_comm.h"
#include "comm/open_failure.h"
#include "reader/open_reader.h"

extern "C" {

RDR_API RDR_READER RDR_CALL RDR_OpenReader(RDR_COMM handle, uint8_t station, int16_t type) {
  rdr::CCommSerial* comm = rdr::AsComm(handle);
  if (comm == nullptr) return nullptr;
  return rdr::ToHandle(rdr::OpenReader(comm, station, type));
}

RDR_API void RDR_CALL RDR_CloseReader(RDR_READER handle) {
  if (handle == nullptr) return;
  rdr::CReaderClass* reader = rdr::AsReader(handle);
  // This must come before the delete, because the noted line is matched by the reader's address.
  // It ends the DESFire sessions or drops the firmware update if this reader was the last one
  // noted, or if none was.
  rdr::ForgetReaderSecrets(reader);
  delete reader;
}

RDR_API uint8_t RDR_CALL RDR_OpenSingle(RDR_COMM* commOut, RDR_READER* readerOut, const char* port,
                                        int32_t flags, int32_t type, ReaderConfig* config) {
  if (commOut == nullptr || readerOut == nullptr) return 0;
  *commOut = nullptr;
  *readerOut = nullptr;
  // From here on, a failing open of the port has left both outputs null.
  RDR_COMM comm = RDR_OpenComm(port, flags, config);
  if (comm == nullptr) return 0;
  *commOut = comm;
  RDR_READER reader = rdr::ToHandle(rdr::OpenReader(rdr::AsComm(comm), 0xFF, type));
  if (reader != nullptr) {
    *readerOut = reader;
    return 1;
  }
  // The channel was opened here, so it is closed here too, and the host gets no half-opened pair
  // to clean up.
  RDR_CloseComm(comm);
  *commOut = nullptr;
  rdr::RecordOpenFailure(rdr::OpenReason::kNoAnswer);
  return 0;
}

// The whole `versionText` array is copied whatever the text's length, so `out` must have room for
// all of it.
RDR_API char* RDR_CALL RDR_GetReaderType(RDR_READER handle, char* out) {
  if (out == nullptr) return nullptr;
  out[0] = 0;
  if (rdr::CReaderClass* reader = rdr::AsReader(handle)) {
    std::memcpy(out, reader->versionText, sizeof reader->versionText);
  }
  return out;
}

}  // extern "C"
