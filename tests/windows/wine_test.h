// Tests against one rdr-sim that scripts/test-wine started for them. The runner says what the
// simulator plays through the environment:
//   RDR_TEST_PORT      the COM port mapped to the simulator's pty ("COM5")
//   RDR_TEST_BAUD      its rate         RDR_TEST_PROTOCOL  ascii or binary
//   RDR_TEST_MODEL     its version text (the model)
// and, for the tests that need them, further RDR_TEST_ variables named where they are read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "exports.h"
#include "support/hex_text.h"

namespace rdrwin {

// The variable's value; "" when it is not set.
std::string Setting(const char* name);
// True when the program runs under Wine rather than Windows.
bool UnderWine();

// Hex text of bytes, two upper-case digits a byte.
using rdrtest::HexOf;
std::string HexOf(const std::string& bytes);

class SimTest : public ::testing::Test {
 protected:
  // Short time-outs keep the failing opens and the silent reads quick.
  static constexpr int32_t kTimeoutMs = 60;

  void SetUp() override;
  void TearDown() override;

  bool Binary() const { return protocol_ == RDR_PROTOCOL_BINARY; }
  // Opens the channel with the simulator's rate and protocol (flags 0).
  RDR_COMM OpenFixed();
  // Opens channel and reader together; fails the test when that does not work.
  void OpenSingle();
  // A reader command (raw or keyword) with hex data in the channel's protocol; the answer as
  // hex text (binary) or as the text itself (ascii).
  std::string Exchange(const char* command, const std::string& hex = "");

  std::string port_;
  int32_t baud_ = 0;
  uint8_t protocol_ = 0;
  std::string model_;
  RDR_COMM comm_ = nullptr;
  RDR_READER reader_ = nullptr;
};

// Writes hex text into `buffer` as the channel's protocol takes data: the text itself
// (ascii) or a count byte and the bytes (binary).
void PackHex(const std::string& hex, bool binary, uint8_t* buffer, size_t capacity);

}  // namespace rdrwin
