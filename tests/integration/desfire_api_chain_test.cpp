// DESFire sessions behind a Cobalt in the binary protocol, whose RATS asks the card for frames
// of 32 bytes: a card frame's answer longer than that comes chained over several ISO 14443-4
// I-blocks, each acknowledged with an R(ACK) for the next, and the session joins them.
#include <algorithm>
#include <cstring>
#include <string>

#include "desfire_api_fixture.h"

namespace rdrtest {
namespace {

constexpr uint32_t kAid = 0x000042;
constexpr uint32_t kFileSize = 256;
constexpr uint8_t kModes[] = {RDR_DESFIRE_COMM_PLAIN, RDR_DESFIRE_COMM_MACED,
                              RDR_DESFIRE_COMM_ENCIPHERED};

// R(ACK) as the transfer block carries it: one byte after the option, PCB A2 or A3.
bool SentAck(const rdrsim::Bytes& sent) {
  for (uint8_t pcb : {uint8_t{0xA2}, uint8_t{0xA3}}) {
    const uint8_t ack[] = {0x01, 0x0F, pcb};
    if (std::search(sent.begin(), sent.end(), std::begin(ack), std::end(ack)) != sent.end()) {
      return true;
    }
  }
  return false;
}

class ChainedAnswers : public SessionRig, public ::testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    wire_ = {rdrsim::Protocol::kBinary, GetParam()};
    protocol_ = wire_.protocol;
    rdrsim::ReaderSettings settings = Reader(protocol_, kDesfireBaud);
    settings.version = "Cobalt 1.2";
    StartReader(settings);
    // In the field, not activated: the session's RATS sets the card's frames.
    ASSERT_TRUE(sim_->SetCard(rdrsim::CardSettings{}));
    app_ = std::make_shared<DesfireApp>();
    sim_->SetCardApplication(app_);
    OpenReader(kDesfireTimeoutMs);
    OpenSession(RDR_DESFIRE_ACTIVATE);
  }

  // An application of a 2K3DES key, authenticated, with a standard file of 256 bytes in each
  // communication mode (file number = index into kModes).
  void Personalise() {
    ASSERT_EQ(Select(0), RDR_DESFIRE_OK);
    ASSERT_EQ(Authenticate(RDR_DESFIRE_AUTH_LEGACY, 0, RDR_DESFIRE_KEY_DES, kPiccKey.data(), 8),
              RDR_DESFIRE_OK);
    ASSERT_EQ(RDR_DFCreateApplication(session_, kAid, 0x0F, 1, RDR_DESFIRE_KEY_2K3DES,
                                      RDR_DESFIRE_NO_ISO_ID, nullptr, 0),
              RDR_DESFIRE_OK);
    ASSERT_EQ(Select(kAid), RDR_DESFIRE_OK);
    const uint8_t key[16] = {};
    ASSERT_EQ(Authenticate(RDR_DESFIRE_AUTH_LEGACY, 0, RDR_DESFIRE_KEY_2K3DES, key, 16),
              RDR_DESFIRE_OK);
    for (uint8_t fileNo = 0; fileNo < 3; ++fileNo) {
      ASSERT_EQ(RDR_DFCreateStdDataFile(session_, fileNo, RDR_DESFIRE_NO_ISO_ID, kModes[fileNo],
                                        0x0000, kFileSize),
                RDR_DESFIRE_OK);
    }
  }
};

TEST_P(ChainedAnswers, DataInEveryModeComesBackWhole) {
  ASSERT_NO_FATAL_FAILURE(Personalise());
  for (uint8_t fileNo = 0; fileNo < 3; ++fileNo) {
    for (size_t length : {8u, 16u, 32u, 100u, 230u}) {
      const ByteVector data = PatternBytes(length, static_cast<unsigned>(length + fileNo));
      ASSERT_EQ(Write(fileNo, 3, data, kModes[fileNo]), RDR_DESFIRE_OK)
          << int{fileNo} << " " << length;
      ByteVector read;
      ASSERT_EQ(Read(fileNo, 3, static_cast<uint32_t>(length), kModes[fileNo], &read),
                RDR_DESFIRE_OK)
          << int{fileNo} << " " << length;
      EXPECT_EQ(read, data) << int{fileNo} << " " << length;
    }
  }
  EXPECT_TRUE(RDR_DFIsAuthenticated(session_));
}

TEST_P(ChainedAnswers, OnlyAnswersLongerThanAFrameAreAcknowledged) {
  ASSERT_NO_FATAL_FAILURE(Personalise());
  ByteVector read;
  sim_->ClearReceived();
  ASSERT_EQ(Read(0, 0, 8, RDR_DESFIRE_COMM_PLAIN, &read), RDR_DESFIRE_OK);
  EXPECT_FALSE(SentAck(sim_->Received()));
  sim_->ClearReceived();
  ASSERT_EQ(Read(0, 0, 100, RDR_DESFIRE_COMM_PLAIN, &read), RDR_DESFIRE_OK);
  EXPECT_TRUE(SentAck(sim_->Received()));
  EXPECT_EQ(read.size(), 100u);
}

TEST_P(ChainedAnswers, GetVersion) {
  uint8_t version[28];
  int32_t length = sizeof version;
  ASSERT_EQ(RDR_DFGetVersion(session_, version, &length), RDR_DESFIRE_OK);
  EXPECT_EQ(length, 28);
  EXPECT_EQ(HexOf(version + 14, 7), HexOf(app_->card.Uid().data(), 7));
}

TEST_P(ChainedAnswers, AChainCutShortFailsAndEndsTheAuthentication) {
  RDR_CloseDESFireSession(session_);
  session_ = nullptr;
  // Every sixth block the card sends is lost: five carry the select and the authentication,
  // then the backup file's MACed 32 bytes come in two blocks, and the second never comes (the
  // reader tells that no card answered its R(ACK)).
  rdrsim::CardSettings card;
  card.loseEveryAnswer = 6;
  ASSERT_TRUE(sim_->SetCard(card));
  OpenSession(RDR_DESFIRE_ACTIVATE);
  ASSERT_EQ(LegacyDemo(0), RDR_DESFIRE_OK);
  uint8_t buffer[RDR_DESFIRE_MAX_DATA];
  std::memset(buffer, 0x5A, sizeof buffer);
  int32_t length = sizeof buffer;
  sim_->ClearReceived();
  EXPECT_EQ(RDR_DFReadData(session_, rdrsim::kDemoBackupFile, 0, 0, RDR_DESFIRE_COMM_FROM_FILE,
                           buffer, &length),
            RDR_DESFIRE_READER_FAILURE);
  EXPECT_TRUE(
      std::all_of(std::begin(buffer), std::end(buffer), [](uint8_t byte) { return byte == 0x5A; }));
  EXPECT_TRUE(SentAck(sim_->Received())) << "cut inside the chain";
  EXPECT_FALSE(RDR_DFIsAuthenticated(session_));
  // The session goes on with the card: a plain read in one block.
  ByteVector data;
  ASSERT_EQ(Read(rdrsim::kDemoStandardFile, 0, 5, RDR_DESFIRE_COMM_PLAIN, &data), RDR_DESFIRE_OK);
  EXPECT_EQ(std::string(data.begin(), data.end()), "Hello");
}

std::string TransportName(const ::testing::TestParamInfo<int32_t>& info) {
  return info.param == RDR_DESFIRE_TRANSPORT_ISO ? "Iso" : "Native";
}

INSTANTIATE_TEST_SUITE_P(CobaltBinary, ChainedAnswers,
                         ::testing::Values(RDR_DESFIRE_TRANSPORT_NATIVE, RDR_DESFIRE_TRANSPORT_ISO),
                         TransportName);

}  // namespace
}  // namespace rdrtest
