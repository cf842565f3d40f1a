// A long run of mixed exchanges, DESFire and SAM operations with random faults on the line and
// from the card: no wrong result, every completed write read back, memory steady. The seed is
// printed; RDR_SOAK_SEED repeats a run, RDR_SOAK_SECONDS sets its length (both protocols
// together, at most 120).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "integration/sam_fixture.h"

namespace rdrtest {
namespace {

using rdrsim::Bytes;
using rdrsim::Fault;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr int kDefaultSeconds = 20;
constexpr int kLongestSeconds = 120;
// Short, so that the lost answers do not take up the run; the simulated reader answers well
// within it, also under the sanitizers.
constexpr int32_t kTimeoutMs = 80;
constexpr int kLateMs = kTimeoutMs + 60;
// Faults per thousand operations: each lost answer costs a time-out and a new session, so
// more would leave little time for the operations between them.
constexpr uint64_t kFaultsPerMille = 20;
constexpr size_t kFileSize = 32;
constexpr char kStandardFile[] = "010000E1";  // plain
constexpr char kBackupFile[] = "02010011";    // MACed
constexpr char kValueFile[] = "03030011";     // enciphered
constexpr char kValue[] = "0064000000";       // 100, left alone
// Resident memory may grow this much after the warm-up.
constexpr long kRssMarginKiB = 4096;

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != 0 ? std::strtol(text, nullptr, 10) : fallback;
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool IsFailure(const std::string& result) {
  return result == "T" || result == "C" || result == "F" || result.empty();
}

struct Figures {
  long operations = 0;
  long faults = 0;
  long failures = 0;  // operations that ended in a failure letter, each under a fault
  long writes = 0;    // writes completed and read back
  long bytesVerified = 0;
  long reconnects = 0;
  long peakKiB = 0;
  long settledKiB = 0;    // at the end of the warm-up
  long peakAfterKiB = 0;  // the highest since
};

class Soak : public SamTest {
 protected:
  void SetUp() override {
    SamTest::SetUp();
    if (HasFatalFailure()) return;
    RDR_SetCommTimeout(comm_, kTimeoutMs);
    card_ = std::make_shared<CorruptingCard>(app_);
    sim_->SetCardApplication(card_);
    sim_->Script(Bytes{'q'}, Binary() ? Bytes{'O', 'K'} : Bytes{'O', 'K', '\r', '\n'});
    ASSERT_EQ(Sam(RDR_DF_ACTIVATE_SAM, "03"), "03");
    samVersion_ = Sam(RDR_DF_SAM_GET_VERSION);
    ASSERT_EQ(samVersion_.substr(samVersion_.size() - 4), "9000");
    ASSERT_TRUE(Resume());
    // What the standard file holds, as the card's personalisation left it.
    ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, kStandardFile), "00");
    const std::string read = Run(RDR_DF_READ_DATA, Le3(0) + Le3(kFileSize));
    ASSERT_EQ(read.size(), 2 + 2 * kFileSize);
    standard_ = read.substr(2);
    backup_.assign(2 * kFileSize, '0');
  }

  // Brings the session back after a failure: the fault may have cost the card session or the
  // whole line.
  bool Resume() {
    card_->Disarm();
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (Authenticate(1, rdrsim::kDemoKey1) == "00") return true;
    }
    return false;
  }

  void Reconnect() {
    Reopen(kTimeoutMs);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Sam(RDR_DF_ACTIVATE_SAM, "03"), "03");
    ++figures_.reconnects;
  }

  // One random fault on the next answer, or none. `secure`: the next answer is checked by a MAC
  // or a CRC, so a card that alters it is caught.
  void MaybeFault(bool secure) {
    fault_ = None;
    if (random_() % 1000 >= kFaultsPerMille) return;
    ++figures_.faults;
    Fault fault;
    switch (random_() % 9) {
      case 0:
        fault.kind = Fault::Kind::kDrop;
        fault_ = Lost;
        break;
      case 1:
        fault.kind = Binary() ? Fault::Kind::kCorruptBcc : Fault::Kind::kDrop;
        fault_ = Lost;
        break;
      case 2:
        fault.kind = Fault::Kind::kStray;
        fault.bytes = Binary() ? Bytes{0x55, 0xAA} : Bytes{'\r', '\n'};
        fault_ = Binary() ? Lost : Harmless;
        break;
      case 3:
        fault.kind = Fault::Kind::kSplit;
        fault.pieces = 4;
        fault.pauseMs = 5;
        fault_ = Harmless;
        break;
      case 4:
        fault.kind = Fault::Kind::kDelay;
        fault.pauseMs = kTimeoutMs / 3;
        fault_ = Harmless;
        break;
      case 5:
        fault.kind = Fault::Kind::kDelay;
        fault.pauseMs = kLateMs;
        fault_ = Late;
        break;
      case 6:
        if (random_() % 8 == 0) {
          fault.kind = Fault::Kind::kHangUp;
          fault_ = HungUp;
        } else {
          fault.kind = Fault::Kind::kDrop;
          fault_ = Lost;
        }
        break;
      default:
        if (secure) {
          card_->Arm();
          fault_ = Altered;
          return;
        }
        fault.kind = Fault::Kind::kDrop;
        fault_ = Lost;
        break;
    }
    faultAt_ = Clock::now();
    sim_->Inject(fault);
  }

  // Checks an operation's result: the good one, or, only under a fault, a failure letter.
  // After a failure the line is let settle and the session brought back.
  bool Check(const std::string& result, const std::string& good, const char* what) {
    ++figures_.operations;
    if (result == good) {
      if (fault_ == Late || fault_ == HungUp) {
        ADD_FAILURE() << what << ": a lost answer came back as " << result;
      }
      fault_ = None;
      return true;
    }
    const bool faulted = fault_ != None && fault_ != Harmless;
    EXPECT_TRUE(faulted && IsFailure(result))
        << what << ": " << result << " (expected " << good << ", fault " << fault_ << ")";
    Recover();
    return false;
  }

  void Recover() {
    ++figures_.failures;
    if (fault_ == Late) {
      // A host that gave up on an answer waits for the line to go quiet before it talks again.
      std::this_thread::sleep_until(faultAt_ + std::chrono::milliseconds(kLateMs + 30));
    }
    // A host backs off after a failure; whatever the reader still had to send arrives meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (fault_ == HungUp) Reconnect();
    fault_ = None;
    EXPECT_TRUE(Resume()) << "session";
  }

  void PlainExchange() {
    MaybeFault(false);
    uint8_t out[1025] = {};
    RDR_SendCommandGetData(reader_, "q", nullptr, out);
    const std::string text = Binary() ? std::string(reinterpret_cast<char*>(out + 1), out[0])
                                      : std::string(reinterpret_cast<char*>(out));
    Check(text.empty() ? "T" : text, "OK", "exchange");
  }

  std::string Read(const char* file, size_t offset, size_t count) {
    if (Run(RDR_DF_SET_CURRENT_FILE, file) != "00") return "file";
    return Run(RDR_DF_READ_DATA,
               Le3(static_cast<unsigned>(offset)) + Le3(static_cast<unsigned>(count)));
  }

  // Reads the range back without faults until it comes, and checks it against what was written.
  void Verify(const char* file, const std::string& model, size_t offset, size_t count) {
    std::string read;
    for (int attempt = 0; attempt < 3 && read.rfind("00", 0) != 0; ++attempt) {
      fault_ = None;
      read = Read(file, offset, count);
      if (read.rfind("00", 0) != 0) Resume();
    }
    ASSERT_EQ(read, "00" + model.substr(2 * offset, 2 * count)) << file << " read back";
    ++figures_.writes;
    figures_.bytesVerified += static_cast<long>(count);
  }

  // A write whose answer was lost may or may not have reached the card: it holds one or the
  // other, and nothing else.
  void Adopt(const char* file, std::string& model, const std::string& written, size_t offset) {
    std::string read;
    for (int attempt = 0; attempt < 3 && read.rfind("00", 0) != 0; ++attempt) {
      fault_ = None;
      read = Read(file, 0, kFileSize);
      if (read.rfind("00", 0) != 0) Resume();
    }
    ASSERT_EQ(read.size(), 2 + 2 * kFileSize) << read;
    std::string updated = model;
    updated.replace(2 * offset, written.size(), written);
    const std::string now = read.substr(2);
    ASSERT_TRUE(now == model || now == updated) << file << " holds neither old nor new data";
    model = now;
  }

  void WriteStandard() {
    const size_t offset = random_() % kFileSize;
    const size_t count = 1 + random_() % (kFileSize - offset);
    const std::string data = Pattern(count, static_cast<unsigned>(random_()));
    if (Run(RDR_DF_SET_CURRENT_FILE, kStandardFile) != "00") return;
    MaybeFault(false);
    const std::string result = Run(RDR_DF_WRITE_DATA, Le3(static_cast<unsigned>(offset)) + data);
    if (Check(result, "00", "write")) {
      standard_.replace(2 * offset, data.size(), data);
      Verify(kStandardFile, standard_, offset, count);
    } else {
      Adopt(kStandardFile, standard_, data, offset);
    }
  }

  void ReadStandard() {
    const size_t offset = random_() % kFileSize;
    const size_t count = 1 + random_() % (kFileSize - offset);
    if (Run(RDR_DF_SET_CURRENT_FILE, kStandardFile) != "00") return;
    MaybeFault(false);
    Check(Run(RDR_DF_READ_DATA,
              Le3(static_cast<unsigned>(offset)) + Le3(static_cast<unsigned>(count))),
          "00" + standard_.substr(2 * offset, 2 * count), "plain read");
  }

  // MACed write, then the commit; a failure on the way aborts whatever is pending.
  void WriteBackup() {
    const size_t offset = random_() % kFileSize;
    const size_t count = 1 + random_() % (kFileSize - offset);
    const std::string data = Pattern(count, static_cast<unsigned>(random_()));
    if (Run(RDR_DF_SET_CURRENT_FILE, kBackupFile) != "00") return;
    MaybeFault(false);
    bool done = Check(Run(RDR_DF_WRITE_DATA, Le3(static_cast<unsigned>(offset)) + data), "00",
                      "MACed write");
    if (done) {
      MaybeFault(false);
      done = Check(Run(RDR_DF_COMMIT_TRANSACTION), "00", "commit");
    }
    if (done) {
      backup_.replace(2 * offset, data.size(), data);
      Verify(kBackupFile, backup_, offset, count);
      return;
    }
    std::string aborted;
    for (int attempt = 0; attempt < 3 && aborted != "00" && aborted != "D0C"; ++attempt) {
      aborted = Run(RDR_DF_ABORT_TRANSACTION);
      if (aborted != "00" && aborted != "D0C") Resume();
    }
    Adopt(kBackupFile, backup_, data, offset);
  }

  void ReadBackup() {
    const size_t offset = random_() % kFileSize;
    const size_t count = 1 + random_() % (kFileSize - offset);
    if (Run(RDR_DF_SET_CURRENT_FILE, kBackupFile) != "00") return;
    MaybeFault(true);
    Check(Run(RDR_DF_READ_DATA,
              Le3(static_cast<unsigned>(offset)) + Le3(static_cast<unsigned>(count))),
          "00" + backup_.substr(2 * offset, 2 * count), "MACed read");
  }

  void ReadValue() {
    if (Run(RDR_DF_SET_CURRENT_FILE, kValueFile) != "00") return;
    // Not altered by the card: a CRC over four bytes lets one alteration in 65536 through.
    MaybeFault(false);
    Check(Run(RDR_DF_GET_VALUE), kValue, "enciphered value");
  }

  void SamVersion() {
    MaybeFault(false);
    Check(Sam(RDR_DF_SAM_GET_VERSION), samVersion_, "SAM");
  }

  void Sample(bool warm) {
    const long rss = ResidentKiB();
    figures_.peakKiB = std::max(figures_.peakKiB, rss);
    if (warm) return;
    if (figures_.settledKiB == 0) figures_.settledKiB = rss;
    figures_.peakAfterKiB = std::max(figures_.peakAfterKiB, rss);
  }

  std::shared_ptr<CorruptingCard> card_;
  std::mt19937_64 random_;
  enum FaultKind { None, Harmless, Lost, Late, HungUp, Altered } fault_ = None;
  Clock::time_point faultAt_;
  std::string samVersion_;
  std::string standard_;  // hex of what the card's files hold
  std::string backup_;
  Figures figures_;
};

TEST_P(Soak, MixedOperationsUnderRandomFaults) {
  const long seconds =
      std::clamp(EnvNumber("RDR_SOAK_SECONDS", kDefaultSeconds), 2L, long{kLongestSeconds});
  const uint64_t seed = static_cast<uint64_t>(EnvNumber(
      "RDR_SOAK_SEED", static_cast<long>(Clock::now().time_since_epoch().count() & 0x7FFFFFFF)));
  random_.seed(seed);
  std::printf("soak %s: seed %llu (RDR_SOAK_SEED), %ld s for both protocols\n",
              Binary() ? "binary" : "ascii", static_cast<unsigned long long>(seed), seconds);

  // Half the time each protocol; the first tenth warms up before memory is watched.
  const auto length = std::chrono::milliseconds(seconds * 500);
  const Clock::time_point start = Clock::now();
  const Clock::time_point warmedUp = start + length / 10;
  bool warm = true;
  for (long round = 1; Clock::now() - start < length && !HasFatalFailure(); ++round) {
    switch (random_() % 10) {
      case 0:
      case 1:
        PlainExchange();
        break;
      case 2:
      case 3:
        WriteStandard();
        break;
      case 4:
        ReadStandard();
        break;
      case 5:
      case 6:
        WriteBackup();
        break;
      case 7:
        ReadBackup();
        break;
      case 8:
        ReadValue();
        break;
      default:
        SamVersion();
        break;
    }
    if (round % 200 == 0) {
      sim_->ClearReceived();  // the simulator's own record of the traffic
      if (warm && Clock::now() >= warmedUp) warm = false;
      Sample(warm);
    }
  }
  Sample(false);
  std::printf(
      "soak %s: %ld operations, %ld faults injected, %ld failures reported (each under a "
      "fault), %ld reconnects, %ld writes read back (%ld bytes verified), resident memory "
      "%ld KiB after warm-up, %ld KiB at most since, peak %ld KiB\n",
      Binary() ? "binary" : "ascii", figures_.operations, figures_.faults, figures_.failures,
      figures_.reconnects, figures_.writes, figures_.bytesVerified, figures_.settledKiB,
      figures_.peakAfterKiB, figures_.peakKiB);
  EXPECT_GT(figures_.writes, 0);
  if (kAddressSanitizer) {
    // Its quarantine keeps freed blocks resident; LeakSanitizer looks for leaks at exit.
    std::printf("soak: memory growth not judged under AddressSanitizer\n");
  } else {
    EXPECT_LE(figures_.peakAfterKiB - figures_.settledKiB, kRssMarginKiB) << "memory grows";
  }
}

INSTANTIATE_TEST_SUITE_P(Protocols, Soak,
                         ::testing::Values(rdrsim::Protocol::kAscii, rdrsim::Protocol::kBinary),
                         ProtocolName);

}  // namespace
}  // namespace rdrtest
