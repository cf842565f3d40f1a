// The dispatcher: operation numbers, result forms, answer reduction, block numbering, the
// trace, and the single-frame operations' frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desfire_fixture.h"

namespace rdr::test {
namespace {

using DispatchTest = DesfireTest;
// Each TEST_P below runs once per protocol, with a new reader and a default desfireState from
// SetUp, so frame counts and block numbers start at zero. The plain TEST suites further down are
// ascii only and must reset desfireState themselves.
RDR_BOTH_PROTOCOLS(DispatchTest);

TEST_P(DispatchTest, UnusedOperationsAndBadLengthsAnswerQuestionMarkWithoutTraffic) {
  reader->channel.debugOutputState = 1;
  // The operation is cut to its low byte first: -1 becomes 255, 256 + 33 becomes 33 and 512 + 65
  // becomes 65, so these repeat earlier entries in disguise. The trace state has to read 1 after
  // each refusal, because a call that ends early must leave it as it found it too.
  for (int32_t op : {33, 46, 65, 69, 255, -1, 256 + 33, 512 + 65, 48, 55}) {
    EXPECT_EQ(Run(op, {0x01}), Want("?")) << op;
    EXPECT_EQ(reader->channel.debugOutputState, 1) << op;
  }
  EXPECT_EQ(FramesSent(), 0u);
}

// 0x7F03 runs as operation 3, whose body is the lone command 45; the upper bytes select nothing
// and cause no refusal.
TEST_P(DispatchTest, OnlyTheLowByteOfTheOperationCounts) {
  Script({CardReply(0x00, {0x0F, 0x0E})});
  EXPECT_EQ(Run(0x7F00 + 3), Want("000F0E"));
  ASSERT_EQ(FramesSent(), 1u);
  EXPECT_EQ(Body(0), Bytes{0x45});
}

TEST_P(DispatchTest, NullReaderEmptiesTheOutputOnly) {
  uint8_t in[4] = {};
  uint8_t result[8] = {0x55, 0x55};
  EXPECT_EQ(RunDesfireOperation(desfireState, nullptr, RDR_DF_GET_KEY_SETTINGS, in, result),
            result);
  // One zero byte is an empty result in either form: the terminator of an empty text in ascii, a
  // count of zero in binary. The 0x55 behind it shows that nothing further is written.
  EXPECT_EQ(result[0], 0);
  EXPECT_EQ(result[1], 0x55);
  EXPECT_EQ(RunDesfireOperation(desfireState, reader.get(), RDR_DF_GET_KEY_SETTINGS, in, nullptr),
            nullptr);
  EXPECT_EQ(FramesSent(), 0u);
}

// Status 00 stands alone or in front of its data, while another status gets a D before it. Status
// 9D with data 01 gives the text D9D01, which Want turns into count 03 and the bytes 44 9D 01.
TEST_P(DispatchTest, CardStatusAndDataBecomeTheResult) {
  struct Case {
    Reply reply;
    std::string result;
  } cases[] = {
      {CardReply(0x00), "00"},
      {CardReply(0xAE), "DAE"},
      {CardReply(0x00, {0x0F, 0x0E}), "000F0E"},
      {CardReply(0x9D, {0x01}), "D9D01"},
  };
  for (const Case& c : cases) {
    Script({c.reply});
    EXPECT_EQ(Run(RDR_DF_GET_KEY_SETTINGS), Want(c.result)) << c.result;
  }
}

// Nothing is scripted, so the reader stays silent. The single frame shows that the dispatcher does
// not repeat a command that got no answer.
TEST_P(DispatchTest, NoAnswerIsT) {
  EXPECT_EQ(Run(RDR_DF_GET_KEY_SETTINGS), Want("T"));
  EXPECT_EQ(FramesSent(), 1u);
}

TEST_P(DispatchTest, ReaderLetterPassesThrough) {
  Script({ReaderLetter('N')});
  // Binary answers of one byte get the card-error mark like any status.
  EXPECT_EQ(Run(RDR_DF_GET_KEY_SETTINGS), Ascii() ? "N" : "02444E");
}

// A full answer loses its reader byte and PCB, leaving status and data. With no status behind them
// these two bytes are kept, and the first one decides the mark: 00 passes bare, 1C gets the D.
TEST_P(DispatchTest, AnswersTooShortForAStatusAreNotShortened) {
  // Reader byte and PCB only: in ascii the four characters stay whole.
  Script({RawReply({0x00, 0x02}), RawReply({0x1C, 0x02})});
  EXPECT_EQ(Run(RDR_DF_GET_KEY_SETTINGS), Ascii() ? "0002" : "020002");
  EXPECT_EQ(Run(RDR_DF_GET_KEY_SETTINGS), Ascii() ? "D1C02" : "03441C02");
}

// Reduction works on characters, not on decoded bytes: the first four go and the rest is copied.
// 01020ae0 leaves 0ae0, whose leading 0a is not 00 and so earns the D. The five characters 01020
// leave half a status, which is passed on without a mark, and 1024 characters leave 1020.
TEST(DispatchAscii, TextsAreHandledAsTheyCome) {
  desfireState = DesfireContext{};
  FakeReader reader(RDR_PROTOCOL_ASCII);
  uint8_t in[2] = {};
  uint8_t out[1025];
  struct Case {
    std::string answer;
    std::string result;
  } cases[] = {
      {"01020ae0", "D0ae0"},  // lower case passes as it came
      {"010200", "00"},
      {"01020", "0"},
      {std::string(1024, '0'), std::string(1020, '0')},
  };
  for (const Case& c : cases) {
    desfireState = DesfireContext{};  // each text is a card's first answer, whatever its PCB
    Reply reply;
    reply.rawText = c.answer;
    reader.script.push_back(reply);
    RunDesfireOperation(desfireState, &reader, RDR_DF_GET_KEY_SETTINGS, in, out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), c.result) << c.answer;
  }
}

// The leading length counts PCB, command and data but neither itself nor the option byte 0F. Here
// 02 64 0A makes it 03, so the whole frame is always two bytes longer than its first byte says.
TEST_P(DispatchTest, FramesAreLengthOptionPcbCommandData) {
  Script({CardReply(0x00)});
  Run(RDR_DF_GET_KEY_VERSION, {0x0A});
  const SentCommand& sent = reader->sent.at(0);
  EXPECT_EQ(sent.command, "t");
  EXPECT_EQ(sent.bytes, HexBytes("030F02640A"));
  if (Ascii()) {
    EXPECT_EQ(sent.text, "030F02640A");
  } else {
    EXPECT_EQ(sent.bytes.size(), size_t{sent.bytes[0]} + 2);
  }
}

// The next PCB depends on the answer, not on a simple toggle. The third answer carries PCB 03, so
// the fourth frame goes out with 02 again. The letter N carries no PCB at all, so the number stays
// and the sixth frame repeats the 03 of the fifth.
TEST_P(DispatchTest, BlockNumberIsTheOneTheCardDidNotUse) {
  Script({CardReply(0x00), CardReply(0x00), RawReply({0x01, 0x03, 0x00}), CardReply(0x00),
          ReaderLetter('N'), CardReply(0x00)});
  for (int i = 0; i < 6; ++i) Run(RDR_DF_GET_KEY_SETTINGS);
  ASSERT_EQ(FramesSent(), 6u);
  const uint8_t pcbs[] = {0x02, 0x03, 0x02, 0x02, 0x03, 0x03};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Frame(i)[2], pcbs[i]) << i;
}

// The reset does not parse its input: xyz is not even hexadecimal, yet the answer is 00. It also
// sends nothing, since Frame(1) is already the second key settings request, back at PCB 02.
TEST_P(DispatchTest, ResetBlockNumberAnswersZeroWhateverItsInput) {
  Script({CardReply(0x00)});
  Run(RDR_DF_GET_KEY_SETTINGS);
  EXPECT_EQ(desfireState.numbering.number, 1);
  EXPECT_EQ(Ascii() ? RunText(RDR_DF_RESET_BLOCK_NUMBER, "xyz")
                    : Run(RDR_DF_RESET_BLOCK_NUMBER, {1, 2, 3}),
            Want("00"));
  EXPECT_EQ(desfireState.numbering.number, 0);
  Script({CardReply(0x00)});
  Run(RDR_DF_GET_KEY_SETTINGS);
  EXPECT_EQ(Frame(1)[2], 0x02);
}

TEST_P(DispatchTest, TraceIsOffForTheCallAndRestored) {
  reader->channel.debugOutputState = 1;
  reader->channel.contRcv = RDR_RECEIVE_CONTINUOUS;
  Script({CardReply(0x00, {0x0F, 0x0E})});
  EXPECT_EQ(Run(RDR_DF_GET_KEY_SETTINGS), Want("000F0E"));
  ASSERT_EQ(FramesSent(), 1u);
  // The fake records the channel state at the moment of sending, which is the only way to see that
  // both settings were zero during the call; afterwards they hold the caller's values again.
  EXPECT_EQ(reader->sent[0].traceState, 0);
  EXPECT_EQ(reader->sent[0].contRcv, 0);
  EXPECT_EQ(reader->channel.debugOutputState, 1);
  EXPECT_EQ(reader->channel.contRcv, RDR_RECEIVE_CONTINUOUS);
  char trace[kTraceMax + 1];
  EXPECT_STREQ(reader->channel.TakeDebugOutput(trace), "");
  // The fake does trace once the state allows it.
  reader->channel.TraceSent(reinterpret_cast<const uint8_t*>("x"), 1);
  EXPECT_STRNE(reader->channel.TakeDebugOutput(trace), "");
}

// The host supplies command and data, and the dispatcher adds length, option byte and PCB, so 6A
// becomes 02 0F 02 6A.
TEST_P(DispatchTest, SendCardCommandFramesTheHostsBytes) {
  Script({CardReply(0x00, {0x01, 0x02, 0x03})});
  EXPECT_EQ(Run(RDR_DF_SEND_CARD_COMMAND, {0x6A}), Want("00010203"));
  EXPECT_EQ(Frame(0), HexBytes("020F026A"));

  Script({CardReply(0xAE)});
  // 252 bytes is the upper limit: with the PCB the length byte is 253 and the frame 255 bytes. One
  // byte more is refused, as is an empty input, which would have no command to send.
  const Bytes longest(252, 0x5A);
  EXPECT_EQ(Run(RDR_DF_SEND_CARD_COMMAND, longest), Want("DAE"));
  EXPECT_EQ(Frame(1).size(), 255u);
  EXPECT_EQ(Frame(1)[0], 253);

  EXPECT_EQ(Run(RDR_DF_SEND_CARD_COMMAND, {}), Want("?"));
  EXPECT_EQ(Run(RDR_DF_SEND_CARD_COMMAND, Bytes(253, 0x5A)), Want("?"));
  EXPECT_EQ(FramesSent(), 2u);
}

// 0G has a bad digit, the other texts an odd number of characters, and a leading space is not
// skipped. Lower case is accepted but goes out as 0A, because this operation decodes its input and
// writes the frame anew.
TEST(DispatchAsciiInput, MustBeHexadecimalPairs) {
  desfireState = DesfireContext{};
  FakeReader reader(RDR_PROTOCOL_ASCII);
  uint8_t out[1025];
  for (const char* text : {"0G", "0", "0A0", " 0A"}) {
    char in[8] = {};
    std::strcpy(in, text);
    RunDesfireOperation(desfireState, &reader, RDR_DF_GET_KEY_VERSION,
                        reinterpret_cast<uint8_t*>(in), out);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "?") << text;
  }
  EXPECT_TRUE(reader.sent.empty());
  char lower[] = "0a";
  RunDesfireOperation(desfireState, &reader, RDR_DF_GET_KEY_VERSION,
                      reinterpret_cast<uint8_t*>(lower), out);
  ASSERT_EQ(reader.sent.size(), 1u);
  EXPECT_EQ(reader.sent[0].text, "030F02640A");
}

// Operations that take an empty input, or "at least" so many bytes: a text that is not
// whole hexadecimal pairs (or is too long) is no input of any length, not an empty one.
TEST(DispatchAsciiInput, MalformedTextIsNoLengthAtAll) {
  const int32_t ops[] = {
      RDR_DF_GET_KEY_SETTINGS,  RDR_DF_FORMAT_CARD,          RDR_DF_GET_FILE_IDS,
      RDR_DF_GET_VALUE,         RDR_DF_COMMIT_TRANSACTION,   RDR_DF_ABORT_TRANSACTION,
      RDR_DF_AUTHENTICATE,      RDR_DF_WRITE_DATA,           RDR_DF_WRITE_RECORD,
      RDR_DF_SEND_CARD_COMMAND, RDR_DF_SAM_GET_VERSION,      RDR_DF_SAM_DUMP_SESSION_KEY,
      RDR_DF_SAM_DECIPHER_DATA, RDR_DF_SAM_CHANGE_KEY_ENTRY, RDR_DF_SAM_AUTHENTICATE_HOST};
  // Three texts are malformed; the last is well-formed but stands for 513 bytes, one more than the
  // 512 allowed, so only its length can refuse it.
  const std::string texts[] = {"0", "0G", "1122334", std::string(2 * 512 + 2, '0')};
  for (int32_t op : ops) {
    for (const std::string& text : texts) {
      desfireState = DesfireContext{};
      FakeReader reader(RDR_PROTOCOL_ASCII);
      std::vector<char> in(text.begin(), text.end());
      in.push_back(0);
      uint8_t out[1025];
      RunDesfireOperation(desfireState, &reader, op, reinterpret_cast<uint8_t*>(in.data()), out);
      EXPECT_STREQ(reinterpret_cast<char*>(out), "?") << op << " " << text.size();
      EXPECT_TRUE(reader.sent.empty()) << op << " " << text.size();
    }
  }
}

// Unlike the operations that decode their input, this one keeps the host's letter case in the
// frame. The length still comes from the text: 14 characters are 7 bytes, plus the PCB makes 08.
// desfireState lives on between the cases, which is why the second frame carries PCB 03.
TEST(DispatchAsciiInput, CardCommandTextGoesOutAsWritten) {
  desfireState = DesfireContext{};
  FakeReader reader(RDR_PROTOCOL_ASCII);
  uint8_t out[1025];
  struct Case {
    const char* in;
    const char* sent;  // "" when nothing may be sent
  } cases[] = {
      {"6a", "020F026a"},
      {"bd0A00000000ff", "080F03bd0A00000000ff"},
      {"6G", ""},
      {"6a0", ""},
  };
  for (const Case& c : cases) {
    reader.sent.clear();
    reader.script.push_back(CardReply(0x00));
    char in[32] = {};
    std::strcpy(in, c.in);
    RunDesfireOperation(desfireState, &reader, RDR_DF_SEND_CARD_COMMAND,
                        reinterpret_cast<uint8_t*>(in), out);
    if (*c.sent == 0) {
      EXPECT_TRUE(reader.sent.empty()) << c.in;
      EXPECT_STREQ(reinterpret_cast<char*>(out), "?") << c.in;
      // The reply queued for this case was never fetched; left in the script it would answer a
      // later case.
      reader.script.clear();
      continue;
    }
    ASSERT_EQ(reader.sent.size(), 1u) << c.in;
    EXPECT_EQ(reader.sent[0].text, c.sent);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "00") << c.in;
  }
}

// Every operation that is one plain frame: its input, and the frame body it sends.
TEST_P(DispatchTest, SingleFrameOperations) {
  // Operations 15 to 19 put the current file in front of their input. Access rights go out low
  // byte first, so 0x3210 appears as 10 32 in the bodies below.
  SetFile(0x07, 0x03, 0x3210);
  struct Case {
    int32_t op;
    std::string input;
    std::string body;
  } cases[] = {
      {3, "", "45"},
      {5, "02", "6402"},
      {6, "112233 0F 0E", "CA1122330F0E"},
      {7, "112233", "DA112233"},
      {9, "112233", "5A112233"},
      {10, "", "FC"},
      {12, "", "6F"},
      {13, "05", "F505"},
      {15, "200000", "CD07031032200000"},
      {16, "200000", "CB07031032200000"},
      {17, "00000000 FFFF0000 10000000 01", "CC07031032 00000000FFFF00001000000001"},
      {18, "100000 050000", "C107031032100000050000"},
      {19, "100000 050000", "C007031032100000050000"},
      {20, "05", "DF05"},
      {29, "04", "EB04"},
      {30, "", "C7"},
      {31, "", "A7"},
  };
  for (const Case& c : cases) {
    const Bytes input = HexBytes(c.input);
    Script({CardReply(0x00)});
    EXPECT_EQ(Run(c.op, input), Want("00")) << c.op;
    EXPECT_EQ(Body(FramesSent() - 1), HexBytes(c.body)) << c.op;
    EXPECT_EQ(size_t{Frame(FramesSent() - 1)[0]}, HexBytes(c.body).size() + 1) << c.op;

    // Input lengths are exact: one byte more is refused, and so is one byte less where there is a
    // byte to take away. The frame count must not move, so the length check has to come before any
    // sending.
    const size_t before = FramesSent();
    EXPECT_EQ(Run(c.op, Concat({input, {0x00}})), Want("?")) << c.op;
    if (!input.empty()) {
      EXPECT_EQ(Run(c.op, Bytes(input.begin(), input.end() - 1)), Want("?")) << c.op;
    }
    EXPECT_EQ(FramesSent(), before) << c.op;
  }
  // None of them moves the current file.
  EXPECT_EQ(desfireState.fileNo[0], 0x07);
}

}  // namespace
}  // namespace rdr::test
