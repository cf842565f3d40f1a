// DESFire sessions on two readers at once: two threads, each with its own simulated reader and
// EV1 card, channel, reader and session (one native, one with wrapped APDUs; one ascii, one
// binary), authenticate with AES and write, read, MAC, encipher and count in turn. Every result
// must be its own card's. Run under ThreadSanitizer by scripts/test-tsan.
#include <gtest/gtest.h>

#include <atomic>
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

// Each round debits 1 from a value file that starts at 100, so 25 rounds leave 75.
constexpr int kRounds = 25;
constexpr int32_t kTimeoutMs = 500;
constexpr uint32_t kDemoAid = 0x030201;  // 01 02 03 on the wire

// Bytes step by 5 from seed * 13, modulo 256. Seed 0 gives 0, 5, 10; seed 1000 gives 200, 205,
// 210.
std::vector<uint8_t> Pattern(size_t count, unsigned seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed * 13 + i * 5);
  return bytes;
}

// Start runs on the test's thread and Run on a thread of its own, which must be joined before the
// worker goes.
class SessionWorker {
 public:
  SessionWorker(int index, std::atomic<long>& wrong) : index_(index), wrong_(wrong) {}
  // Closes from the inside out: session, reader, channel. The simulator is a member, so it goes
  // only after this body and is still there during the closes. This also cleans up after a Start
  // that failed halfway.
  ~SessionWorker() {
    RDR_CloseDESFireSession(session_);
    if (reader_ != nullptr) RDR_CloseReader(reader_);
    if (comm_ != nullptr) RDR_CloseComm(comm_);
  }

  bool Start() {
    rdrsim::ReaderSettings settings;
    settings.protocol = index_ == 0 ? rdrsim::Protocol::kAscii : rdrsim::Protocol::kBinary;
    settings.baud = 115200;
    settings.version = "Polyband 1.07";
    sim_ = std::make_unique<rdrsim::Simulator>(settings);
    if (!sim_->Start()) return false;
    rdrsim::CardSettings card;
    card.activated = true;
    if (!sim_->SetCard(card)) return false;
    sim_->SetCardApplication(
        std::make_shared<rdrsim::DesfireCardApplication>(rdrsim::DesfireCard::PersonalisedEv1()));
    // Rate and protocol must match the simulator's settings above: 0 for ascii, 1 for binary.
    ReaderConfig config{115200, static_cast<uint8_t>(index_ == 0 ? 0 : 1), 0, {0, 0}};
    if (RDR_OpenSingle(&comm_, &reader_, sim_->Port().c_str(), 0, 0, &config) != 1) return false;
    RDR_SetCommTimeout(comm_, kTimeoutMs);
    const int32_t transport =
        index_ == 0 ? RDR_DESFIRE_TRANSPORT_NATIVE : RDR_DESFIRE_TRANSPORT_ISO;
    int32_t status = -1;
    session_ = RDR_OpenDESFireSession(reader_, transport, 0, &status);
    return session_ != nullptr && status == RDR_DESFIRE_OK;
  }

  // A failed check is counted and the round goes on, so one fault can bring further wrong counts
  // after it.
  void Run() {
    for (int round = 0; round < kRounds; ++round) {
      // Selecting an application drops the card's authentication, so each round authenticates
      // anew.
      Check(RDR_DFSelectApplication(session_, kDemoAid) == RDR_DESFIRE_OK);
      // Key 1 writes the text and backup files and debits the value file.
      Check(RDR_DFAuthenticate(session_, RDR_DESFIRE_AUTH_AES, 1, RDR_DESFIRE_KEY_AES,
                               rdrsim::kEv1DemoKey1.data(), 16) == RDR_DESFIRE_OK);
      // Worker 0 has seeds 0 to 24, worker 1 has 1000 to 1024. In the same round their patterns
      // differ in every byte, so data from the other card would show.
      const unsigned seed = static_cast<unsigned>(index_ * 1000 + round);
      const std::vector<uint8_t> text = Pattern(32, seed);
      Check(RDR_DFWriteData(session_, rdrsim::kDemoStandardFile, 0, text.data(), 32,
                            RDR_DESFIRE_COMM_FROM_FILE) == RDR_DESFIRE_OK);
      const std::vector<uint8_t> backup = Pattern(24, seed + 7);
      Check(RDR_DFWriteData(session_, rdrsim::kDemoBackupFile, 4, backup.data(), 24,
                            RDR_DESFIRE_COMM_MACED) == RDR_DESFIRE_OK);
      Check(RDR_DFDebit(session_, rdrsim::kDemoValueFile, 1, RDR_DESFIRE_COMM_ENCIPHERED) ==
            RDR_DESFIRE_OK);
      // Backup and value files change only with the commit; without it the reads below would find
      // the old contents.
      Check(RDR_DFCommitTransaction(session_) == RDR_DESFIRE_OK);

      uint8_t read[32] = {};
      int32_t length = sizeof read;
      Check(RDR_DFReadData(session_, rdrsim::kDemoStandardFile, 0, 32, RDR_DESFIRE_COMM_PLAIN, read,
                           &length) == RDR_DESFIRE_OK);
      Check(length == 32 && std::vector<uint8_t>(read, read + 32) == text);
      // The length is the buffer's size going in and the count of bytes coming out, so it is set
      // again before each read.
      length = sizeof read;
      Check(RDR_DFReadData(session_, rdrsim::kDemoBackupFile, 4, 24, RDR_DESFIRE_COMM_MACED, read,
                           &length) == RDR_DESFIRE_OK);
      // The buffer still held the text, which differs from the backup pattern, so a read that
      // delivered nothing fails here.
      Check(length == 24 && std::vector<uint8_t>(read, read + 24) == backup);
      int32_t value = 0;
      Check(RDR_DFGetValue(session_, rdrsim::kDemoValueFile, RDR_DESFIRE_COMM_ENCIPHERED, &value) ==
            RDR_DESFIRE_OK);
      // 99 after the first round, 75 after the last.
      Check(value == 100 - (round + 1));
      ++rounds_;
    }
  }

  int Rounds() const { return rounds_; }

 private:
  void Check(bool right) {
    if (!right) ++wrong_;
  }

  int index_;
  // The test's counter, shared by both workers and therefore atomic.
  std::atomic<long>& wrong_;
  // A plain int: its own thread writes it, and the test reads it only after the join.
  int rounds_ = 0;
  std::unique_ptr<rdrsim::Simulator> sim_;
  RDR_COMM comm_ = nullptr;
  RDR_READER reader_ = nullptr;
  RDR_DESFIRE_SESSION session_ = nullptr;
};

TEST(DesfireSessionThreads, TwoReadersTwoSessionsAtOnce) {
  std::atomic<long> wrong{0};
  SessionWorker first(0, wrong);
  SessionWorker second(1, wrong);
  // Both start before any thread exists, as an ASSERT that returned past a joinable std::thread
  // would end the program.
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  std::thread a([&] { first.Run(); });
  std::thread b([&] { second.Run(); });
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
  // Without the round counts, loops that never ran would pass with nothing wrong.
  EXPECT_EQ(first.Rounds(), kRounds);
  EXPECT_EQ(second.Rounds(), kRounds);
}

}  // namespace
}  // namespace rdrtest
