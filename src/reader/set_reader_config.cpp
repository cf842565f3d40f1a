// Reconfiguring a reader and following it on the host side.
#include <cstring>

#include "platform/clock.h"
#include "reader/open_reader.h"

namespace rdr {

namespace {

constexpr int32_t kHostOnlyRate = 968571;
constexpr uint32_t kReopenPauseMs = 100;

// The values that will be used: a rate the reader's own table cannot hold becomes 9600,
// which is what its register is then set to, so host and reader stay at the same rate.
void Normalise(const CReaderClass* reader, ReaderConfig* config) {
  if (config->stationId == 0 || config->stationId == 0xFF) config->stationId = 1;
  if (config->protocol != 0 && config->protocol != 1) config->protocol = 0;
  if (config->baudRate == kHostOnlyRate) return;
  const RegisterLayout* layout = ModelRowOfType(reader->readerType).registers;
  // A reader without registers is held to the widest code table.
  const RegisterLayout widest = kRegistersPolyband;
  if (!BaudCode(layout != nullptr ? *layout : widest, config->baudRate).has_value()) {
    config->baudRate = 9600;
  }
}

}  // namespace

void SetReaderConfig(CReaderClass* reader, ReaderConfig* config) {
  CCommSerial* comm = reader->comm;
  ContRcvSuspend suspend(comm);
  Normalise(reader, config);

  if (config->baudRate != kHostOnlyRate) {
    comm->StopContinuousRead(comm->commTimeout);
    reader->ApplyConfig(config);
    comm->SetProtocol(config->protocol);
    comm->SetBaudRateSetting(config->baudRate);
    reader->stationId = config->stationId;
  }
  comm->SetBaudRateSetting(config->baudRate);
  comm->Close();
  platform::SleepMs(kReopenPauseMs);
  comm->Open(comm->portName);
  comm->SetBinFlagMode(false);

  if (comm->commProtocol == RDR_PROTOCOL_BINARY) {
    // Does the reader put a flag byte before its answers? Its answer to "read userport" is
    // one byte, or two with the flag.
    char probe[kCommandBufferSize] = "read userport";
    uint8_t scratch[kCommandBufferSize] = {};
    int32_t length = 0;
    reader->TranslateCommand(probe, scratch, &length);
    if (probe[0] != 0) {
      reader->SendCommand("read userport", nullptr, 0);
      uint8_t answer[kLineMax + 1];
      int32_t got = 0;
      reader->ReceiveData(answer, &got);
      if (got == 2) comm->SetBinFlagMode(true);
    }
  }
}

}  // namespace rdr
