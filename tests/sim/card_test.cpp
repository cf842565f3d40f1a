// The card in the reader's field: activation through transfer blocks, halting, the
// application behind the I-blocks, and the reader's own card commands.
#include <memory>

#include "host_exchange.h"
#include "sim_host.h"

namespace simtest {
namespace {

using rdrsim::Protocol;

const char kUid[] = "04521C7A2B3D80";

class Card : public SimHost, public ::testing::WithParamInterface<Protocol> {
 protected:
  void StartReader(const char* version = "Polyband 1.07") {
    rdrsim::ReaderSettings settings = Reader(GetParam());
    settings.version = version;
    settings.continuousMs = 5;
    Start(settings);
  }
  // `expected`: "OK", a letter, or the answer's bytes in hex digits.
  Bytes Answer(const std::string& expected) const {
    const bool ascii = GetParam() == Protocol::kAscii;
    if (expected == "OK") return ascii ? Text("OK") : Bytes{0x00};
    if (expected.size() == 1 || ascii) return Text(expected);
    return FromHex(expected);
  }
  Bytes Exchange(const std::string& text, const std::string& hex = "",
                 const std::string& tail = "") {
    if (!host_->Write(Command(GetParam(), text, hex, tail))) return {};
    return ReadAnswer(*host_, GetParam());
  }

  struct Step {
    const char* block;   // transfer block
    const char* answer;  // the reader's answer
  };
  void Transfer(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      EXPECT_EQ(Exchange("t", step.block), Answer(step.answer)) << step.block;
    }
  }
};

TEST_P(Card, ActivationOfADoubleSizeUid) {
  StartReader();
  Transfer({
      {"01E326", "004403"},            // REQA: ATQA
      {"02039320", "008804521CC2"},    // level 1: CT, three UID bytes, BCC
      {"070F937088045299C2", "N"},     // not this card
      {"070F93708804521CC2", "0004"},  // SAK: the UID goes on
      {"030395307A", "002B3D80EC"},    // level 2, the first byte known
      {"070F95707A2B3D80EC", "0020"},  // SAK: complete, ISO 14443-4
      {"020FE081", "00067577810280"},  // RATS: the ATS
      {"030FD11102", "00D1"},          // PPS with PPS1
      {"020FD101", "00D1"},            // PPS without
  });
}

TEST_P(Card, ActivationOfASingleSizeUid) {
  StartReader("Cobalt 1.2");
  rdrsim::CardSettings card;
  card.uid = {0x11, 0x22, 0x33, 0x44};
  ASSERT_TRUE(sim_->SetCard(card));
  card.uid.push_back(0x55);
  EXPECT_FALSE(sim_->SetCard(card)) << "no five-byte UIDs";
  Transfer({
      {"01E326", "004403"},
      {"02039320", "001122334444"},
      {"070F93701122334444", "0020"},
      {"02039520", "N"},  // no second level
  });
}

TEST_P(Card, HaltedCardAnswersOnlyWakeUp) {
  struct Case {
    const char* halt;
    const char* answer;
  } cases[] = {
      {"020F5000", "00"},            // HLTA: a card never answers it, the reader reports it sent
      {"0002000F0063635000", "00"},  // the fixed halt sequence
      {"010FC2", "00C2"},            // DESELECT
  };
  for (const Case& c : cases) {
    StartReader();
    rdrsim::CardSettings card;
    card.activated = true;
    ASSERT_TRUE(sim_->SetCard(card));
    Transfer({{c.halt, c.answer}, {"01E326", "N"}});
    EXPECT_EQ(Exchange("s"), Answer("N")) << "the reader's select is a REQA";
    Transfer({{"01E352", "004403"}, {"01E326", "004403"}});
  }
}

TEST_P(Card, FramesTheCardDoesNotTakeGoUnanswered) {
  StartReader();
  Transfer({
      {"020FE081", "N"},        // RATS before the card is selected
      {"030F050000", "N"},      // REQB
      {"030F050008", "N"},      // WUPB
      {"050F1D11223344", "N"},  // ATTRIB
      {"050F5011223344", "N"},  // HLTB
      {"010F15", "N"},          // slot marker
      {"000F", "N"},            // nothing for the card
      {"01E326", "004403"},
      {"02039720", "N"},  // level 3 before level 1
      {"02039320", "008804521CC2"},
  });
  // A block that cannot be one: ascii has no count to read, binary a count of three bytes.
  EXPECT_EQ(GetParam() == Protocol::kAscii ? Exchange("t", "zz") : Exchange("t", "030F26"),
            Answer("F"));
  if (GetParam() == Protocol::kBinary) {
    StartReader("Cobalt 1.2");
    EXPECT_EQ(Exchange("t", "0002000F0063635000"), Answer("F")) << "no fixed halt on a Cobalt";
  }
}

class EchoApplication : public rdrsim::CardApplication {
 public:
  Bytes OnApdu(const Bytes& inf) override {
    received.push_back(inf);
    if (inf == Bytes{0xEE}) return {};
    Bytes answer = {0x00};
    answer.insert(answer.end(), inf.rbegin(), inf.rend());
    return answer;
  }
  void Reset() override { ++resets; }

  std::vector<Bytes> received;
  int resets = 0;
};

TEST_P(Card, IBlocksReachTheApplication) {
  StartReader();
  Transfer({{"020F026A", "N"}});  // not activated
  rdrsim::CardSettings card;
  card.activated = true;
  ASSERT_TRUE(sim_->SetCard(card));
  Transfer({{"020F026A", "N"}});  // no application
  auto application = std::make_shared<EchoApplication>();
  sim_->SetCardApplication(application);
  // The card toggles its block number on every I-block it answers.
  Transfer({
      {"030F026A01", "000200016A"},
      {"020F036A", "0003006A"},
      {"020F036A", "0002006A"},
      {"020F02EE", "N"},     // the application keeps quiet
      {"020F0A6A", "N"},     // with a CID
      {"020F126A", "00A3"},  // chaining: acknowledged, the command waits for its end
  });
  EXPECT_EQ(application->received, (std::vector<Bytes>{{0x6A, 0x01}, {0x6A}, {0x6A}, {0xEE}}));
  EXPECT_EQ(application->resets, 0);
  Transfer({{"01E352", "004403"}});
  ASSERT_TRUE(host_->Write(Command(GetParam(), "s")));
  ASSERT_FALSE(ReadAnswer(*host_, GetParam()).empty());
  Transfer({{"020FE081", "00067577810280"}, {"020F026A", "0002006A"}});
  EXPECT_EQ(application->resets, 1) << "RATS starts a new session";
}

TEST_P(Card, ReaderCommandsOnTheCard) {
  StartReader();
  struct Case {
    const char* text;
    const char* hex;
    const char* answer;
    const char* tail = "";
  } cases[] = {
      {"s", "", kUid},
      {"h", "", kUid},
      {"m", "", kUid, "\r"},
      {"m", kUid, kUid, "\r"},
      {"m", "04521C7A2B3D81", "N", "\r"},
      {"l", "01FFFFFFFFFFFF", "OK"},
      {"wb", "05000102030405060708090A0B0C0D0E0F", "OK"},
      {"rb", "05", "000102030405060708090A0B0C0D0E0F"},
      {"rb", "40", "F"},  // 64 blocks
      {"wv", "06000000FF", "OK"},
      {"+", "0600000001", "OK"},
      {"rv", "06", "00000100"},
      {"-", "0600000101", "OK"},
      {"rv", "06", "FFFFFFFF"},
      {"=", "0607", "OK"},
      {"rv", "07", "FFFFFFFF"},
      {"=", "0740", "F"},
      {"k", "07", "OK"},
      {"poff", "", "OK"},
      {"s", "", "N"},
      {"rb", "05", "N"},
      {"pon", "", "OK"},
      {"rb", "05", "000102030405060708090A0B0C0D0E0F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exchange(c.text, c.hex, c.tail), Answer(c.answer)) << c.text << c.hex;
  }
  const Bytes memory = sim_->Card().memory;
  EXPECT_EQ(Bytes(memory.begin() + 5 * 16, memory.begin() + 6 * 16),
            FromHex("000102030405060708090A0B0C0D0E0F"));
  if (GetParam() == Protocol::kAscii) {
    EXPECT_EQ(Exchange("rb", "zz"), Answer("F")) << "not hex";
  } else {
    EXPECT_EQ(Exchange("rb", "0506"), Answer("F")) << "one byte too many";
  }
}

TEST_P(Card, NoCardNoAnswer) {
  StartReader();
  rdrsim::CardSettings card;
  card.present = false;
  ASSERT_TRUE(sim_->SetCard(card));
  EXPECT_EQ(Exchange("s"), Answer("N"));
  EXPECT_EQ(Exchange("t", "01E352"), Answer("N"));
  EXPECT_EQ(Exchange("rb", "01"), Answer("N"));
}

TEST_P(Card, ContinuousReadStreamsTheUidUntilStopped) {
  StartReader("Tav 1.5b 02");
  ASSERT_TRUE(host_->Write(Command(GetParam(), "c")));
  const Bytes uid = Answer(kUid);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadAnswer(*host_, GetParam()), uid);
  // Ascii stops at "." (and says "?"); binary at the reset.
  if (GetParam() == Protocol::kAscii) {
    ASSERT_TRUE(host_->Write(Command(GetParam(), ".")));
    host_->ReadUntil(Text("?\r\n"));
  } else {
    ASSERT_TRUE(host_->Write(Command(GetParam(), "x")));
    ASSERT_TRUE(sim_->WaitForCommands(2, kAnswerMs));
    host_->ReadFor();  // lines already on their way
  }
  EXPECT_TRUE(host_->ReadFor().empty());
}

INSTANTIATE_TEST_SUITE_P(Protocols, Card, ::testing::Values(Protocol::kAscii, Protocol::kBinary),
                         [](const ::testing::TestParamInfo<Protocol>& info) {
                           return info.param == Protocol::kAscii ? "Ascii" : "Binary";
                         });

}  // namespace
}  // namespace simtest
