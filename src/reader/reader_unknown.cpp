// CReaderUnknown: a reader whose version answer names no known model (raw commands only).
#include "reader/reader_class.h"

namespace rdr {

void CReaderUnknown::TranslateCommand(char* command, uint8_t* data, int32_t* length) {
  // With an empty table, a recognised keyword turns into an empty command; text that is no keyword
  // passes unchanged, which is how raw commands get through.
  rdr::TranslateCommand(ReaderModel::kUnknown, comm->commProtocol, command, data, length);
}

// Ignores the configuration because the row has no register layout. SetReaderConfig still changes
// protocol, rate and station id on the host side after this call.
void CReaderUnknown::ApplyConfig(const ReaderConfig* config) {
  (void)config;
}

void CReaderUnknown::LoadConfig() {
  LoadConfigNone(this);
}

int32_t CReaderUnknown::SendCommand(const char* command, const uint8_t* data, int32_t length) {
  return SendPlain(command, data, length);
}

void CReaderUnknown::ReceiveData(uint8_t* buffer, int32_t* length) {
  ReceiveShared(buffer, length);
}

void CReaderUnknown::ReceiveDataTimeout(uint8_t* buffer, int32_t* length, int32_t timeoutMs) {
  ReceiveSharedTimeout(buffer, length, timeoutMs);
}

}  // namespace rdr
