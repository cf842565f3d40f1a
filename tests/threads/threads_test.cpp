// Many readers in one process: 16 threads, each with its own simulated reader and EV1 card,
// channel and reader object, mixing command exchanges, continuous reads and DESFire sessions of
// their own (rdr_desfire.h: AES authentication, an enciphered write and read-back, a credit and
// a debit committed, the card's UID) for a bounded time. Every answer must be the one its own
// reader and card gave. Run under ThreadSanitizer by scripts/test-tsan. RDR_THREADS_SECONDS sets
// the length (default 20). RDR_DESFire keeps process-wide state, so one thread alone uses it,
// between sessions of its own on the same reader, while the others run theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rdr/rdr.h"
#include "rdr/rdr_desfire.h"
#include "rdrsim/desfire_card.h"
#include "rdrsim/desfire_card_application.h"
#include "rdrsim/sim.h"

namespace rdrtest {
namespace {

using rdrsim::Bytes;
using rdrsim::Protocol;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 16;
constexpr int kDefaultSeconds = 20;
// Generous, so that 16 simulators and 16 hosts on a loaded machine (and under the sanitizers)
// still answer in time.
constexpr int32_t kTimeoutMs = 500;
constexpr int kStreamLines = 3;
constexpr int kStreamPeriodMs = 5;
// The one thread that uses RDR_DESFire (binary, as every odd one).
constexpr int kDesfireWorker = 1;
// Every thread's reader passes transfer blocks to its card, which Tav readers do not. A Cobalt
// in binary asks the card for frames of 32 bytes (its RATS frame bits), so its sessions' longer
// answers come chained over several blocks. The RDR_DESFire thread has a Polyband.
constexpr const char* kAsciiModels[] = {"Polyband 1.07", "Brio 2.03", "Cobalt 1.2"};
constexpr const char* kBinaryModels[] = {"Polyband 1.07", "Brio 2.03", "Cobalt 1.2"};

// The sessions' application: the EV1 demo's (01 02 03 on the wire), with its AES keys; on the
// RDR_DESFire thread's card, which keeps the first-generation demo there, one of AES keys at
// 0A 0B 0C laid down at the start. Both hold an enciphered value file (number 3, from 100) and
// gain an enciphered standard file for the thread's pattern, all open to key 0.
constexpr uint32_t kEv1Aid = 0x030201;
constexpr uint32_t kAesAid = 0x0C0B0A;
constexpr uint8_t kSessionFile = 6;
constexpr int32_t kSessionFileSize = 32;
constexpr uint16_t kKey0Only = 0x0000;  // read, write, read-and-write, change: key 0
constexpr int32_t kStartValue = 100;    // the demo value file's
constexpr int32_t kUidLength = 7;

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

struct Tally {
  std::atomic<long> exchanges{0};
  std::atomic<long> lines{0};
  std::atomic<long> desfire{0};
  std::atomic<long> sessions{0};
  std::atomic<long> sessionOperations{0};
  std::atomic<long> wrong{0};
};

// A session of the thread's own, open while it lives: the card activated anew each time, as
// the card numbers its blocks from the activation on.
class OwnSession {
 public:
  OwnSession(RDR_READER reader, int32_t transport)
      : session_(RDR_OpenDESFireSession(reader, transport, RDR_DESFIRE_ACTIVATE, &status_)) {}
  ~OwnSession() { RDR_CloseDESFireSession(session_); }
  OwnSession(const OwnSession&) = delete;
  OwnSession& operator=(const OwnSession&) = delete;

  bool Opened() const { return session_ != nullptr && status_ == RDR_DESFIRE_OK; }
  RDR_DESFIRE_SESSION Get() const { return session_; }

 private:
  int32_t status_ = -1;
  RDR_DESFIRE_SESSION session_;
};

// The thread's data for one session: its index first, then the session's number, then bytes
// that follow from both.
std::array<uint8_t, kSessionFileSize> Pattern(int index, long session) {
  std::array<uint8_t, kSessionFileSize> bytes{};
  bytes[0] = static_cast<uint8_t>(index);
  for (size_t i = 1; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>((session >> (8 * ((i - 1) % 4))) + index * 29 + i * 7);
  }
  return bytes;
}

// One thread's reader: its own simulator, channel and reader object.
class Worker {
 public:
  Worker(int index, Tally& tally)
      : index_(index),
        tally_(tally),
        // Both wire protocols with both transports, over the threads.
        transport_(index / 2 % 2 == 0 ? RDR_DESFIRE_TRANSPORT_NATIVE : RDR_DESFIRE_TRANSPORT_ISO),
        aid_(index == kDesfireWorker ? kAesAid : kEv1Aid),
        uid_{0x04, 0x7E, 0x51, static_cast<uint8_t>(index), 0xA0, 0xB1, 0xC2} {}

  bool Start() {
    rdrsim::ReaderSettings settings;
    settings.protocol = Binary() ? Protocol::kBinary : Protocol::kAscii;
    settings.baud = 115200;
    // Over the threads, every model with both transports in each protocol it speaks here.
    settings.version = Binary() ? kBinaryModels[index_ / 4 % 3] : kAsciiModels[index_ / 2 % 3];
    sim_ = std::make_unique<rdrsim::Simulator>(settings);
    if (!sim_->Start()) return false;
    // Each card has a UID of its own thread, in its activation and in GetCardUID.
    rdrsim::CardSettings card;
    card.activated = true;
    card.uid.assign(uid_.begin(), uid_.end());
    if (!sim_->SetCard(card)) return false;
    rdrsim::DesfireCard desfire(uid_);
    if (index_ == kDesfireWorker) {
      desfire.PersonaliseDemo();
    } else {
      desfire.PersonaliseEv1Demo();
    }
    sim_->SetCardApplication(std::make_shared<rdrsim::DesfireCardApplication>(std::move(desfire)));
    tag_ = "T" + std::to_string(index_);
    sim_->Script(Text("q"), Binary() ? Text("OK-" + tag_) : Text("OK-" + tag_ + "\r\n"));
    ReaderConfig config{115200, static_cast<uint8_t>(Binary() ? 1 : 0), 0, {0, 0}};
    if (RDR_OpenSingle(&comm_, &reader_, sim_->Port().c_str(), RDR_COMM_FIXED, RDR_TYPE_NONE,
                       &config) != 1)
      return false;
    RDR_SetCommTimeout(comm_, kTimeoutMs);
    return PrepareCard();
  }

  void Run(Clock::time_point until) {
    for (long round = 0; Clock::now() < until; ++round) {
      if (round % 8 == 7) {
        ContinuousRead();
      } else if (round % 8 == 3 && index_ == kDesfireWorker) {
        DesfireSession();
      } else if (round % 8 == 5) {
        SessionOfItsOwn();
      } else {
        Exchange();
      }
    }
  }

  long Sessions() const { return sessions_; }

  void Stop() {
    if (reader_ != nullptr) RDR_CloseReader(reader_);
    if (comm_ != nullptr) RDR_CloseComm(comm_);
    reader_ = nullptr;
    comm_ = nullptr;
    if (sim_ != nullptr) sim_->Stop();
  }

 private:
  bool Binary() const { return index_ % 2 == 1; }

  std::string Answer(const uint8_t* out) const {
    if (!Binary()) return reinterpret_cast<const char*>(out);
    return std::string(reinterpret_cast<const char*>(out) + 1, out[0]);
  }

  void Exchange() {
    uint8_t out[1025] = {};
    RDR_SendCommandGetData(reader_, "q", nullptr, out);
    const std::string answer = Answer(out);
    ++tally_.exchanges;
    if (answer != "OK-" + tag_) {
      ++tally_.wrong;
      ADD_FAILURE() << tag_ << " exchange: " << answer;
    }
  }

  // One DESFire operation: the input as bytes after their count, the answer's status and data.
  Bytes Desfire(int32_t op, const Bytes& in) {
    uint8_t input[64] = {static_cast<uint8_t>(in.size())};
    std::copy(in.begin(), in.end(), input + 1);
    uint8_t out[1100] = {};
    RDR_DESFire(reader_, op, input, out);
    return Bytes(out + 1, out + 1 + out[0]);
  }

  // Select the demo application, authenticate with its key 1 (host keys), select the plain
  // standard file and read the start of its text.
  void DesfireSession() {
    // The card was last in a session of this thread's own, which numbered its blocks: a host
    // that hands a reader from sessions to RDR_DESFire activates the card (a session's open
    // does) and restarts RDR_DESFire's numbering.
    const Bytes ok = {0x00};
    bool handedOver = false;
    {
      const OwnSession activation(reader_, transport_);
      handedOver = activation.Opened();
    }
    handedOver = handedOver && Desfire(47, {}) == ok;
    Bytes auth = {1};
    auth.insert(auth.end(), rdrsim::kDemoKey1.begin(), rdrsim::kDemoKey1.end());
    const Bytes hello = {0x00, 'H', 'e', 'l', 'l', 'o'};
    const bool right = Desfire(RDR_DF_SELECT_APPLICATION, {0x01, 0x02, 0x03}) == ok &&
                       Desfire(RDR_DF_AUTHENTICATE, auth) == ok &&
                       Desfire(RDR_DF_SET_CURRENT_FILE, {0x01, 0x00, 0x00, 0xE1}) == ok &&
                       Desfire(RDR_DF_READ_DATA, {0, 0, 0, 5, 0, 0}) == hello;
    ++tally_.desfire;
    if (!handedOver || !right) {
      ++tally_.wrong;
      ADD_FAILURE() << tag_ << " DESFire session" << (handedOver ? "" : " (hand-over)");
    }
  }

  int32_t AesKey0(RDR_DESFIRE_SESSION session, const std::array<uint8_t, 16>& key) {
    return RDR_DFAuthenticate(session, RDR_DESFIRE_AUTH_AES, 0, RDR_DESFIRE_KEY_AES, key.data(),
                              static_cast<int32_t>(key.size()));
  }

  // The card as its issuer would leave it for the sessions: the application and the
  // enciphered standard file. The RDR_DESFire thread's first-generation card takes the AES
  // application at its free card level, changes its key 0 from the new application's zeros
  // and adds the value file.
  bool PrepareCard() {
    const OwnSession own(reader_, transport_);
    const RDR_DESFIRE_SESSION s = own.Get();
    if (!own.Opened()) return false;
    constexpr int32_t kOk = RDR_DESFIRE_OK;
    constexpr uint8_t kEnciphered = RDR_DESFIRE_COMM_ENCIPHERED;
    const std::array<uint8_t, 16>& key0 = rdrsim::kEv1DemoKey0;
    if (index_ == kDesfireWorker) {
      const std::array<uint8_t, 16> zero{};
      const bool laid =
          RDR_DFCreateApplication(s, kAesAid, 0x0F, 2, RDR_DESFIRE_KEY_AES, RDR_DESFIRE_NO_ISO_ID,
                                  nullptr, 0) == kOk &&
          RDR_DFSelectApplication(s, kAesAid) == kOk && AesKey0(s, zero) == kOk &&
          RDR_DFChangeKey(s, 0, RDR_DESFIRE_KEY_AES, key0.data(), 16, 0, nullptr, 0) == kOk &&
          AesKey0(s, key0) == kOk &&
          RDR_DFCreateValueFile(s, rdrsim::kDemoValueFile, kEnciphered, kKey0Only, 0, 1000,
                                kStartValue, 1) == kOk;
      if (!laid) return false;
    } else if (RDR_DFSelectApplication(s, kEv1Aid) != kOk || AesKey0(s, key0) != kOk) {
      return false;
    }
    return RDR_DFCreateStdDataFile(s, kSessionFile, RDR_DESFIRE_NO_ISO_ID, kEnciphered, kKey0Only,
                                   kSessionFileSize) == kOk;
  }

  // A session of the thread's own: its application, AES authentication, the thread's pattern
  // written enciphered and read back, a credit and a debit committed and the value read, the
  // card's UID; every status and every answer checked, the first wrong one named.
  void SessionOfItsOwn() {
    const long session = sessions_++;
    long operations = 1;  // the open
    const char* failed = nullptr;
    const auto check = [&](const char* what, bool right) {
      ++operations;
      if (!right && failed == nullptr) failed = what;
      return right;
    };
    constexpr int32_t kOk = RDR_DESFIRE_OK;
    constexpr int32_t kEnciphered = RDR_DESFIRE_COMM_ENCIPHERED;
    {
      const OwnSession own(reader_, transport_);
      const RDR_DESFIRE_SESSION s = own.Get();
      const std::array<uint8_t, kSessionFileSize> pattern = Pattern(index_, session);
      std::array<uint8_t, kSessionFileSize> read{};
      int32_t readLength = kSessionFileSize;
      // Around the start value: up by 1 to 7 and back by one more or one less.
      const int32_t credit = static_cast<int32_t>(1 + session % 7);
      const int32_t debit = value_ > kStartValue ? credit + 1 : credit - 1;
      int32_t value = -1;
      uint8_t uid[16] = {};
      int32_t uidLength = sizeof uid;
      if (!own.Opened()) failed = "open";
      const bool right =
          failed == nullptr && check("select", RDR_DFSelectApplication(s, aid_) == kOk) &&
          check("authenticate", AesKey0(s, rdrsim::kEv1DemoKey0) == kOk) &&
          check("write", RDR_DFWriteData(s, kSessionFile, 0, pattern.data(), kSessionFileSize,
                                         kEnciphered) == kOk) &&
          check("read", RDR_DFReadData(s, kSessionFile, 0, kSessionFileSize, kEnciphered,
                                       read.data(), &readLength) == kOk &&
                            readLength == kSessionFileSize && read == pattern) &&
          check("credit", RDR_DFCredit(s, rdrsim::kDemoValueFile, credit, kEnciphered) == kOk) &&
          check("debit", RDR_DFDebit(s, rdrsim::kDemoValueFile, debit, kEnciphered) == kOk) &&
          check("commit", RDR_DFCommitTransaction(s) == kOk) &&
          check("value", RDR_DFGetValue(s, rdrsim::kDemoValueFile, kEnciphered, &value) == kOk &&
                             value == value_ + credit - debit) &&
          check("card UID", RDR_DFGetCardUID(s, uid, &uidLength) == kOk &&
                                uidLength == kUidLength &&
                                std::equal(uid_.begin(), uid_.end(), uid));
      if (right) value_ += credit - debit;
      ++operations;  // the close, as `own` goes
    }
    ++tally_.sessions;
    tally_.sessionOperations += operations;
    if (failed != nullptr) {
      ++tally_.wrong;
      ADD_FAILURE() << tag_ << " session " << session << ": " << failed;
    }
  }

  // The reader streams lines; the host polls them in continuous receive mode, then both stop
  // and the line is emptied for the next exchange.
  void ContinuousRead() {
    const std::string line = "UID-" + tag_;
    sim_->StartStreaming(Text(line), kStreamPeriodMs);
    RDR_SetCommContRcv(comm_, RDR_RECEIVE_CONTINUOUS);
    int lines = 0;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(3000);
    while (lines < kStreamLines && Clock::now() < until) {
      uint8_t out[1025] = {};
      RDR_GetData(reader_, out);
      const std::string got = Answer(out);
      if (got.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      ++lines;
      if (got != line) {
        ++tally_.wrong;
        ADD_FAILURE() << tag_ << " continuous: " << got;
      }
    }
    tally_.lines += lines;
    if (lines < kStreamLines) {
      ++tally_.wrong;
      ADD_FAILURE() << tag_ << " continuous: " << lines << " lines";
    }
    sim_->StopStreaming();
    RDR_SetCommContRcv(comm_, RDR_RECEIVE_NORMAL);
    RDR_EmptyCommRcvBuffer(comm_);
  }

  int index_;
  Tally& tally_;
  int32_t transport_;
  uint32_t aid_;
  rdrsim::DesfireUid uid_;
  int32_t value_ = kStartValue;  // the value file's, as the sessions left it
  long sessions_ = 0;
  std::string tag_;
  std::unique_ptr<rdrsim::Simulator> sim_;
  RDR_COMM comm_ = nullptr;
  RDR_READER reader_ = nullptr;
};

TEST(Threads, SixteenReadersEachInItsOwnThread) {
  const char* text = std::getenv("RDR_THREADS_SECONDS");
  const long seconds =
      text != nullptr && *text != 0 ? std::strtol(text, nullptr, 10) : kDefaultSeconds;
  Tally tally;
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < kThreads; ++i) workers.push_back(std::make_unique<Worker>(i, tally));
  // The readers open at once as well: an open waits for its reader's answers, and 16 in turn
  // take longer than the rest of a short run.
  std::vector<char> started(kThreads, 0);
  {
    std::vector<std::thread> openers;
    for (int i = 0; i < kThreads; ++i) {
      openers.emplace_back([&workers, &started, i] { started[i] = workers[i]->Start() ? 1 : 0; });
    }
    for (std::thread& opener : openers) opener.join();
  }
  bool allStarted = true;
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(started[i]) << "reader " << i;
    allStarted = allStarted && started[i] != 0;
  }
  if (!allStarted) {
    for (auto& worker : workers) worker->Stop();
    return;
  }
  const Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (auto& worker : workers) threads.emplace_back([&worker, until] { worker->Run(until); });
  for (std::thread& thread : threads) thread.join();
  for (auto& worker : workers) worker->Stop();

  EXPECT_EQ(tally.wrong.load(), 0);
  EXPECT_GT(tally.exchanges.load(), kThreads * seconds) << "every thread got going";
  EXPECT_GT(tally.lines.load(), 0);
  EXPECT_GT(tally.desfire.load(), 0);
  for (const auto& worker : workers) {
    EXPECT_GT(worker->Sessions(), 0) << "every thread ran sessions of its own";
  }
  std::printf(
      "threads: %d readers, %ld s, %ld exchanges, %ld continuous lines, %ld DESFire sessions "
      "through RDR_DESFire, %ld DESFire sessions of their own with %ld operations, %ld wrong\n",
      kThreads, seconds, tally.exchanges.load(), tally.lines.load(), tally.desfire.load(),
      tally.sessions.load(), tally.sessionOperations.load(), tally.wrong.load());
}

}  // namespace
}  // namespace rdrtest
