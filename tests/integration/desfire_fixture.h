// DESFire sessions with host cryptography against the simulated card, in both wire protocols.
// Inputs are written as hexadecimal text and results read back as text, so one table of cases
// serves ascii and binary alike.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "rdrsim/desfire_card.h"
#include "rdrsim/desfire_card_application.h"
#include "sim_fixture.h"
#include "support/hex_text.h"

namespace rdrtest {

inline std::string HexOf(std::string_view bytes) {
  return HexOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline std::string HexOf(const rdrsim::DesfireKey& key) {
  return HexOf(key.data(), key.size());
}

// One byte, or a three-byte field low byte first, as the card's parameters travel.
inline std::string Hex1(unsigned value) {
  const uint8_t byte = static_cast<uint8_t>(value);
  return HexOf(&byte, 1);
}
inline std::string Le3(unsigned value) {
  const uint8_t bytes[3] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16)};
  return HexOf(bytes, 3);
}

// `count` bytes of a pattern that differs from byte to byte and from `seed` to `seed`.
inline std::string Pattern(size_t count, unsigned seed) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += Hex1((seed * 31 + i * 7) & 0xFF);
  return text;
}

using DesfireApp = rdrsim::DesfireCardApplication;

// The card behind it, but the next answer that carries data, once armed, arrives with a data
// byte flipped inside a well-formed frame: what a MAC or CRC check must catch.
class CorruptingCard : public rdrsim::CardApplication {
 public:
  explicit CorruptingCard(std::shared_ptr<DesfireApp> card) : card_(std::move(card)) {}
  rdrsim::Bytes OnApdu(const rdrsim::Bytes& inf) override {
    rdrsim::Bytes answer = card_->OnApdu(inf);
    if (answer.size() > 1 && armed_.exchange(false)) answer[1] ^= 0x01;
    return answer;
  }
  void Reset() override { card_->Reset(); }
  void Arm() { armed_ = true; }
  void Disarm() { armed_ = false; }

 private:
  std::shared_ptr<DesfireApp> card_;
  std::atomic<bool> armed_{false};
};

inline constexpr uint32_t kDesfireBaud = 115200;
// Room for the simulated card's answers, also under the sanitizers; a lost answer still ends
// a test quickly.
inline constexpr int32_t kDesfireTimeoutMs = 150;
inline constexpr char kDemoAidHex[] = "010203";
inline constexpr char kPiccAidHex[] = "000000";
// PICC master key of the personalised card: single DES, all zeros.
inline constexpr rdrsim::DesfireKey kPiccKey = {};

// The session machinery for a protocol the test chooses; DesfireTest takes it from the test's
// parameter.
class DesfireRig : public SimTest {
 protected:
  void StartDesfire(rdrsim::Protocol protocol) {
    protocol_ = protocol;
    StartReader(Reader(protocol, kDesfireBaud));
    rdrsim::CardSettings card;
    card.activated = true;
    ASSERT_TRUE(sim_->SetCard(card));
    app_ = std::make_shared<DesfireApp>();
    sim_->SetCardApplication(app_);
    OpenReader(kDesfireTimeoutMs);
  }
  // The channel and the reader to the running simulator, waiting `timeoutMs` for each answer.
  void OpenReader(int32_t timeoutMs) {
    ReaderConfig config{
        static_cast<int32_t>(kDesfireBaud), Binary() ? uint8_t{1} : uint8_t{0}, 0, {0, 0}};
    ASSERT_EQ(RDR_OpenSingle(&comm_, &reader_, Port(), RDR_COMM_FIXED, RDR_TYPE_NONE, &config), 1);
    RDR_SetCommTimeout(comm_, timeoutMs);
    ASSERT_EQ(Run(RDR_DF_RESET_BLOCK_NUMBER), "00");
  }
  // After a hang-up the port is gone: a new one, and a new channel and reader on it.
  void Reopen(int32_t timeoutMs) {
    RDR_CloseReader(reader_);
    reader_ = nullptr;
    RDR_CloseComm(comm_);
    comm_ = nullptr;
    sim_->Stop();
    ASSERT_TRUE(sim_->Start());
    OpenReader(timeoutMs);
  }
  void TearDown() override {
    if (reader_ != nullptr) RDR_CloseReader(reader_);
    reader_ = nullptr;
    SimTest::TearDown();
  }

  bool Binary() const { return protocol_ == rdrsim::Protocol::kBinary; }

  // Runs one operation with `hex` as its input. The result as text: "00" and the data in hex,
  // "D" or "S" and the rest in hex, or a result letter alone.
  std::string Run(int32_t op, const std::string& hex = "") {
    uint8_t in[1100] = {};
    uint8_t out[1100] = {};
    if (Binary()) {
      in[0] = static_cast<uint8_t>(hex.size() / 2);
      for (size_t i = 0; i < hex.size() / 2; ++i) {
        in[1 + i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
      }
    } else {
      hex.copy(reinterpret_cast<char*>(in), sizeof in - 1);
    }
    RDR_DESFire(reader_, op, in, out);
    if (!Binary()) return std::string(reinterpret_cast<char*>(out));
    const size_t count = out[0];
    if (count == 0) return "";
    if (out[1] == 0x00) return "00" + HexOf(out + 2, count - 1);
    if (count == 1) return std::string(1, static_cast<char>(out[1]));
    if (out[1] == 'D' || out[1] == 'S') {
      return static_cast<char>(out[1]) + HexOf(out + 2, count - 1);
    }
    return "raw " + HexOf(out + 1, count);
  }

  // Selects the demo application and authenticates with a host key.
  std::string Authenticate(unsigned keyNo, const rdrsim::DesfireKey& key,
                           const char* aid = kDemoAidHex) {
    const std::string selected = Run(RDR_DF_SELECT_APPLICATION, aid);
    if (selected != "00") return "select " + selected;
    return Run(RDR_DF_AUTHENTICATE, Hex1(keyNo) + HexOf(key));
  }

  // Card frames the reader received since the last call.
  size_t FramesSent() {
    const size_t frames = sim_->Commands().size();
    sim_->ClearReceived();
    return frames;
  }

  RDR_READER reader_ = nullptr;
  std::shared_ptr<DesfireApp> app_;
  rdrsim::Protocol protocol_ = rdrsim::Protocol::kBinary;
};

class DesfireTest : public DesfireRig, public ::testing::WithParamInterface<rdrsim::Protocol> {
 protected:
  void SetUp() override { StartDesfire(GetParam()); }
};

inline std::string ProtocolName(const ::testing::TestParamInfo<rdrsim::Protocol>& info) {
  return info.param == rdrsim::Protocol::kAscii ? "Ascii" : "Binary";
}

}  // namespace rdrtest
