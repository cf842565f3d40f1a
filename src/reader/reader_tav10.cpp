// CReaderTav10: Tav 1.x readers (no ISO keywords, no multiselect rule).
#include "reader/reader_class.h"

namespace rdr {

void CReaderTav10::TranslateCommand(char* command, uint8_t* data, int32_t* length) {
  // The Tav table lists no ISO keywords, so an ISO request comes back with an empty command while
  // its data stays as it was.
  rdr::TranslateCommand(ReaderModel::kTav10, comm->commProtocol, command, data, length);
}

void CReaderTav10::ApplyConfig(const ReaderConfig* config) {
  // False leaves out the "ox" check, in step with oxCheck in the kTav10 row.
  ApplyConfigToRegisters(this, kRegistersTav, config, false);
}

void CReaderTav10::LoadConfig() {
  LoadConfigFromRegisters(this, kRegistersTav);
}

int32_t CReaderTav10::SendCommand(const char* command, const uint8_t* data, int32_t length) {
  // Plain sending matches the row's multiselect value of false.
  return SendPlain(command, data, length);
}

void CReaderTav10::ReceiveData(uint8_t* buffer, int32_t* length) {
  ReceiveShared(buffer, length);
}

void CReaderTav10::ReceiveDataTimeout(uint8_t* buffer, int32_t* length, int32_t timeoutMs) {
  ReceiveSharedTimeout(buffer, length, timeoutMs);
}

}  // namespace rdr
