// CReaderCobalt10: Cobalt 1.x readers (their own register layout).
#include "reader/reader_class.h"

namespace rdr {

// Translates commands as the Cobalt model and keeps configuration in the Cobalt register layout.
void CReaderCobalt10::TranslateCommand(char* command, uint8_t* data, int32_t* length) {
  rdr::TranslateCommand(ReaderModel::kCobalt10, comm->commProtocol, command, data, length);
}

// With false there is no "ox" query, so the reset follows even when the register writes got no
// answer.
void CReaderCobalt10::ApplyConfig(const ReaderConfig* config) {
  ApplyConfigToRegisters(this, kRegistersCobalt, config, false);
}

void CReaderCobalt10::LoadConfig() {
  LoadConfigFromRegisters(this, kRegistersCobalt);
}

// For "multiselect", 0x0D is appended to the data before translation; data that leaves no room for
// it returns 0 unsent.
int32_t CReaderCobalt10::SendCommand(const char* command, const uint8_t* data, int32_t length) {
  return SendWithMultiselect(command, data, length);
}

void CReaderCobalt10::ReceiveData(uint8_t* buffer, int32_t* length) {
  ReceiveShared(buffer, length);
}

void CReaderCobalt10::ReceiveDataTimeout(uint8_t* buffer, int32_t* length, int32_t timeoutMs) {
  ReceiveSharedTimeout(buffer, length, timeoutMs);
}

}  // namespace rdr
