// Integration tests: the library's exports against the simulated reader over a real
// pseudo-terminal, exactly as a host would use them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "rdr/rdr.h"
#include "rdrsim/sim.h"

namespace rdrsim {
// Test names show the protocol rather than its bytes.
inline void PrintTo(Protocol protocol, std::ostream* os) {
  *os << (protocol == Protocol::kBinary ? "binary" : "ascii");
}
}  // namespace rdrsim

namespace rdrtest {

// Short response time-outs keep probing fast; they apply to channels opened afterwards.
inline constexpr int32_t kTestTimeoutMs = 40;

class SimTest : public ::testing::Test {
 protected:
  void StartReader(const rdrsim::ReaderSettings& settings) {
    sim_ = std::make_unique<rdrsim::Simulator>(settings);
    ASSERT_TRUE(sim_->Start());
    RDR_SetCommTimeout(nullptr, kTestTimeoutMs);
  }
  void TearDown() override {
    if (comm_ != nullptr) RDR_CloseComm(comm_);
    RDR_SetCommTimeout(nullptr, 300);
  }
  // The simulator's pty, or the network port in front of it when a test has set one.
  const char* Port() const { return portName_.empty() ? sim_->Port().c_str() : portName_.c_str(); }
  RDR_COMM OpenFixed(int32_t baud, uint8_t protocol, int32_t flags = 0) {
    ReaderConfig config{baud, protocol, 0, {0, 0}};
    return RDR_OpenComm(Port(), flags, &config);
  }

  std::unique_ptr<rdrsim::Simulator> sim_;
  RDR_COMM comm_ = nullptr;
  std::string portName_;
};

// A simulated reader of `version` and a reader object on a fixed-settings channel to it.
class ReaderTest : public SimTest {
 protected:
  void Open(rdrsim::Protocol protocol, const std::string& version = "Tav 1.5b 02",
            uint32_t baud = 115200);
  void TearDown() override {
    if (reader_ != nullptr) RDR_CloseReader(reader_);
    reader_ = nullptr;
    SimTest::TearDown();
  }

  RDR_READER reader_ = nullptr;
};

inline rdrsim::ReaderSettings Reader(rdrsim::Protocol protocol, uint32_t baud,
                                     bool flagByte = false) {
  rdrsim::ReaderSettings settings;
  settings.protocol = protocol;
  settings.baud = baud;
  settings.flagByte = flagByte;
  return settings;
}

inline void ReaderTest::Open(rdrsim::Protocol protocol, const std::string& version, uint32_t baud) {
  rdrsim::ReaderSettings settings = Reader(protocol, baud);
  settings.version = version;
  StartReader(settings);
  comm_ = OpenFixed(static_cast<int32_t>(baud), protocol == rdrsim::Protocol::kBinary ? 1 : 0);
  ASSERT_NE(comm_, nullptr);
  reader_ = RDR_OpenReader(comm_, 1, RDR_TYPE_NONE);
  ASSERT_NE(reader_, nullptr);
  sim_->ClearReceived();
}

}  // namespace rdrtest
