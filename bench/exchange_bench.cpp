// Exchange overhead, receive latency and polling cost: the library against a bare termios
// client on the same pty, to the same instant responder, with the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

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
