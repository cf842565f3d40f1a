// End to end: an enciphered read of a 230-byte file in an authenticated session, the
// simulator pacing its answers at the line rate, against the wire time of those answers:
// through RDR_DESFire (legacy, 2K3DES) and through the session API (AES, EV1 secure
// messaging, both transports).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench_main.h"
#include "desfire_rig.h"
#include "session_rig.h"

// The bytes that cross the library's own descriptor, counted where they pass read(2) and
// write(2). The simulator's end of the pty is another descriptor and is not counted.
namespace {
// Atomic because the interposed calls below also run on the simulator's threads while the
// benchmark thread sets and reads these. With -1 nothing is counted, as no successful call has
// that descriptor.
std::atomic<int> gWatchedFd{-1};
std::atomic<int64_t> gBytesRead{0};
std::atomic<int64_t> gBytesWritten{0};

template <typename F>
F Next(const char* name) {
  // RTLD_NEXT finds the next definition after this program's own, which is the C library's;
  // calling the function by its name would come back here and recurse.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  // Looked up once, at the first call from any thread; later calls only pass through.
  static const auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  const ssize_t n = real(fd, buffer, count);
  // Counts what was really transferred, so errors, end of file and short reads do not distort the
  // sum.
  if (n > 0 && fd == gWatchedFd.load(std::memory_order_relaxed)) gBytesRead += n;
  return n;
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  const ssize_t n = real(fd, buffer, count);
  if (n > 0 && fd == gWatchedFd.load(std::memory_order_relaxed)) gBytesWritten += n;
  return n;
}

namespace rdrbench {
namespace {

// A start bit, eight data bits and a stop bit.
constexpr double kBitsPerByte = 10;

// One rig for each protocol and rate, started at first use and kept until the program ends, since
// the benchmark function may be entered more than once and the setup is long. A rig that cannot
// start ends the program, as there would be nothing to measure.
DesfireRig& Rig(rdrsim::Protocol protocol, uint32_t baud) {
  static std::map<std::pair<int, uint32_t>, std::unique_ptr<DesfireRig>> rigs;
  std::unique_ptr<DesfireRig>& rig = rigs[{static_cast<int>(protocol), baud}];
  if (!rig) {
    rig = std::make_unique<DesfireRig>();
    std::string error;
    if (!rig->Start(protocol, baud, true, error)) {
      std::fprintf(stderr, "DESFire rig at %u: %s\n", baud, error.c_str());
      std::exit(1);
    }
  }
  return *rig;
}

void EncipheredRead(benchmark::State& state, rdrsim::Protocol protocol, uint32_t baud) {
  DesfireRig& rig = Rig(protocol, baud);
  uint8_t in[DesfireRig::kInSize] = {};
  uint8_t out[DesfireRig::kInSize] = {};
  rig.Input(rig.ReadInput(), in);
  // The device handle carries the file descriptor in a pointer type. It is watched, and the
  // counters zeroed, only after the rig is up, so the setup traffic stays out of the averages.
  gWatchedFd = static_cast<int>(reinterpret_cast<intptr_t>(RDR_GetCommDeviceHandle(rig.comm)));
  gBytesRead = 0;
  gBytesWritten = 0;
  for (auto _ : state) rig.RunRaw(21, in, out);
  gWatchedFd = -1;
  // Only the last read's output is left in the buffer, so that is the one compared, after the
  // timing has ended.
  if (rig.Result(out) != rig.ReadResult()) state.SkipWithError("wrong data");
  const double reads = static_cast<double>(state.iterations());
  const double received = static_cast<double>(gBytesRead.load()) / reads;
  const double sent = static_cast<double>(gBytesWritten.load()) / reads;
  // The simulator paces what it sends; the host's bytes reach it at once on a pty.
  state.counters["bytes_received"] = received;
  state.counters["bytes_sent"] = sent;
  // The least time the answer can take on the line: 1152 bytes at 115200 baud would be 11520 bits,
  // or 0.1 s.
  state.counters["floor_s"] = received * kBitsPerByte / baud;
  // The same if the request bytes were paced too, one direction after the other.
  state.counters["floor_both_s"] = (received + sent) * kBitsPerByte / baud;
}

// The key holds protocol and transport but not the rate: a second call with another baud would get
// the rig started at the first. Register passes one rate for all sessions.
SessionRig& Session(rdrsim::Protocol protocol, int32_t transport, uint32_t baud) {
  static std::map<std::pair<int, int32_t>, std::unique_ptr<SessionRig>> rigs;
  std::unique_ptr<SessionRig>& rig = rigs[{static_cast<int>(protocol), transport}];
  if (!rig) {
    rig = std::make_unique<SessionRig>();
    std::string error;
    if (!rig->Start(protocol, baud, transport, true, error)) {
      std::fprintf(stderr, "DESFire session rig at %u: %s\n", baud, error.c_str());
      std::exit(1);
    }
  }
  return *rig;
}

// The same read through the session API: AES, EV1 secure messaging, enciphered.
void SessionRead(benchmark::State& state, rdrsim::Protocol protocol, int32_t transport,
                 uint32_t baud) {
  SessionRig& rig = Session(protocol, transport, baud);
  uint8_t out[kSessionFileSize] = {};
  gWatchedFd = static_cast<int>(reinterpret_cast<intptr_t>(RDR_GetCommDeviceHandle(rig.comm)));
  gBytesRead = 0;
  gBytesWritten = 0;
  bool right = true;
  // The status of every read is gathered, and &= still runs the read after a failure, so the
  // number of reads matches the iterations that the byte counts are divided by. The data is
  // checked for the last read only.
  for (auto _ : state) right &= rig.Read(out) == RDR_DESFIRE_OK;
  gWatchedFd = -1;
  if (!right || !SessionRig::IsPattern(out)) state.SkipWithError("wrong data");
  const double reads = static_cast<double>(state.iterations());
  const double received = static_cast<double>(gBytesRead.load()) / reads;
  const double sent = static_cast<double>(gBytesWritten.load()) / reads;
  state.counters["bytes_received"] = received;
  state.counters["bytes_sent"] = sent;
  state.counters["floor_s"] = received * kBitsPerByte / baud;
  state.counters["floor_both_s"] = (received + sent) * kBitsPerByte / baud;
}

// Registers four session benchmarks, one for each protocol and transport, then four of the legacy
// call, one for each protocol and rate. They are timed by the wall clock, because a read spends
// its time waiting for the line and CPU time would miss that. The iteration counts are fixed, and
// lower at 9600 baud, where each read takes about twelve times as long on the line.
void Register() {
  for (rdrsim::Protocol protocol : {rdrsim::Protocol::kBinary, rdrsim::Protocol::kAscii}) {
    const std::string p = protocol == rdrsim::Protocol::kBinary ? "binary" : "ascii";
    for (int32_t transport : {RDR_DESFIRE_TRANSPORT_NATIVE, RDR_DESFIRE_TRANSPORT_ISO}) {
      const std::string t = transport == RDR_DESFIRE_TRANSPORT_ISO ? "iso" : "native";
      benchmark::RegisterBenchmark(("session/aes/" + p + "/" + t + "/115200").c_str(), SessionRead,
                                   protocol, transport, 115200u)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(20);
    }
  }
  for (rdrsim::Protocol protocol : {rdrsim::Protocol::kBinary, rdrsim::Protocol::kAscii}) {
    const std::string p = protocol == rdrsim::Protocol::kBinary ? "binary" : "ascii";
    for (uint32_t baud : {115200u, 9600u}) {
      benchmark::RegisterBenchmark(("end_to_end/" + p + "/" + std::to_string(baud)).c_str(),
                                   EncipheredRead, protocol, baud)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(baud >= 115200 ? 20 : 4);
    }
  }
}

}  // namespace
}  // namespace rdrbench

int main(int argc, char** argv) {
  return rdrbench::RunBenchmarks(argc, argv, rdrbench::Register);
}
