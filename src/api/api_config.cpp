// Exports: the reader's configuration, station address, identification and broadcast flag.
#include <cstring>

#include "api/handles.h"
#include "reader/open_reader.h"

extern "C" {

RDR_API void RDR_CALL RDR_SetReaderConfig(RDR_READER handle, ReaderConfig* config) {
  rdr::CReaderClass* reader = rdr::AsReader(handle);
  if (reader == nullptr || config == nullptr) return;
  rdr::SetReaderConfig(reader, config);
}

RDR_API ReaderConfig RDR_CALL RDR_GetReaderConfig(RDR_READER handle) {
  // The struct is returned by value, so a null handle can only show as this all-zero
  // configuration.
  ReaderConfig config{0, 0, 0, {0, 0}};
  if (rdr::CReaderClass* reader = rdr::AsReader(handle)) {
    config.baudRate = reader->comm->commBaudRate;
    config.protocol = reader->comm->commProtocol;
    config.stationId = reader->stationId;
  }
  return config;
}

RDR_API uint8_t RDR_CALL RDR_GetStationID(RDR_READER handle) {
  rdr::CReaderClass* reader = rdr::AsReader(handle);
  return reader == nullptr ? 0 : reader->stationId;
}

RDR_API char* RDR_CALL RDR_GetDeviceID(RDR_READER handle, char* out) {
  if (out == nullptr) return nullptr;
  // Cleared before the reader is looked at, so a null handle leaves an empty text and not the
  // caller's old bytes.
  out[0] = 0;
  if (rdr::CReaderClass* reader = rdr::AsReader(handle)) {
    // Copies the whole field however short the ID in it is, so the caller's buffer needs room for
    // all of deviceId.
    std::memcpy(out, reader->deviceId, sizeof reader->deviceId);
  }
  return out;
}

RDR_API void RDR_CALL RDR_SetBroadcast(RDR_READER handle, uint8_t flag) {
  // Only exactly 1 switches the flag on; 2 or 0xFF stores 0.
  if (rdr::CReaderClass* reader = rdr::AsReader(handle)) reader->broadcast = flag == 1 ? 1 : 0;
}

RDR_API uint8_t RDR_CALL RDR_GetBroadcast(RDR_READER handle) {
  rdr::CReaderClass* reader = rdr::AsReader(handle);
  return reader != nullptr && reader->broadcast == 1 ? 1 : 0;
}

}  // extern "C"
