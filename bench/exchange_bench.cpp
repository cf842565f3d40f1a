// Exchange overhead, receive latency and polling cost: the library against a bare termios
// client on the same pty, to the same instant responder, with the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_main.h"
#include "exchange_rig.h"

namespace rdrbench {
namespace {

const char* Name(uint8_t protocol) {
  return protocol == kBinary ? "binary" : "ascii";
}

// One rig per protocol for the whole run, so every repetition uses the same pty.
ExchangeRig& Rig(uint8_t protocol) {
  static std::map<uint8_t, std::unique_ptr<ExchangeRig>> rigs;
  std::unique_ptr<ExchangeRig>& rig = rigs[protocol];
  if (!rig) {
    rig = std::make_unique<ExchangeRig>();
    std::string error;
    if (!rig->Start(protocol, error)) {
      std::fprintf(stderr, "%s rig: %s\n", Name(protocol), error.c_str());
      std::exit(1);
    }
  }
  return *rig;
}

void LibraryRoundTrip(benchmark::State& state, uint8_t protocol, RigCommand command) {
  ExchangeRig& rig = Rig(protocol);
  uint8_t out[kOutSize];
  for (auto _ : state) {
    RDR_SendCommandGetData(rig.reader, command.command, nullptr, out);
    benchmark::DoNotOptimize(out);
  }
  if (!rig.LibraryExchange(command, out)) state.SkipWithError("wrong answer");
}

void BareRoundTrip(benchmark::State& state, uint8_t protocol, RigCommand command) {
  ExchangeRig& rig = Rig(protocol);
  const Bytes request = rig.Request(command);
  const size_t expect = rig.Wire(command).size();
  uint8_t buffer[kOutSize];
  for (auto _ : state) {
    if (!rig.bare.Exchange(request, buffer, expect)) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(buffer);
  }
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The library and the bare client in turn, one round trip each and the order swapped every
// time, so that whatever the scheduler does to the machine falls on both alike; the medians
// of each are the figures (counters library_s and floor_s). Blocks of one and then the other
// swing by tens of percent with the load between them.
void PairedRoundTrip(benchmark::State& state, uint8_t protocol, RigCommand command) {
  ExchangeRig& rig = Rig(protocol);
  const Bytes request = rig.Request(command);
  const size_t expect = rig.Wire(command).size();
  uint8_t out[kOutSize];
  uint8_t buffer[kOutSize];
  std::vector<double> library;
  std::vector<double> floor;
  bool libraryFirst = false;
  for (auto _ : state) {
    libraryFirst = !libraryFirst;
    for (int turn = 0; turn < 2; ++turn) {
      const bool viaLibrary = (turn == 0) == libraryFirst;
      const int64_t start = NowNs();
      if (viaLibrary) {
        RDR_SendCommandGetData(rig.reader, command.command, nullptr, out);
      } else if (!rig.bare.Exchange(request, buffer, expect)) {
        state.SkipWithError("no answer");
      }
      const double took = static_cast<double>(NowNs() - start) * 1e-9;
      (viaLibrary ? library : floor).push_back(took);
    }
    state.SetIterationTime(library.back());
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(buffer);
  }
  if (!rig.LibraryExchange(command, out)) state.SkipWithError("wrong answer");
  state.counters["library_s"] = Median(library);
  state.counters["floor_s"] = Median(floor);
}

// From the moment the late last byte is handed to the pty to the moment the receiver returns.
void LibraryLatency(benchmark::State& state, uint8_t protocol) {
  ExchangeRig& rig = Rig(protocol);
  uint8_t out[kOutSize];
  for (auto _ : state) {
    RDR_SendCommandGetData(rig.reader, kLateLastByte.command, nullptr, out);
    const int64_t returned = NowNs();
    state.SetIterationTime(static_cast<double>(returned - rig.responder.LastByteNs()) * 1e-9);
  }
  if (!rig.LibraryExchange(kLateLastByte, out)) state.SkipWithError("wrong answer");
}

void BareLatency(benchmark::State& state, uint8_t protocol) {
  ExchangeRig& rig = Rig(protocol);
  const Bytes request = rig.Request(kLateLastByte);
  const size_t expect = rig.Wire(kLateLastByte).size();
  uint8_t buffer[kOutSize];
  for (auto _ : state) {
    if (!rig.bare.Exchange(request, buffer, expect)) state.SkipWithError("no answer");
    const int64_t returned = NowNs();
    state.SetIterationTime(static_cast<double>(returned - rig.responder.LastByteNs()) * 1e-9);
  }
}

// Continuous receive mode with nothing pending: what a host's polling loop pays per turn.
void LibraryPoll(benchmark::State& state, uint8_t protocol) {
  ExchangeRig& rig = Rig(protocol);
  RDR_SetCommContRcv(rig.comm, RDR_RECEIVE_CONTINUOUS);
  uint8_t out[kOutSize];
  for (auto _ : state) {
    RDR_GetData(rig.reader, out);
    benchmark::DoNotOptimize(out);
  }
  if (out[0] != 0) state.SkipWithError("a poll found data");
  RDR_SetCommContRcv(rig.comm, RDR_RECEIVE_NORMAL);
}

void BarePoll(benchmark::State& state, uint8_t protocol) {
  ExchangeRig& rig = Rig(protocol);
  uint8_t buffer[kOutSize];
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig.bare.ReadNow(buffer, sizeof buffer));
  }
}

void Register() {
  for (uint8_t protocol : {kBinary, kAscii}) {
    const std::string p = Name(protocol);
    for (const RigCommand& command : {kShortAnswer, kLongAnswer}) {
      const std::string base = "exchange/" + p + "/" + std::to_string(command.answerSize);
      benchmark::RegisterBenchmark((base + "/floor").c_str(), BareRoundTrip, protocol, command)
          ->UseRealTime();
      benchmark::RegisterBenchmark((base + "/library").c_str(), LibraryRoundTrip, protocol, command)
          ->UseRealTime();
      benchmark::RegisterBenchmark((base + "/paired").c_str(), PairedRoundTrip, protocol, command)
          ->UseManualTime()
          ->Iterations(4000);
    }
    benchmark::RegisterBenchmark(("latency/" + p + "/floor").c_str(), BareLatency, protocol)
        ->UseManualTime()
        ->Iterations(300);
    benchmark::RegisterBenchmark(("latency/" + p + "/library").c_str(), LibraryLatency, protocol)
        ->UseManualTime()
        ->Iterations(300);
    benchmark::RegisterBenchmark(("poll/" + p + "/floor").c_str(), BarePoll, protocol);
    benchmark::RegisterBenchmark(("poll/" + p + "/library").c_str(), LibraryPoll, protocol);
  }
}

}  // namespace
}  // namespace rdrbench

int main(int argc, char** argv) {
  return rdrbench::RunBenchmarks(argc, argv, rdrbench::Register);
}
