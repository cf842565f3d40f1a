// The card's ISO 14443-4 block protocol: chaining both ways within the two frame sizes,
// R(ACK) and R(NAK), S(WTX), the answers lost on the way and the card taken away.
#include <memory>

#include "host_exchange.h"
#include "rdrsim/desfire_card_application.h"
#include "sim_host.h"

namespace simtest {
namespace {

using rdrsim::Protocol;

// Answers every command with status 00 and `size` bytes counting up.
class LongAnswer : public rdrsim::CardApplication {
 public:
  explicit LongAnswer(size_t size) : size_(size) {}
  Bytes OnApdu(const Bytes& inf) override {
    commands.push_back(inf);
    Bytes answer(size_ + 1, 0x00);
    for (size_t i = 1; i <= size_; ++i) answer[i] = static_cast<uint8_t>(i);
    return answer;
  }
  std::vector<Bytes> commands;

 private:
  size_t size_;
};

class CardProtocol : public SimHost {
 protected:
  // A card placed activated (reader frame size 256) or activated through RATS with `rats`.
  void Place(const rdrsim::CardSettings& card, size_t answerSize, const char* rats = nullptr) {
    rdrsim::ReaderSettings reader = Reader(Protocol::kBinary);
    reader.version = "Polyband 1.07";
    Start(reader);
    ASSERT_TRUE(sim_->SetCard(card));
    application_ = std::make_shared<LongAnswer>(answerSize);
    sim_->SetCardApplication(application_);
    if (rats == nullptr) return;
    ASSERT_EQ(Exchange("01E352").size(), 3u);
    ASSERT_EQ(Exchange("02039320").size(), 6u);
    ASSERT_EQ(Exchange("070F93708804521CC2"), FromHex("0004"));
    ASSERT_EQ(Exchange("02039520").size(), 6u);
    ASSERT_EQ(Exchange("070F95707A2B3D80EC"), FromHex("0020"));
    ASSERT_EQ(Exchange(std::string("020FE0") + rats).size(), 1 + card.ats.size());
  }
  // A frame for the card (count and option byte added); the reader's answer.
  Bytes Exchange(const std::string& block) {
    if (!host_->Write(Command(Protocol::kBinary, "t", block))) return {};
    return ReadAnswer(*host_, Protocol::kBinary);
  }
  Bytes Card(const std::string& frame) {
    const Bytes bytes = FromHex(frame);
    char header[5];
    std::snprintf(header, sizeof header, "%02X0F", static_cast<unsigned>(bytes.size()));
    return Exchange(header + frame);
  }
  static Bytes Answered(const std::string& hex) { return FromHex("00" + hex); }
  static Bytes Counting(uint8_t pcb, size_t from, size_t to) {
    Bytes block = {0x00, pcb};
    for (size_t i = from; i <= to; ++i) block.push_back(static_cast<uint8_t>(i));
    return block;
  }

  std::shared_ptr<LongAnswer> application_;
};

rdrsim::CardSettings Activated() {
  rdrsim::CardSettings card;
  card.activated = true;
  return card;
}

TEST_F(CardProtocol, ChainsAnAnswerLongerThanTheReadersFrame) {
  // RATS parameter 20: the reader takes frames of 32 bytes, so 29 bytes of INF a block.
  Place(rdrsim::CardSettings{}, 40, "20");
  Bytes first = Counting(0x12, 1, 28);
  first.insert(first.begin() + 2, 0x00);  // the status byte leads the answer
  EXPECT_EQ(Card("0260"), first);
  EXPECT_EQ(Card("A2"), first) << "an ACK of the card's own number: sent again";
  EXPECT_EQ(Card("A3"), Counting(0x03, 29, 40)) << "the next part";
  EXPECT_EQ(Card("A2"), Bytes{'N'}) << "nothing more to chain";
}

TEST_F(CardProtocol, TakesAChainedCommandWithinItsFrameSize) {
  rdrsim::CardSettings card = Activated();
  card.ats = {0x05, 0x70, 0x77, 0x81, 0x02};  // FSCI 0: frames of 16 bytes, CRC included
  Place(card, 1);
  EXPECT_EQ(Card("12000102030405060708090A0B0C"), Answered("A2"));
  EXPECT_EQ(Card("03"
                 "0D0E0F101112131415161718191A1B"),
            Bytes{'N'})
      << "one byte too long";
  EXPECT_EQ(Card("03"
                 "0D0E"),
            Answered("03"
                     "0001"));
  ASSERT_EQ(application_->commands.size(), 1u);
  EXPECT_EQ(application_->commands[0], FromHex("000102030405060708090A0B0C0D0E"));
}

TEST_F(CardProtocol, PresenceCheckAndRetransmission) {
  Place(Activated(), 2);
  EXPECT_EQ(Card("B2"), Answered("A3")) << "a NAK of the reader's number: the card is there";
  EXPECT_EQ(Card("B3"), Bytes{'N'}) << "nothing sent yet to send again";
  EXPECT_EQ(Card("0260"), Answered("02000102"));
  EXPECT_EQ(Card("B3"), Answered("A2")) << "presence check between two commands";
  EXPECT_EQ(Card("B2"), Answered("02000102")) << "the NAK of its own number: the answer again";
  EXPECT_EQ(Card("0360"), Answered("03000102"));
  EXPECT_EQ(application_->commands.size(), 2u);
}

TEST_F(CardProtocol, AsksForWaitingTimeExtensions) {
  rdrsim::CardSettings card = Activated();
  card.waitExtensions = 2;
  Place(card, 1);
  EXPECT_EQ(Card("0260"), Answered("F201"));
  EXPECT_EQ(Card("F202"), Bytes{'N'}) << "a response with another multiplier";
  EXPECT_EQ(Card("F201"), Answered("F201"));
  EXPECT_EQ(Card("F201"), Answered("020001"));
  EXPECT_EQ(Card("F201"), Bytes{'N'}) << "no request pending";
}

TEST_F(CardProtocol, LosesEveryNthBlockItSends) {
  rdrsim::CardSettings card = Activated();
  card.loseEveryAnswer = 2;
  Place(card, 1);
  EXPECT_EQ(Card("0260"), Answered("020001"));
  EXPECT_EQ(Card("0360"), Bytes{'N'}) << "lost on the way";
  EXPECT_EQ(Card("B3"), Answered("030001")) << "the card sent it: a NAK brings it again";
  EXPECT_EQ(application_->commands.size(), 2u);
}

TEST_F(CardProtocol, LeavesTheFieldAtTheGivenBlock) {
  rdrsim::CardSettings card = Activated();
  card.leaveAfterBlocks = 1;
  Place(card, 1);
  EXPECT_EQ(Card("0260"), Answered("020001"));
  EXPECT_EQ(Card("0360"), Bytes{'N'});
  EXPECT_FALSE(sim_->Card().present);
  EXPECT_EQ(Exchange("01E352"), Bytes{'N'}) << "gone for good";
}

TEST_F(CardProtocol, DeselectHaltsTheCard) {
  Place(Activated(), 1);
  EXPECT_EQ(Card("C2"), Answered("C2"));
  EXPECT_EQ(Card("0260"), Bytes{'N'});
  EXPECT_EQ(Exchange("01E352"), Answered("4403"));
}

// The DESFire card behind ISO 7816-4 APDUs, as PC/SC applications wrap its commands.
TEST(WrappedDesfire, AnswersWithDataThen91AndTheStatus) {
  rdrsim::DesfireCardApplication card;
  struct Case {
    const char* apdu;
    const char* answer;  // hex; "*" stands for any data before the status
  } cases[] = {
      {"9060000000", "*91AF"},                           // GetVersion: the first frame
      {"90AF000000", "*91AF"},                           // the second
      {"90AF000000", "*9100"},                           // the third
      {"905A00000301020300", "9100"},                    // select the demo application
      {"905A00000301020300FF", "6700"},                  // Le is not 00
      {"905A00000401020300", "6700"},                    // Lc does not match
      {"905A01000301020300", "6A86"},                    // P1 not 0
      {"905A0000", "6700"},                              // no Le
      {"90BD0000070100000005000000", "48656C6C6F9100"},  // read 5 bytes of file 1
      {"9045000000", "0F029100"},                        // key settings and key count
      {"00A4040007D276000085010100", "6A82"},            // an ISO SELECT
      {"00B0000000", "6D00"},                            // any other ISO command
      {"45", "000F02"},                                  // native commands stay native
  };
  for (const Case& c : cases) {
    const Bytes answer = card.OnApdu(FromHex(c.apdu));
    const std::string expected = c.answer;
    if (expected[0] == '*') {
      ASSERT_GE(answer.size(), 3u) << c.apdu;
      EXPECT_EQ(Bytes(answer.end() - 2, answer.end()), FromHex(expected.substr(1))) << c.apdu;
    } else {
      EXPECT_EQ(answer, FromHex(expected)) << c.apdu;
    }
  }
}

}  // namespace
}  // namespace simtest
