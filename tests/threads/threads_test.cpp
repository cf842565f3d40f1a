// Many readers in one process: 16 threads, each with its own simulated reader, channel and
// reader object, mixing command exchanges and continuous reads for a bounded time. Every
// answer must be the one its own reader gave. Run under ThreadSanitizer by scripts/test-tsan.
// RDR_THREADS_SECONDS sets the length (default 20). RDR_DESFire keeps process-wide state, so
// one thread alone runs DESFire sessions among the others (a session of each thread's own is
// a later step).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rdr/rdr.h"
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

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

struct Tally {
  std::atomic<long> exchanges{0};
  std::atomic<long> lines{0};
  std::atomic<long> desfire{0};
  std::atomic<long> wrong{0};
};

// One thread's reader: its own simulator, channel and reader object.
class Worker {
 public:
  Worker(int index, Tally& tally) : index_(index), tally_(tally) {}

  bool Start() {
    rdrsim::ReaderSettings settings;
    settings.protocol = Binary() ? Protocol::kBinary : Protocol::kAscii;
    settings.baud = 115200;
    // Tav readers pass no transfer blocks to a card: the DESFire thread has a Polyband.
    settings.version = index_ == kDesfireWorker ? "Polyband 1.07" : "Tav 1.5b 02";
    sim_ = std::make_unique<rdrsim::Simulator>(settings);
    if (!sim_->Start()) return false;
    if (index_ == kDesfireWorker) {
      rdrsim::CardSettings card;
      card.activated = true;
      if (!sim_->SetCard(card)) return false;
      sim_->SetCardApplication(std::make_shared<rdrsim::DesfireCardApplication>());
    }
    tag_ = "T" + std::to_string(index_);
    sim_->Script(Text("q"), Binary() ? Text("OK-" + tag_) : Text("OK-" + tag_ + "\r\n"));
    ReaderConfig config{115200, static_cast<uint8_t>(Binary() ? 1 : 0), 0, {0, 0}};
    if (RDR_OpenSingle(&comm_, &reader_, sim_->Port().c_str(), RDR_COMM_FIXED, RDR_TYPE_NONE,
                       &config) != 1)
      return false;
    RDR_SetCommTimeout(comm_, kTimeoutMs);
    return true;
  }

  void Run(Clock::time_point until) {
    for (long round = 0; Clock::now() < until; ++round) {
      if (round % 8 == 7) {
        ContinuousRead();
      } else if (round % 8 == 3 && index_ == kDesfireWorker) {
        DesfireSession();
      } else {
        Exchange();
      }
    }
  }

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
    Bytes auth = {1};
    auth.insert(auth.end(), rdrsim::kDemoKey1.begin(), rdrsim::kDemoKey1.end());
    const Bytes ok = {0x00};
    const Bytes hello = {0x00, 'H', 'e', 'l', 'l', 'o'};
    const bool right = Desfire(RDR_DF_SELECT_APPLICATION, {0x01, 0x02, 0x03}) == ok &&
                       Desfire(RDR_DF_AUTHENTICATE, auth) == ok &&
                       Desfire(RDR_DF_SET_CURRENT_FILE, {0x01, 0x00, 0x00, 0xE1}) == ok &&
                       Desfire(RDR_DF_READ_DATA, {0, 0, 0, 5, 0, 0}) == hello;
    ++tally_.desfire;
    if (!right) {
      ++tally_.wrong;
      ADD_FAILURE() << tag_ << " DESFire session";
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
  for (int i = 0; i < kThreads; ++i) {
    workers.push_back(std::make_unique<Worker>(i, tally));
    ASSERT_TRUE(workers.back()->Start()) << "reader " << i;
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
  std::printf(
      "threads: %d readers, %ld s, %ld exchanges, %ld continuous lines, %ld DESFire sessions, "
      "%ld wrong\n",
      kThreads, seconds, tally.exchanges.load(), tally.lines.load(), tally.desfire.load(),
      tally.wrong.load());
}

}  // namespace
}  // namespace rdrtest
