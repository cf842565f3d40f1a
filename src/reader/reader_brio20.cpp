// CReaderBrio20: Brio 2.x readers (the Polyband register layout).
#include "reader/reader_class.h"

namespace rdr {

// Translates commands as the Brio model, while loading and applying configuration go through the
// Polyband register layout.
void CReaderBrio20::TranslateCommand(char* command, uint8_t* data, int32_t* length) {
  rdr::TranslateCommand(ReaderModel::kBrio20, comm->commProtocol, command, data, length);
}

// The true makes the "ox" query follow the register writes: a reset is sent only if the answer
// begins with "?", so silence means no reset.
void CReaderBrio20::ApplyConfig(const ReaderConfig* config) {
  ApplyConfigToRegisters(this, kRegistersPolyband, config, true);
}

void CReaderBrio20::LoadConfig() {
  LoadConfigFromRegisters(this, kRegistersPolyband);
}

int32_t CReaderBrio20::SendCommand(const char* command, const uint8_t* data, int32_t length) {
  return SendWithMultiselect(command, data, length);
}

void CReaderBrio20::ReceiveData(uint8_t* buffer, int32_t* length) {
  ReceiveShared(buffer, length);
}

void CReaderBrio20::ReceiveDataTimeout(uint8_t* buffer, int32_t* length, int32_t timeoutMs) {
  ReceiveSharedTimeout(buffer, length, timeoutMs);
}

}  // namespace rdr
