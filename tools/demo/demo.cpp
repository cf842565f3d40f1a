// A session against the simulated reader: the library finds the reader's rate and protocol,
// identifies the model and exchanges commands, showing the wire traffic as it goes.
#include <cstdio>
#include <cstring>

#include "rdr/rdr.h"
#include "rdrsim/sim.h"

namespace {

void ShowTrace(RDR_READER reader) {
  char trace[2048];
  RDR_GetDebugOutput(reader, trace);
  if (trace[0] != 0) std::printf("    wire: %s\n", trace);
}

void ShowAnswer(const char* what, const uint8_t* answer) {
  std::printf("  %-22s ->", what);
  for (int i = 1; i <= answer[0]; ++i) std::printf(" %02X", answer[i]);
  std::printf(answer[0] == 0 ? " (no answer)\n" : "\n");
}

}  // namespace

int main() {
  rdrsim::ReaderSettings settings;
  settings.version = "Polyband 1.07";
  settings.protocol = rdrsim::Protocol::kBinary;
  settings.baud = 115200;
  rdrsim::Simulator sim(settings);
  if (!sim.Start()) {
    std::fprintf(stderr, "could not start the simulated reader\n");
    return 1;
  }
  char version[8];
  std::printf("rdr %s demo: a simulated %s reader on %s\n", RDR_GetDLLVersionStr(version),
              settings.version.c_str(), sim.Port().c_str());

  RDR_SetCommTimeout(nullptr, 60);
  std::printf("probing rates and protocols ...\n");
  RDR_COMM comm = nullptr;
  RDR_READER reader = nullptr;
  if (!RDR_OpenSingle(&comm, &reader, sim.Port().c_str(), 1 | 4, 0, nullptr)) {
    std::fprintf(stderr, "no reader found\n");
    return 1;
  }
  char text[128];
  std::printf("  found: %d baud, %s protocol%s\n", RDR_GetCommBaudRate(comm),
              RDR_GetCommProtocol(comm) ? "binary" : "ascii",
              RDR_GetBinProtocol(reader) == 2 ? " with flag byte" : "");
  std::printf("  model: %s, station %u, device id \"%s\"\n", RDR_GetReaderType(reader, text),
              RDR_GetStationID(reader), RDR_GetDeviceID(reader, text));

  RDR_SetDebugOutputState(reader, 1);
  RDR_StartTimer(reader);
  const char* commands[] = {"version", "antenna on", "read userport"};
  for (const char* command : commands) {
    uint8_t data[1] = {0};
    uint8_t answer[513];
    RDR_SendCommandGetData(reader, command, data, answer);
    ShowAnswer(command, answer);
    std::printf("    answered after %.2f ms\n", RDR_GetTiming(reader));
    ShowTrace(reader);
  }
  std::printf("keyword \"use icode uid\" on this model: %s\n",
              RDR_IsCommandAvailable(reader, "use icode uid") ? "available" : "lacking");

  RDR_CloseReader(reader);
  RDR_CloseComm(comm);
  return 0;
}
