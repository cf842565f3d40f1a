// The reader's half of the block protocol against scripted card answers: each step is the
// block the driver must send and what comes back for it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "iso_dep.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rdrpcsc::ExchangeResult;
using rdrpcsc::FrameStatus;

// Takes two digits at a time, so "9100" gives 0x91, 0x00. A single digit left at the end is
// dropped, and empty text gives no bytes.
Bytes Hex(const std::string& text) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

struct Step {
  std::string sent;    // hex: the block the driver must send
  std::string answer;  // hex: the card's block; "-" no answer, "!" the reader is gone
};

// Plays the steps in order and compares every block the driver sends with the one expected at that
// point. Too many blocks fail inside Exchange, too few show up in Done(), so a test that checks
// Done() pins the exact number of exchanges.
class ScriptedCard : public rdrpcsc::FrameLink {
 public:
  explicit ScriptedCard(std::vector<Step> steps) : steps_(std::move(steps)) {}
  FrameStatus Exchange(const uint8_t* frame, size_t size, uint8_t* answer, size_t* answerSize,
                       int32_t timeoutMs) override {
    *answerSize = 0;
    timeouts.push_back(timeoutMs);
    if (next_ >= steps_.size()) {
      // Past the end of the script the card reports a lost reader, an answer the driver does not
      // retry, so a wrong exchange ends here instead of looping.
      ADD_FAILURE() << "unexpected block " << size;
      return FrameStatus::kReaderGone;
    }
    const Step& step = steps_[next_++];
    EXPECT_EQ(Bytes(frame, frame + size), Hex(step.sent)) << "step " << next_;
    if (step.answer == "-") return FrameStatus::kNoAnswer;
    if (step.answer == "!") return FrameStatus::kReaderGone;
    const Bytes bytes = Hex(step.answer);
    // The answer is copied with no capacity check: a scripted block has to fit the buffer the
    // driver passes in.
    std::memcpy(answer, bytes.data(), bytes.size());
    *answerSize = bytes.size();
    return FrameStatus::kAnswer;
  }
  bool Done() const { return next_ == steps_.size(); }
  std::vector<int32_t> timeouts;

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
};

struct Outcome {
  ExchangeResult result;
  Bytes response;
};

// Capacity is only what the driver is told. The local buffer always holds kMaxResponse bytes, so a
// test may pass less but not more. The last argument, 100, is the base waiting time in
// milliseconds.
Outcome Transceive(rdrpcsc::IsoDep& dep, ScriptedCard& card, const std::string& apdu,
                   size_t capacity = rdrpcsc::kMaxResponse) {
  const Bytes command = Hex(apdu);
  uint8_t response[rdrpcsc::kMaxResponse];
  size_t size = 0;
  const ExchangeResult result =
      dep.Transceive(card, command.data(), command.size(), response, capacity, &size, 100);
  return {result, Bytes(response, response + size)};
}

// The frame size counts the block's control byte and two CRC bytes, which never appear in the
// scripts. 64 therefore leaves 61 bytes for data.
rdrpcsc::IsoDep Started(size_t frameSize = 64) {
  rdrpcsc::IsoDep dep;
  dep.Start(frameSize);
  return dep;
}

// I-blocks carry their number in the lowest bit of the control byte: 02, then 03, then 02 again.
// The number flips after each completed exchange, and the card's answer has to carry the same one.
TEST(IsoDep, BlockNumbersAlternate) {
  rdrpcsc::IsoDep dep = Started();
  ScriptedCard card({{"029060000000",
                      "0204010101001805"
                      "91AF"},
                     {"0390AF000000",
                      "0304010101041805"
                      "91AF"},
                     {"0290AF000000", "029100"}});
  EXPECT_EQ(Transceive(dep, card, "9060000000").response, Hex("04010101001805"
                                                              "91AF"));
  EXPECT_EQ(Transceive(dep, card, "90AF000000").response, Hex("04010101041805"
                                                              "91AF"));
  EXPECT_EQ(Transceive(dep, card, "90AF000000").result, ExchangeResult::kOk);
  EXPECT_TRUE(card.Done());
}

TEST(IsoDep, ChainsACommandToTheCardsFrameSize) {
  rdrpcsc::IsoDep dep = Started(16);  // 13 bytes of INF a block
  const std::string apdu =
      "90AF000010"
      "00112233445566778899AABBCCDDEEFF"
      "00";  // 22 bytes
  // 0x12 is I-block 0 with the chaining bit 0x10 set. It carries 13 bytes, and the card's A2
  // acknowledges number 0. The remaining 9 bytes go in block 1 without the chaining bit, which
  // lets the card answer.
  ScriptedCard card({{"12"
                      "90AF0000100011223344556677",
                      "A2"},
                     {"03"
                      "8899AABBCCDDEEFF00",
                      "03"
                      "0102"
                      "9100"}});
  const Outcome run = Transceive(dep, card, apdu);
  EXPECT_EQ(run.result, ExchangeResult::kOk);
  EXPECT_EQ(run.response, Hex("01029100"));
  EXPECT_TRUE(card.Done());
}

TEST(IsoDep, CollectsAChainedAnswer) {
  rdrpcsc::IsoDep dep = Started();
  // The card's 12 says more follows. The driver acknowledges with the next number, A3, and the
  // card continues in block 03. The parts are joined without their control bytes: 5 + 7 = 12
  // bytes.
  ScriptedCard card({{"0290BD00000701000000200000",
                      "12"
                      "48656C6C6F"},
                     {"A3",
                      "03"
                      "2066726F6D"
                      "9100"}});
  const Outcome run = Transceive(dep, card, "90BD00000701000000200000");
  EXPECT_EQ(run.result, ExchangeResult::kOk);
  EXPECT_EQ(run.response, Hex("48656C6C6F2066726F6D9100"));
  EXPECT_TRUE(card.Done());
}

// B2 is R(NAK) with the current number 0. An R(ACK) carrying the other number, A3, means the card
// never got the block, so it is sent again. The answer 03AABB is discarded because its number does
// not match block 02. In F2C5 only the low six bits are the multiplier: 0xC5 & 0x3F = 5, hence the
// reply F205.
TEST(IsoDep, RecoversMissingAnswers) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"the answer was lost: R(NAK) brings it again", {{"029060000000", "-"}, {"B2", "02AABB"}}},
      {"the card missed the block: its R(ACK) asks for it again",
       {{"029060000000", "-"}, {"B2", "A3"}, {"029060000000", "02AABB"}}},
      {"a broken answer counts as none", {{"029060000000", "03AABB"}, {"B2", "02AABB"}}},
      {"waiting time extensions, answered with the card's multiplier",
       {{"029060000000", "F201"}, {"F201", "F2C5"}, {"F205", "02AABB"}}},
      {"a lost part of a chained answer: the R(ACK) again",
       {{"029060000000", "12AA"}, {"A3", "-"}, {"A3", "03BB"}}},
  };
  for (const Case& c : cases) {
    rdrpcsc::IsoDep dep = Started();
    ScriptedCard card(c.steps);
    const Outcome run = Transceive(dep, card, "9060000000");
    EXPECT_EQ(run.result, ExchangeResult::kOk) << c.what;
    EXPECT_EQ(run.response, Hex("AABB")) << c.what;
    EXPECT_TRUE(card.Done()) << c.what;
  }
}

TEST(IsoDep, WaitingTimeExtensionLengthensTheNextWaitOnly) {
  rdrpcsc::IsoDep dep = Started();
  ScriptedCard card({{"029060000000", "F203"}, {"F203", "02AABB"}});
  Transceive(dep, card, "9060000000");
  // The first block waits the base 100 ms. The reply to F203 waits 3 * 100 = 300 ms.
  EXPECT_EQ(card.timeouts, (std::vector<int32_t>{100, 300}));
}

// A silent card is given up after three tries, the block and two R(NAK). A lost reader ends the
// exchange at once, since no repeat could reach the card.
TEST(IsoDep, GivesUp) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    ExchangeResult result;
  } cases[] = {
      {"the card is gone",
       {{"029060000000", "-"}, {"B2", "-"}, {"B2", "-"}},
       ExchangeResult::kCardGone},
      {"the reader is gone", {{"029060000000", "!"}}, ExchangeResult::kReaderGone},
      {"the reader goes while the card chains",
       {{"029060000000", "12AA"}, {"A3", "!"}},
       ExchangeResult::kReaderGone},
  };
  for (const Case& c : cases) {
    rdrpcsc::IsoDep dep = Started();
    ScriptedCard card(c.steps);
    EXPECT_EQ(Transceive(dep, card, "9060000000").result, c.result) << c.what;
    EXPECT_TRUE(card.Done()) << c.what;
  }
}

TEST(IsoDep, CardThatNeverStopsAskingForTime) {
  rdrpcsc::IsoDep dep = Started();
  std::vector<Step> steps = {{"029060000000", "F201"}};
  // With the first answer the card asks kMaxWaitExtensions + 1 times. The driver grants
  // kMaxWaitExtensions of them and gives up on the last, which Done() confirms.
  for (int i = 0; i < rdrpcsc::kMaxWaitExtensions; ++i) steps.push_back({"F201", "F201"});
  ScriptedCard card(steps);
  EXPECT_EQ(Transceive(dep, card, "9060000000").result, ExchangeResult::kCardGone);
  EXPECT_TRUE(card.Done());
}

TEST(IsoDep, AnswerLongerThanTheCallersBuffer) {
  rdrpcsc::IsoDep dep = Started();
  // Three data bytes against a capacity of two: the result is kTooLong rather than a shortened
  // answer.
  ScriptedCard card(std::vector<Step>{{"029060000000", "02AABBCC"}});
  EXPECT_EQ(Transceive(dep, card, "9060000000", 2).result, ExchangeResult::kTooLong);
}

// Check sends R(NAK) with the number of the next block and does not flip it. After command 02 that
// is B3, and the next command still goes out as 03. Any answer proves the card is there, and two
// silent tries mean it is gone.
TEST(IsoDep, PresenceCheckLeavesTheSessionAlone) {
  rdrpcsc::IsoDep dep = Started();
  ScriptedCard card({{"B2", "A3"},  // before any command
                     {"029060000000", "029100"},
                     {"B3", "A2"},  // R(ACK) of the card's own number
                     {"B3", "-"},
                     {"B3", "029100"},            // its last block again: there all the same
                     {"0390AF000000", "039100"},  // the session goes on where it was
                     {"B2", "-"},
                     {"B2", "-"}});  // gone
  EXPECT_EQ(dep.Check(card, 100), ExchangeResult::kOk);
  EXPECT_EQ(Transceive(dep, card, "9060000000").result, ExchangeResult::kOk);
  EXPECT_EQ(dep.Check(card, 100), ExchangeResult::kOk);
  EXPECT_EQ(dep.Check(card, 100), ExchangeResult::kOk);
  EXPECT_EQ(Transceive(dep, card, "90AF000000").result, ExchangeResult::kOk);
  EXPECT_EQ(dep.Check(card, 100), ExchangeResult::kCardGone);
  EXPECT_TRUE(card.Done());
}

TEST(IsoDep, Deselect) {
  rdrpcsc::IsoDep dep = Started();
  // The first call uses two steps, as an unanswered deselect is repeated. The second stops at the
  // lost reader.
  ScriptedCard card({{"C2", "-"}, {"C2", "C2"}, {"C2", "!"}});
  EXPECT_EQ(dep.Deselect(card, 100), ExchangeResult::kOk);
  EXPECT_EQ(dep.Deselect(card, 100), ExchangeResult::kReaderGone);
}

TEST(IsoDep, FrameSizes) {
  // The index is the size code from the card's ATS or the reader's RATS. Codes above 8 stay at
  // 256.
  const size_t expected[] = {16, 24, 32, 40, 48, 64, 96, 128, 256, 256, 256};
  for (uint8_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(rdrpcsc::IsoDep::FrameSize(i), expected[i]);
  }
}

}  // namespace
