// The session: starts the simulated reader, runs the steps in order and closes with the
// summary. Everything the reader does goes through the library's exports.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "demo.h"
#include "demo_output.h"
#include "demo_steps.h"
#include "rdrsim/desfire_card.h"
#include "rdrsim/desfire_card_application.h"

namespace rdrtool {

namespace {

using demo::StepRecord;
using Clock = std::chrono::steady_clock;

// Short enough for quick probing, long enough for the simulated card under the sanitizers.
constexpr int32_t kProbeTimeoutMs = 60;
constexpr int32_t kSessionTimeoutMs = 150;
constexpr int32_t kLibraryDefaultTimeoutMs = 300;

struct Step {
  const char* name;
  bool (*run)(demo::Session&);
};

constexpr Step kSteps[] = {
    {"probing", demo::Probe},
    {"model and identification", demo::Identify},
    {"faster rate", demo::ChangeRate},
    {"card activation", demo::ActivateCard},
    {"DESFire personalisation", demo::Personalise},
    {"records and values", demo::RecordsAndValues},
    {"SAM authentication", demo::SamAuthentication},
    {"firmware update", demo::UpdateFirmware},
};

}  // namespace

int RunDemo() {
  rdrsim::ReaderSettings settings;
  settings.version = "Polyband 1.07";
  settings.protocol = rdrsim::Protocol::kBinary;
  settings.baud = demo::kFactoryBaud;
  settings.wireTime = true;  // answers take their time on the line, as on a real one
  rdrsim::Simulator sim(settings);
  if (!sim.Start()) {
    std::fprintf(stderr, "rdr demo: could not start the simulated reader\n");
    return 1;
  }
  sim.SetCardApplication(std::make_shared<rdrsim::DesfireCardApplication>());
  char version[8] = {};
  std::printf("rdr %s demo: a simulated %s reader with a DESFire card\n",
              RDR_GetDLLVersionStr(version), settings.version.c_str());

  RDR_SetCommTimeout(nullptr, kProbeTimeoutMs);
  demo::Session session;
  session.sim = &sim;
  std::vector<StepRecord> records;
  bool failed = false;
  for (const Step& step : kSteps) {
    StepRecord record{step.name};
    if (!failed) {
      const Clock::time_point start = Clock::now();
      failed = !step.run(session);
      record.took = Clock::now() - start;
      record.result = failed ? StepRecord::Result::kFailed : StepRecord::Result::kDone;
      if (session.comm != nullptr) RDR_SetCommTimeout(session.comm, kSessionTimeoutMs);
    }
    records.push_back(record);
  }
  demo::Summary(records);

  if (session.reader != nullptr) RDR_CloseReader(session.reader);
  if (session.comm != nullptr) RDR_CloseComm(session.comm);
  RDR_SetCommTimeout(nullptr, kLibraryDefaultTimeoutMs);
  std::fflush(stdout);
  return failed ? 1 : 0;
}

}  // namespace rdrtool
