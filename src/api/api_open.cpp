// Exports: opening a channel, the 0x67 query and the list of serial ports.
#include <cstring>

#include "api/handles.h"
#include "comm/open_comm.h"
#include "comm/port_listing.h"
#include "platform/length.h"

extern "C" {

RDR_API RDR_COMM RDR_CALL RDR_OpenComm(const char* port, int32_t flags, ReaderConfig* config) {
  const bool fixed = (flags & (RDR_COMM_PROBE_QUERY | RDR_COMM_PROBE_ZERO_ONE)) == 0;
  // Fixed settings come from the record; without one there is nothing to open with.
  if (fixed && config == nullptr) return nullptr;
  const int32_t baudRate = fixed ? config->baudRate : 0;
  const uint8_t protocol = fixed ? config->protocol : 0;
  return rdr::ToHandle(rdr::OpenComm(port, flags, baudRate, protocol));
}

RDR_API RDR_COMM RDR_CALL RDR_OpenComm_HarborBoard(const char* port, int32_t flags,
                                                   ReaderConfig* config) {
  return RDR_OpenComm(port, flags, config);
}

RDR_API char* RDR_CALL RDR_DetectReader(RDR_COMM handle, char* out) {
  if (out == nullptr) return nullptr;
  rdr::CCommSerial* comm = rdr::AsComm(handle);
  if (comm == nullptr) {
    out[0] = 0;
    return out;
  }
  return rdr::DetectReader(comm, out);
}

RDR_API uint8_t RDR_CALL RDR_DetectSerialPort(char* list, int32_t capacity) {
  return rdr::ListPorts(list, rdr::SizeFrom(capacity));
}

}  // extern "C"
