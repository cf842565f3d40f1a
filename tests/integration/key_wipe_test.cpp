// Session keys leave the library's memory when their session ends: after a failed
// authentication, a select, and the close of the reader or its channel. The session key is
// rebuilt here from what the host sent and the card's key, with the library's own DES.
#include <string>

#include "desfire_fixture.h"
#include "memory_scan.h"

namespace rdrtest {
namespace {

using Block = std::array<uint8_t, 8>;

Block Encipher(const rdrsim::DesfireKey& key, const uint8_t* in) {
  Block out{};
  RDR_DESEncrypt(RDR_DES_TRIPLE | RDR_DES_ECB, key.data(), in, 8,
                 out.data());  // two-key Triple DES, one block
  return out;
}

uint8_t Nibble(char c) {
  return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

class KeyWipe : public DesfireRig {
 protected:
  void SetUp() override { StartDesfire(rdrsim::Protocol::kAscii); }

  // The session key of the last authentication under `key`, from the host's second frame
  // (ascii "t120Fpp" "AF" and 16 bytes): the host sends Y1 = D(RndA), Y2 = D(RndB' ^ Y1).
  std::array<uint8_t, 16> SessionKeyFromTheWire(const rdrsim::DesfireKey& key) {
    std::array<uint8_t, 16> session{};
    for (const rdrsim::Bytes& command : sim_->Commands()) {
      const std::string text(command.begin(), command.end());
      if (text.rfind("t120F", 0) != 0 || text.substr(7, 2) != "AF" || text.size() < 41) continue;
      uint8_t y[16];
      for (size_t i = 0; i < 16; ++i) {
        y[i] = static_cast<uint8_t>(Nibble(text[9 + 2 * i]) << 4 | Nibble(text[10 + 2 * i]));
      }
      const Block rndA = Encipher(key, y);
      Block rotatedB = Encipher(key, y + 8);
      for (size_t i = 0; i < 8; ++i) rotatedB[i] ^= y[i];
      Block rndB{};
      for (size_t i = 0; i < 8; ++i) rndB[i] = rotatedB[(i + 7) % 8];
      for (size_t i = 0; i < 4; ++i) {
        session[i] = rndA[i];
        session[4 + i] = rndB[i];
        session[8 + i] = rndA[4 + i];
        session[12 + i] = rndB[4 + i];
      }
    }
    return session;
  }
  bool Held(const std::array<uint8_t, 16>& key) { return InLibraryMemory(key.data(), key.size()); }
};

TEST_F(KeyWipe, SessionKeyGoesWithTheSessionAndWithTheReader) {
  sim_->ClearReceived();
  ASSERT_EQ(Authenticate(0, rdrsim::kDemoKey0), "00");
  const std::array<uint8_t, 16> session = SessionKeyFromTheWire(rdrsim::kDemoKey0);
  ASSERT_TRUE(Held(session)) << "the scan finds the key while the session runs";
  ASSERT_EQ(Run(RDR_DF_SELECT_APPLICATION, kDemoAidHex), "00");
  EXPECT_FALSE(Held(session)) << "a select ends the session";

  sim_->ClearReceived();
  ASSERT_EQ(Authenticate(0, rdrsim::kDemoKey0), "00");
  const std::array<uint8_t, 16> second = SessionKeyFromTheWire(rdrsim::kDemoKey0);
  ASSERT_TRUE(Held(second));
  RDR_CloseReader(reader_);
  reader_ = nullptr;
  EXPECT_FALSE(Held(second)) << "closing the reader ends it";
}

TEST_F(KeyWipe, AFailedAuthenticationLeavesNoSessionKey) {
  rdrsim::DesfireKey wrong = rdrsim::kDemoKey0;
  wrong[3] ^= 0x40;
  sim_->ClearReceived();
  ASSERT_EQ(Authenticate(0, wrong), "DAE");
  EXPECT_FALSE(Held(SessionKeyFromTheWire(wrong)));
}

TEST_F(KeyWipe, ClosingTheChannelEndsTheSessionToo) {
  sim_->ClearReceived();
  ASSERT_EQ(Authenticate(0, rdrsim::kDemoKey0), "00");
  const std::array<uint8_t, 16> session = SessionKeyFromTheWire(rdrsim::kDemoKey0);
  ASSERT_TRUE(Held(session));
  RDR_CloseComm(comm_);
  comm_ = nullptr;
  EXPECT_FALSE(Held(session));
}

// The session's state is the process's, but it belongs to the line it runs on: another reader
// and channel opened and closed beside it (a second simulator) leave it alone.
TEST_F(KeyWipe, ClosingAnotherReaderLeavesTheSessionAlone) {
  rdrsim::Simulator other(Reader(rdrsim::Protocol::kAscii, kDesfireBaud));
  ASSERT_TRUE(other.Start());
  sim_->ClearReceived();
  ASSERT_EQ(Authenticate(0, rdrsim::kDemoKey0), "00");
  const std::array<uint8_t, 16> session = SessionKeyFromTheWire(rdrsim::kDemoKey0);
  ASSERT_TRUE(Held(session));

  ReaderConfig config{static_cast<int32_t>(kDesfireBaud), RDR_PROTOCOL_ASCII, 0, {0, 0}};
  RDR_COMM comm = nullptr;
  RDR_READER reader = nullptr;
  ASSERT_EQ(
      RDR_OpenSingle(&comm, &reader, other.Port().c_str(), RDR_COMM_FIXED, RDR_TYPE_NONE, &config),
      1);
  RDR_CloseReader(reader);
  RDR_CloseComm(comm);
  EXPECT_TRUE(Held(session)) << "another reader's close is not this session's end";
  EXPECT_EQ(Run(RDR_DF_GET_KEY_SETTINGS).substr(0, 2), "00") << "the session runs on";

  RDR_CloseComm(comm_);
  comm_ = nullptr;
  EXPECT_FALSE(Held(session)) << "its own channel's close ends it";
}

}  // namespace
}  // namespace rdrtest
