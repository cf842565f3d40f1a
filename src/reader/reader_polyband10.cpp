// CReaderPolyband10: Polyband 1.x readers.
#include "reader/reader_class.h"

namespace rdr {

void CReaderPolyband10::TranslateCommand(char* command, uint8_t* data, int32_t* length) {
  // The rdr:: qualifier is needed: inside this member the bare name finds the member itself and
  // hides the free function that does the lookup.
  rdr::TranslateCommand(ReaderModel::kPolyband10, comm->commProtocol, command, data, length);
}

void CReaderPolyband10::ApplyConfig(const ReaderConfig* config) {
  // The final true asks for the "ox" check and has to agree with oxCheck in the kPolyband10 row.
  ApplyConfigToRegisters(this, kRegistersPolyband, config, true);
}

void CReaderPolyband10::LoadConfig() {
  LoadConfigFromRegisters(this, kRegistersPolyband);
}

int32_t CReaderPolyband10::SendCommand(const char* command, const uint8_t* data, int32_t length) {
  // This form goes with multiselect being true in the same row.
  return SendWithMultiselect(command, data, length);
}

void CReaderPolyband10::ReceiveData(uint8_t* buffer, int32_t* length) {
  ReceiveShared(buffer, length);
}

void CReaderPolyband10::ReceiveDataTimeout(uint8_t* buffer, int32_t* length, int32_t timeoutMs) {
  ReceiveSharedTimeout(buffer, length, timeoutMs);
}

}  // namespace rdr
