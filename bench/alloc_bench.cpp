// Heap allocations on the exchange path: malloc and its relatives are interposed and count
// what the measuring thread asks for while the library exchanges commands and runs DESFire
// operations (the responder and the simulator run on threads of their own and are not
// counted). Prints one JSON object.
#include <execinfo.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desfire_rig.h"
#include "ev1_core_work.h"
#include "exchange_rig.h"
#include "session_rig.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

constexpr int kSitesKept = 4;
constexpr int kFramesKept = 12;

thread_local bool tCounting = false;
long gCount = 0;
int gSites = 0;
void* gSiteFrames[kSitesKept][kFramesKept];
int gSiteDepth[kSitesKept];

void Count() {
  if (!tCounting) return;
  tCounting = false;  // backtrace must not count itself
  ++gCount;
  if (gSites < kSitesKept) {
    gSiteDepth[gSites] = backtrace(gSiteFrames[gSites], kFramesKept);
    ++gSites;
  }
  tCounting = true;
}

}  // namespace

extern "C" void* malloc(size_t size) {
  Count();
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  Count();
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, size_t size) {
  Count();
  return __libc_realloc(pointer, size);
}
extern "C" void* aligned_alloc(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
extern "C" int posix_memalign(void** pointer, size_t alignment, size_t size) {
  Count();
  *pointer = __libc_memalign(alignment, size);
  return *pointer == nullptr ? 12 : 0;
}
extern "C" void free(void* pointer) {
  __libc_free(pointer);
}

namespace rdrbench {
namespace {

constexpr int kExchanges = 10000;
constexpr int kDesfireOperations = 1000;

long Counted(void (*work)(void*), void* context) {
  gSites = 0;
  const long before = gCount;
  tCounting = true;
  work(context);
  tCounting = false;
  return gCount - before;
}

void Exchanges(void* context) {
  ExchangeRig& rig = *static_cast<ExchangeRig*>(context);
  uint8_t out[kOutSize];
  for (int i = 0; i < kExchanges; ++i) {
    RDR_SendCommandGetData(rig.reader, (i % 2 == 0 ? kShortAnswer : kLongAnswer).command, nullptr,
                           out);
  }
}

struct DesfireWork {
  DesfireRig* rig;
  uint8_t fileInput[DesfireRig::kInSize];   // current file: the 230-byte enciphered one
  uint8_t readInput[DesfireRig::kInSize];   // read all of it
  uint8_t valueInput[DesfireRig::kInSize];  // current file: the enciphered value file
  uint8_t noInput[DesfireRig::kInSize];     // get value takes none
};

// In turn: select the enciphered data file and read all of it, select the enciphered value
// file and read its value.
void DesfireOperations(void* context) {
  DesfireWork& work = *static_cast<DesfireWork*>(context);
  uint8_t out[DesfireRig::kInSize];
  static constexpr int kOps[] = {32, 21, 32, 25};
  const uint8_t* inputs[] = {work.fileInput, work.readInput, work.valueInput, work.noInput};
  for (int i = 0; i < kDesfireOperations; ++i) work.rig->RunRaw(kOps[i % 4], inputs[i % 4], out);
}

// Through the session API: every tenth operation an AES authentication, the others in turn
// the enciphered 230-byte read and the enciphered value.
void SessionOperations(void* context) {
  SessionRig& rig = *static_cast<SessionRig*>(context);
  uint8_t out[kSessionFileSize];
  int32_t value = 0;
  for (int i = 0; i < kDesfireOperations; ++i) {
    if (i % 10 == 0) {
      rig.Authenticate();
    } else if (i % 2 == 0) {
      rig.Read(out);
    } else {
      RDR_DFGetValue(rig.session, kSessionValueFile, RDR_DESFIRE_COMM_ENCIPHERED, &value);
    }
  }
}

void Ev1CoreSessions(void* context) {
  bool& ok = *static_cast<bool*>(context);
  for (int i = 0; i < kEv1CoreRuns; ++i) ok = RunEv1Core() && ok;
}

// The counter itself must see an allocation, or its zeros mean nothing.
void OneAllocation(void*) {
  void* volatile p = std::malloc(16);
  std::free(p);
}

void PrintSites(const char* what) {
  for (int s = 0; s < gSites; ++s) {
    std::fprintf(stderr, "allocation %d during %s:\n", s + 1, what);
    backtrace_symbols_fd(gSiteFrames[s], gSiteDepth[s], STDERR_FILENO);
  }
}

}  // namespace
}  // namespace rdrbench

int main() {
  using namespace rdrbench;
  if (Counted(OneAllocation, nullptr) != 1) {
    std::fprintf(stderr, "the allocation counter is not in place\n");
    return 1;
  }
  std::string json = "{";
  bool ok = true;
  for (uint8_t protocol : {kBinary, kAscii}) {
    const char* name = protocol == kBinary ? "binary" : "ascii";
    ExchangeRig exchange;
    DesfireRig desfire;
    std::string error;
    if (!exchange.Start(protocol, error) ||
        !desfire.Start(protocol == kBinary ? rdrsim::Protocol::kBinary : rdrsim::Protocol::kAscii,
                       115200, false, error)) {
      std::fprintf(stderr, "%s: %s\n", name, error.c_str());
      return 1;
    }
    SessionRig session;
    if (!session.Start(protocol == kBinary ? rdrsim::Protocol::kBinary : rdrsim::Protocol::kAscii,
                       115200, RDR_DESFIRE_TRANSPORT_NATIVE, false, error)) {
      std::fprintf(stderr, "%s session: %s\n", name, error.c_str());
      return 1;
    }
    DesfireWork work{&desfire, {}, {}, {}, {}};
    desfire.Input("06030000", work.fileInput);
    desfire.Input(desfire.ReadInput(), work.readInput);
    desfire.Input("03030011", work.valueInput);
    desfire.Input("", work.noInput);
    DesfireOperations(&work);  // warm-up
    uint8_t out[DesfireRig::kInSize];
    desfire.RunRaw(32, work.fileInput, out);
    desfire.RunRaw(21, work.readInput, out);
    const bool readOk = desfire.Result(out) == desfire.ReadResult();
    desfire.RunRaw(32, work.valueInput, out);
    desfire.RunRaw(25, work.noInput, out);
    if (!readOk || desfire.Result(out).rfind("00", 0) != 0) {
      std::fprintf(stderr, "%s: the DESFire operations fail\n", name);
      ok = false;
    }
    Exchanges(&exchange);  // warm-up
    const long exchanges = Counted(Exchanges, &exchange);
    PrintSites("exchanges");
    const long operations = Counted(DesfireOperations, &work);
    PrintSites("DESFire operations");
    SessionOperations(&session);  // warm-up
    uint8_t data[kSessionFileSize];
    if (session.Read(data) != RDR_DESFIRE_OK || !SessionRig::IsPattern(data)) {
      std::fprintf(stderr, "%s: the session operations fail\n", name);
      ok = false;
    }
    const long sessionOperations = Counted(SessionOperations, &session);
    PrintSites("DESFire session operations");
    json += std::string(json.size() > 1 ? ", " : "") + "\"" + name +
            "\": {\"exchanges\": " + std::to_string(kExchanges) +
            ", \"exchange_allocations\": " + std::to_string(exchanges) +
            ", \"desfire_operations\": " + std::to_string(kDesfireOperations) +
            ", \"desfire_allocations\": " + std::to_string(operations) +
            ", \"session_operations\": " + std::to_string(kDesfireOperations) +
            ", \"session_allocations\": " + std::to_string(sessionOperations) + "}";
  }
  // The EV1 core alone: whole AES sessions, authentication to ChangeKey.
  bool coreOk = PrepareEv1Core();
  const long core = Counted(Ev1CoreSessions, &coreOk);
  PrintSites("EV1 core sessions");
  if (!coreOk) {
    std::fprintf(stderr, "the EV1 core refuses a step\n");
    ok = false;
  }
  json += ", \"ev1_core\": {\"sessions\": " + std::to_string(kEv1CoreRuns) +
          ", \"allocations\": " + std::to_string(core) + "}";
  json += "}";
  std::printf("%s\n", json.c_str());
  return ok ? 0 : 1;
}
