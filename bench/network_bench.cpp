// A round trip over RFC 2217 through a tuned ser2net (no character delay, TCP_NODELAY), by the
// library and by a bare RFC 2217 client, against the same instant responder in the same run.
// Each benchmark connects for itself: ser2net serves one client a port.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bare_rfc2217.h"
#include "bench_main.h"
#include "instant_responder.h"
#include "rdr/rdr.h"
#include "support/ser2net.h"

namespace rdrbench {
namespace {

// Times the same "zq" round trip through ser2net twice, once by the library and once by a bare
// client that serves as the floor. Both benchmarks share the NetRig that Rig builds on first use,
// and each opens its own connection and checks every answer. If the rig could not be set up, each
// reports its error and skips.
constexpr uint32_t kBaud = 115200;
constexpr uint8_t kStation = 1;
constexpr size_t kAnswerSize = 16;

Bytes Payload() {
  Bytes payload(kAnswerSize);
  for (size_t i = 0; i < kAnswerSize; ++i) payload[i] = static_cast<uint8_t>('A' + i);
  return payload;
}

// One responder behind one ser2net, for the whole program.
struct NetRig {
  // Declared before the server, so it is destroyed after it and the pty outlasts the ser2net that
  // uses it.
  InstantResponder responder;
  rdrtest::Ser2net server;
  std::vector<rdrtest::Ser2netEntry> entries;
  std::string error;
  bool ok = false;

  NetRig() {
    responder.Answer(BinaryFrame(kStation, TextBytes("zq")), BinaryFrame(0x00, Payload()));
    responder.Answer(BinaryFrame(0xFF, {'g'}), BinaryFrame(0x00, {0x01}));
    responder.Answer(BinaryFrame(0xFF, {'v'}), BinaryFrame(0x00, TextBytes("Bench 1.0")));
    // The pty's name exists only after this, and the ser2net entry needs it.
    if (!responder.Start()) {
      error = "cannot open a pty";
      return;
    }
    entries = {rdrtest::Ser2netEntry{responder.Port(), true, kBaud}};
    ok = server.Start(entries);
    if (!ok) error = server.Error();
  }
  // Valid only when `ok` is true, since a failed responder leaves `entries` empty.
  std::string Url() const { return rdrtest::Ser2net::Url(entries[0]); }
};

NetRig& Rig() {
  static NetRig rig;
  return rig;
}

void Library(benchmark::State& state) {
  NetRig& rig = Rig();
  if (!rig.ok) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  RDR_SetCommTimeout(nullptr, 50);
  ReaderConfig config{static_cast<int32_t>(kBaud), RDR_PROTOCOL_BINARY, 0, {0, 0}};
  RDR_COMM comm = RDR_OpenComm(rig.Url().c_str(), RDR_COMM_FIXED, &config);
  RDR_READER reader = comm != nullptr ? RDR_OpenReader(comm, kStation, RDR_TYPE_NONE) : nullptr;
  if (reader == nullptr) {
    if (comm != nullptr) RDR_CloseComm(comm);
    state.SkipWithError("the library cannot open the port");
    return;
  }
  // Opening ran with 50 ms; the measured exchanges get a second, so a slow round trip is not cut
  // off.
  RDR_SetCommTimeout(comm, 1000);
  const Bytes payload = Payload();
  uint8_t out[1100];
  for (auto _ : state) {
    RDR_SendCommandGetData(reader, "zq", nullptr, out);
    // A binary answer comes as a count byte, 16, followed by the letters A to P.
    if (out[0] != kAnswerSize || std::memcmp(out + 1, payload.data(), kAnswerSize) != 0) {
      state.SkipWithError("wrong answer");
      // SkipWithError does not leave the loop by itself.
      break;
    }
  }
  // Closing frees the port for the next benchmark, as ser2net takes one client at a time.
  RDR_CloseReader(reader);
  RDR_CloseComm(comm);
}

void Floor(benchmark::State& state) {
  NetRig& rig = Rig();
  if (!rig.ok) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  BareRfc2217 bare;
  if (!bare.Open(rig.entries[0].port, kBaud)) {
    state.SkipWithError("the bare client cannot connect");
    return;
  }
  const Bytes request = BinaryFrame(kStation, TextBytes("zq"));
  // 16 payload bytes and 5 of framing make 21 on the wire, well within the buffer.
  const Bytes wire = BinaryFrame(0x00, Payload());
  uint8_t buffer[64];
  for (auto _ : state) {
    if (!bare.Exchange(request, buffer, wire.size()) ||
        std::memcmp(buffer, wire.data(), wire.size()) != 0) {
      state.SkipWithError("wrong answer");
      break;
    }
  }
}

void RegisterAll() {
  // Much of a round trip is spent waiting on other threads and processes, which this thread's CPU
  // time would leave out.
  benchmark::RegisterBenchmark("rfc2217/ser2net/library", Library)->UseRealTime();
  benchmark::RegisterBenchmark("rfc2217/ser2net/floor", Floor)->UseRealTime();
}

}  // namespace
}  // namespace rdrbench

int main(int argc, char** argv) {
  return rdrbench::RunBenchmarks(argc, argv, rdrbench::RegisterAll);
}
