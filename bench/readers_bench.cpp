// Many readers in one process: aggregate exchanges per second with 1, 2, 4, 8 and 16 readers,
// each with its own instant responder, channel and reader object and driven by a thread of its
// own, and the heap the library takes for one channel and its reader. Prints JSON for
// bench/report.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "instant_responder.h"
#include "rdr/rdr.h"

namespace rdrbench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kStation = 1;
constexpr int32_t kBaud = 115200;
constexpr size_t kAnswerSize = 16;
constexpr auto kWarmUp = std::chrono::milliseconds(200);
constexpr auto kMeasured = std::chrono::milliseconds(1000);
constexpr int kRuns = 3;

Bytes Payload() {
  Bytes payload(kAnswerSize);
  for (size_t i = 0; i < kAnswerSize; ++i) payload[i] = static_cast<uint8_t>('a' + i);
  return payload;
}

struct Reader {
  InstantResponder responder;
  RDR_COMM comm = nullptr;
  RDR_READER reader = nullptr;

  ~Reader() {
    if (reader != nullptr) RDR_CloseReader(reader);
    if (comm != nullptr) RDR_CloseComm(comm);
    responder.Stop();
  }
  bool Start() {
    responder.Answer(BinaryFrame(kStation, TextBytes("zq")), BinaryFrame(0x00, Payload()));
    responder.Answer(BinaryFrame(0xFF, {'g'}), BinaryFrame(0x00, {0x01}));
    responder.Answer(BinaryFrame(0xFF, {'v'}), BinaryFrame(0x00, TextBytes("Bench 1.0")));
    return responder.Start();
  }
  bool Open() {
    ReaderConfig config{kBaud, RDR_PROTOCOL_BINARY, 0, {0, 0}};
    comm = RDR_OpenComm(responder.Port().c_str(), RDR_COMM_FIXED, &config);
    reader = comm != nullptr ? RDR_OpenReader(comm, kStation, RDR_TYPE_NONE) : nullptr;
    if (reader != nullptr) RDR_SetCommTimeout(comm, 1000);
    return reader != nullptr;
  }
  bool Exchange(const Bytes& payload) {
    uint8_t out[1100];
    RDR_SendCommandGetData(reader, "zq", nullptr, out);
    return out[0] == kAnswerSize && std::memcmp(out + 1, payload.data(), kAnswerSize) == 0;
  }
};

size_t HeapInUse() {
  return mallinfo2().uordblks;
}

// Exchanges per second of `readers` together, each in its own thread.
double Aggregate(std::vector<std::unique_ptr<Reader>>& readers, long& wrong) {
  const Bytes payload = Payload();
  std::atomic<bool> counting{false};
  std::atomic<bool> done{false};
  std::atomic<long> total{0};
  std::atomic<long> bad{0};
  std::vector<std::thread> threads;
  for (auto& r : readers) {
    threads.emplace_back([&, reader = r.get()] {
      long mine = 0;
      while (!done.load(std::memory_order_relaxed)) {
        const bool ok = reader->Exchange(payload);
        if (!ok) ++bad;
        if (counting.load(std::memory_order_relaxed)) ++mine;
      }
      total += mine;
    });
  }
  std::this_thread::sleep_for(kWarmUp);
  const Clock::time_point start = Clock::now();
  counting = true;
  std::this_thread::sleep_for(kMeasured);
  counting = false;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  for (std::thread& t : threads) t.join();
  wrong += bad;
  return static_cast<double>(total) / seconds;
}

}  // namespace
}  // namespace rdrbench

int main() {
  using namespace rdrbench;
  RDR_SetCommTimeout(nullptr, 20);
  const int counts[] = {1, 2, 4, 8, 16};
  std::printf("{\"cores\": %u, \"readers\": {", std::thread::hardware_concurrency());
  bool first = true;
  for (int n : counts) {
    std::vector<std::unique_ptr<Reader>> readers;
    for (int i = 0; i < n; ++i) {
      readers.push_back(std::make_unique<Reader>());
      if (!readers.back()->Start()) {
        std::fprintf(stderr, "bench_readers: cannot open a pty\n");
        return 1;
      }
    }
    const size_t before = HeapInUse();
    for (auto& r : readers) {
      if (!r->Open()) {
        std::fprintf(stderr, "bench_readers: the library cannot open a reader\n");
        return 1;
      }
    }
    const size_t heap = HeapInUse() - before;
    long wrong = 0;
    std::vector<double> runs;
    for (int run = 0; run < kRuns; ++run) runs.push_back(Aggregate(readers, wrong));
    std::sort(runs.begin(), runs.end());
    std::printf(
        "%s\"%d\": {\"exchanges_per_s\": %.0f, \"heap_bytes_per_reader\": %zu, "
        "\"wrong\": %ld}",
        first ? "" : ", ", n, runs[kRuns / 2], heap / static_cast<size_t>(n), wrong);
    first = false;
  }
  std::printf("}}\n");
  return 0;
}
