// Many readers in one process: aggregate exchanges per second with 1, 2, 4, 8 and 16 readers,
// each with its own instant responder, channel and reader object and driven by a thread of its
// own, and the heap the library takes for one channel and its reader. Two lines to the
// readers: socket:// ports on loopback TCP, and ptys, where a bare client on each pty takes
// turns with the library to show what the kernel's pty allows any client. Prints JSON for
// bench/report.
//
// Each reader's thread and its responder are pinned to one CPU, reader i to the i-th CPU the
// process may use; --unpinned leaves them to the scheduler.
// bench_readers [--unpinned] [socket|pty [N...]] runs one line only, for the given counts.
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bare_client.h"
#include "instant_responder.h"
#include "rdr/rdr.h"

namespace rdrbench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kStation = 1;
constexpr int32_t kBaud = 115200;
constexpr size_t kAnswerSize = 16;
// STX, address, length, payload, check byte, ETX.
constexpr size_t kFrameSize = kAnswerSize + 5;
constexpr auto kWarmUp = std::chrono::milliseconds(200);
constexpr auto kMeasured = std::chrono::milliseconds(1000);
constexpr int kRuns = 3;

enum class Line { kSocket, kPty };
enum class Side { kLibrary, kBare };

Bytes Payload() {
  Bytes payload(kAnswerSize);
  for (size_t i = 0; i < kAnswerSize; ++i) payload[i] = static_cast<uint8_t>('a' + i);
  return payload;
}

struct Reader {
  InstantResponder responder;
  BareClient bare;
  RDR_COMM comm = nullptr;
  RDR_READER reader = nullptr;
  Bytes request = BinaryFrame(kStation, TextBytes("zq"));
  int cpu = -1;

  ~Reader() {
    if (reader != nullptr) RDR_CloseReader(reader);
    if (comm != nullptr) RDR_CloseComm(comm);
    bare.Close();
    responder.Stop();
  }
  // On a pty the bare client opens the slave before the library takes it exclusively.
  bool Start(Line line) {
    responder.Answer(request, BinaryFrame(0x00, Payload()));
    responder.Answer(BinaryFrame(0xFF, {'g'}), BinaryFrame(0x00, {0x01}));
    responder.Answer(BinaryFrame(0xFF, {'v'}), BinaryFrame(0x00, TextBytes("Bench 1.0")));
    if (line == Line::kSocket) return responder.StartTcp();
    return responder.Start() && bare.Open(responder.Port());
  }
  bool Open() {
    ReaderConfig config{kBaud, RDR_PROTOCOL_BINARY, 0, {0, 0}};
    comm = RDR_OpenComm(responder.Port().c_str(), RDR_COMM_FIXED, &config);
    reader = comm != nullptr ? RDR_OpenReader(comm, kStation, RDR_TYPE_NONE) : nullptr;
    if (reader != nullptr) RDR_SetCommTimeout(comm, 1000);
    return reader != nullptr;
  }
  bool Exchange(Side side, const Bytes& payload) {
    uint8_t out[1100];
    if (side == Side::kBare) {
      return bare.Exchange(request, out, kFrameSize) &&
             std::memcmp(out + 3, payload.data(), kAnswerSize) == 0;
    }
    RDR_SendCommandGetData(reader, "zq", nullptr, out);
    return out[0] == kAnswerSize && std::memcmp(out + 1, payload.data(), kAnswerSize) == 0;
  }
};

bool gPinned = true;

std::vector<int> AllowedCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    }
  }
  if (cpus.empty()) cpus.push_back(0);
  return cpus;
}

size_t HeapInUse() {
  return mallinfo2().uordblks;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Figures {
  double perSecond;
  // The whole process's CPU time (hosts and responders, user and system) an exchange.
  double cpuUs;
};

// Exchanges per second of `readers` together, each in its own thread.
Figures Aggregate(std::vector<std::unique_ptr<Reader>>& readers, Side side, long& wrong) {
  const Bytes payload = Payload();
  std::atomic<bool> counting{false};
  std::atomic<bool> done{false};
  std::atomic<long> total{0};
  std::atomic<long> bad{0};
  std::vector<std::thread> threads;
  for (auto& r : readers) {
    threads.emplace_back([&, reader = r.get()] {
      if (reader->cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(reader->cpu, &set);
        if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) ++bad;
      }
      long mine = 0;
      while (!done.load(std::memory_order_relaxed)) {
        const bool ok = reader->Exchange(side, payload);
        if (!ok) ++bad;
        if (counting.load(std::memory_order_relaxed)) ++mine;
      }
      total += mine;
    });
  }
  std::this_thread::sleep_for(kWarmUp);
  const double cpuBefore = CpuSeconds();
  const Clock::time_point start = Clock::now();
  counting = true;
  std::this_thread::sleep_for(kMeasured);
  counting = false;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = CpuSeconds() - cpuBefore;
  done = true;
  for (std::thread& t : threads) t.join();
  wrong += bad;
  const double count = std::max(1.0, static_cast<double>(total));
  return {static_cast<double>(total) / seconds, cpu / count * 1e6};
}

Figures Median(std::vector<Figures> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Figures& a, const Figures& b) { return a.perSecond < b.perSecond; });
  return runs[runs.size() / 2];
}

// One reader count on one line: false when a pty or a reader cannot be opened.
bool Measure(Line line, int n, bool first) {
  std::vector<std::unique_ptr<Reader>> readers;
  for (int i = 0; i < n; ++i) {
    readers.push_back(std::make_unique<Reader>());
    if (!readers.back()->Start(line)) {
      std::fprintf(stderr, "bench_readers: cannot start a responder\n");
      return false;
    }
  }
  // Each reader's thread and its responder share one CPU, a CPU of their own up to the
  // cores: they take turns, never run at once, and every wake-up stays on that CPU.
  const std::vector<int> cpus = AllowedCpus();
  for (size_t i = 0; gPinned && i < readers.size(); ++i) {
    readers[i]->cpu = cpus[i % cpus.size()];
    if (!readers[i]->responder.PinTo(readers[i]->cpu)) {
      std::fprintf(stderr, "bench_readers: cannot pin a responder\n");
      return false;
    }
  }
  const size_t before = HeapInUse();
  for (auto& r : readers) {
    if (!r->Open()) {
      std::fprintf(stderr, "bench_readers: the library cannot open a reader\n");
      return false;
    }
  }
  const size_t heap = HeapInUse() - before;
  long wrong = 0;
  std::vector<Figures> library;
  std::vector<Figures> bare;
  for (int run = 0; run < kRuns; ++run) {
    if (line == Line::kSocket) {
      library.push_back(Aggregate(readers, Side::kLibrary, wrong));
      continue;
    }
    // In turn, the order swapped every run, so that load on the machine falls on both alike.
    const bool libraryFirst = run % 2 == 0;
    for (const Side side : {libraryFirst ? Side::kLibrary : Side::kBare,
                            libraryFirst ? Side::kBare : Side::kLibrary}) {
      std::vector<Figures>& into = side == Side::kLibrary ? library : bare;
      into.push_back(Aggregate(readers, side, wrong));
    }
  }
  const Figures mine = Median(library);
  std::printf("%s\"%d\": {\"exchanges_per_s\": %.0f, \"cpu_us_per_exchange\": %.1f, ",
              first ? "" : ", ", n, mine.perSecond, mine.cpuUs);
  if (line == Line::kPty) {
    const Figures floor = Median(bare);
    std::printf("\"bare_exchanges_per_s\": %.0f, \"bare_cpu_us_per_exchange\": %.1f, ",
                floor.perSecond, floor.cpuUs);
  }
  std::printf("\"heap_bytes_per_reader\": %zu, \"wrong\": %ld}", heap / static_cast<size_t>(n),
              wrong);
  std::fflush(stdout);
  return true;
}

bool MeasureLine(Line line, const std::vector<int>& counts, bool firstLine) {
  std::printf("%s\"%s\": {", firstLine ? "" : ", ", line == Line::kSocket ? "socket" : "pty");
  bool first = true;
  for (int n : counts) {
    if (!Measure(line, n, first)) return false;
    first = false;
  }
  std::printf("}");
  return true;
}

}  // namespace
}  // namespace rdrbench

int main(int argc, char** argv) {
  using namespace rdrbench;
  RDR_SetCommTimeout(nullptr, 20);
  std::vector<Line> lines = {Line::kSocket, Line::kPty};
  std::vector<int> counts = {1, 2, 4, 8, 16};
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--unpinned") == 0) {
    gPinned = false;
    ++arg;
  }
  if (arg < argc) {
    const std::string only = argv[arg++];
    if (only != "socket" && only != "pty") {
      std::fprintf(stderr, "usage: bench_readers [--unpinned] [socket|pty [N...]]\n");
      return 2;
    }
    lines = {only == "socket" ? Line::kSocket : Line::kPty};
  }
  if (arg < argc) {
    counts.clear();
    for (; arg < argc; ++arg) counts.push_back(std::max(1, std::atoi(argv[arg])));
  }
  std::printf("{\"cores\": %zu, \"pinned\": %s, ", AllowedCpus().size(),
              gPinned ? "true" : "false");
  bool first = true;
  for (Line line : lines) {
    if (!MeasureLine(line, counts, first)) return 1;
    first = false;
  }
  std::printf("}\n");
  return 0;
}
