// CReaderBootloader01: a reader running its bootloader (reset and version only).
#include "reader/reader_class.h"

namespace rdr {

// Translates commands as the bootloader model, sends them without the multiselect step, and keeps
// configuration off the wire: applying one does nothing, and loading one only fills in the
// object's fields.
void CReaderBootloader01::TranslateCommand(char* command, uint8_t* data, int32_t* length) {
  rdr::TranslateCommand(ReaderModel::kBootloader01, comm->commProtocol, command, data, length);
}

void CReaderBootloader01::ApplyConfig(const ReaderConfig* config) {
  (void)config;
}

// Leaves station 0 and device id "N/A"; OpenReader then puts the caller's station back.
void CReaderBootloader01::LoadConfig() {
  LoadConfigNone(this);
}

int32_t CReaderBootloader01::SendCommand(const char* command, const uint8_t* data, int32_t length) {
  return SendPlain(command, data, length);
}

void CReaderBootloader01::ReceiveData(uint8_t* buffer, int32_t* length) {
  ReceiveShared(buffer, length);
}

void CReaderBootloader01::ReceiveDataTimeout(uint8_t* buffer, int32_t* length, int32_t timeoutMs) {
  ReceiveSharedTimeout(buffer, length, timeoutMs);
}

}  // namespace rdr
