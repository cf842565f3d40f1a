// Probing: RDR_OpenComm with flags 1 and 5 against a binary reader at each rate of the probe
// table, against the sum of the waits the probing algorithm prescribes on the way to it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_main.h"
#include "rdr/rdr.h"
#include "rdrsim/sim.h"

namespace rdrbench {
namespace {

// The listen time-out every probe step with the channel's time-out uses; short, to keep the
// run short (the fixed waits of the probe commands dominate anyway).
constexpr int32_t kCommTimeoutMs = 20;

struct ProbeRate {
  int32_t baud;
  double binaryProbeMs;
};
constexpr ProbeRate kRates[] = {
    {9600, 2050},  {115200, 140}, {460800, 40},   {57600, 370},
    {19200, 1050}, {38400, 510},  {230400, 2050}, {460800, 140},
};
constexpr int kAllRates = 7;  // the second 460800 entry is never reached: the first finds it
constexpr int kFiveRates = 5;
constexpr double kPerByteMs = 2;  // the read time-out grows by 2 ms for every byte asked for
constexpr double kUserportProbeMs = 350;

// A read of `count` bytes that gets none waits its time-out plus 2 ms a byte.
double EmptyRead(double timeoutMs, int count) {
  return timeoutMs + kPerByteMs * count;
}

// Purge, one read of 50 bytes at count/16 ms, one read of 10 at 10 ms.
double EmptyDrain(int count) {
  const int k = count / 16 < 1 ? 1 : count / 16;
  return EmptyRead(k, 50) + EmptyRead(10, 10);
}

// Stop a continuous read: drain, wait the time-out for "?", drain.
double AsciiStop(double t) {
  return EmptyDrain(100) + EmptyRead(t, 1) + EmptyDrain(100);
}

// The waits on the way to a binary reader at table index `found`: opening, the first listen,
// then at every rate before it a listen, the ascii probe and the binary probe, each to its
// time-out; at its own rate the listen and the ascii probe, and the answer.
double PrescribedMs(int found) {
  const double t = kCommTimeoutMs;
  double sum = EmptyDrain(10) + EmptyRead(t, 1);
  for (int i = 0; i <= found; ++i) {
    sum += EmptyRead(t, 1) + AsciiStop(t) + EmptyRead(kUserportProbeMs, 1);
    if (i < found) sum += EmptyRead(kRates[i].binaryProbeMs, 1);
  }
  return sum;
}

void Probe(benchmark::State& state, int32_t flags, int index) {
  rdrsim::ReaderSettings settings;
  settings.protocol = rdrsim::Protocol::kBinary;
  settings.baud = static_cast<uint32_t>(kRates[index].baud);
  rdrsim::Simulator sim(settings);
  if (!sim.Start()) {
    state.SkipWithError("the simulator cannot start");
    return;
  }
  RDR_SetCommTimeout(nullptr, kCommTimeoutMs);
  ReaderConfig config{};
  bool found = true;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    RDR_COMM comm = RDR_OpenComm(sim.Port().c_str(), flags, &config);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    found = comm != nullptr && RDR_GetCommBaudRate(comm) == kRates[index].baud &&
            RDR_GetCommProtocol(comm) == RDR_PROTOCOL_BINARY;
    if (comm != nullptr) RDR_CloseComm(comm);
  }
  RDR_SetCommTimeout(nullptr, 300);
  if (!found) state.SkipWithError("the reader was not found at its rate");
  state.counters["floor_s"] = PrescribedMs(index) / 1000.0;
}

void Register() {
  for (int32_t flags : {RDR_COMM_PROBE_QUERY, RDR_COMM_PROBE_QUERY | RDR_COMM_FIVE_RATES}) {
    const int rates = (flags & RDR_COMM_FIVE_RATES) != 0 ? kFiveRates : kAllRates;
    for (int i = 0; i < rates; ++i) {
      const std::string name =
          "probe/flags" + std::to_string(flags) + "/" + std::to_string(kRates[i].baud);
      benchmark::RegisterBenchmark(name.c_str(), Probe, flags, i)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace
}  // namespace rdrbench

int main(int argc, char** argv) {
  return rdrbench::RunBenchmarks(argc, argv, rdrbench::Register);
}
