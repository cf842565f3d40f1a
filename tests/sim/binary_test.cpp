// The reader in the binary protocol: framing, stations, flag byte, long answers.
#include "frames.h"
#include "sim_host.h"

namespace simtest {
namespace {

using rdrsim::Protocol;

class Binary : public SimHost {};

TEST_F(Binary, VersionIsFramedWithAddressZero) {
  Start(Reader(Protocol::kBinary));
  ASSERT_TRUE(host_->Write(kVersionFrame));
  EXPECT_EQ(host_->Read(kVersionAnswer.size()), kVersionAnswer);
  EXPECT_EQ(sim_->Commands(), std::vector<Bytes>{Text("v")});
  EXPECT_EQ(sim_->Received(), kVersionFrame);

  // The host closing and reopening its port leaves the reader's line up.
  host_.reset();
  host_ = std::make_unique<HostLine>(sim_->Port());
  ASSERT_TRUE(host_->SetBaud(115200));
  ASSERT_TRUE(host_->Write(kVersionFrame));
  EXPECT_EQ(host_->Read(kVersionAnswer.size()), kVersionAnswer);
}

TEST_F(Binary, BuiltinAnswers) {
  Start(Reader(Protocol::kBinary));
  struct Case {
    Bytes payload;
    Bytes answer;
  } cases[] = {
      {Text("pr"), {0x02, 0x00, 0x01, 0x01, 0x00, 0x03}},
      {Text("x"), {}},
      {Text("q"), {0x02, 0x00, 0x01, '?', 0x3E, 0x03}},
      {Text("."), {0x02, 0x00, 0x01, '?', 0x3E, 0x03}},
      {Text("vxyz"), kVersionAnswer},  // data after a known command does not hide it
  };
  // Each command is followed by "g", so a missing answer shows as the "g" answer coming first.
  for (const Case& c : cases) {
    ASSERT_TRUE(host_->Write(HostFrame(0x01, c.payload) + kDetectFrame));
    const Bytes expected = c.answer + kDetectAnswer;
    EXPECT_EQ(host_->Read(expected.size()), expected) << AsString(c.payload);
  }
}

TEST_F(Binary, OnlyItsOwnStationAndBroadcastAreAnswered) {
  Start(Reader(Protocol::kBinary));
  struct Case {
    uint8_t station;
    bool answered;
  } cases[] = {{0x01, true}, {0xFF, true}, {0x02, false}, {0x00, false}};
  for (const Case& c : cases) {
    sim_->ClearReceived();
    ASSERT_TRUE(host_->Write(HostFrame(c.station, Text("v")) + kDetectFrame));
    const Bytes expected = c.answered ? kVersionAnswer + kDetectAnswer : kDetectAnswer;
    EXPECT_EQ(host_->Read(expected.size()), expected) << int(c.station);
    const std::vector<Bytes> commands =
        c.answered ? std::vector<Bytes>{Text("v"), Text("g")} : std::vector<Bytes>{Text("g")};
    EXPECT_EQ(sim_->Commands(), commands) << int(c.station);
  }
}

// What rdr-sim's serving loop relies on to keep no record over a long run.
TEST_F(Binary, TakeCommandsHandsTheRecordOverAndEmptiesIt) {
  Start(Reader(Protocol::kBinary));
  ASSERT_TRUE(host_->Write(kVersionFrame + kDetectFrame));
  EXPECT_EQ(host_->Read(kVersionAnswer.size() + kDetectAnswer.size()),
            kVersionAnswer + kDetectAnswer);
  EXPECT_EQ(sim_->TakeCommands(), (std::vector<Bytes>{Text("v"), Text("g")}));
  EXPECT_TRUE(sim_->Commands().empty());
  EXPECT_TRUE(sim_->Received().empty());
  ASSERT_TRUE(host_->Write(kDetectFrame));
  EXPECT_EQ(host_->Read(kDetectAnswer.size()), kDetectAnswer);
  EXPECT_EQ(sim_->TakeCommands(), std::vector<Bytes>{Text("g")});
}

TEST_F(Binary, FlagByteFollowsLenAndIsCounted) {
  rdrsim::ReaderSettings settings = Reader(Protocol::kBinary);
  settings.flagByte = true;
  settings.flagValue = 0x01;
  Start(settings);
  ASSERT_TRUE(host_->Write(kDetectFrame + kVersionFrame));
  // "g": exactly two bytes after LEN for a host that knows nothing of the flag.
  const Bytes expected = Bytes{0x02, 0x00, 0x02, 0x01, 0x05, 0x06, 0x03} +
                         Bytes{0x02, 0x00, 0x03, 0x01, 0x41, 0x42, 0x01, 0x03};
  EXPECT_EQ(host_->Read(expected.size()), expected);
}

TEST_F(Binary, DetectInTwoFrames) {
  rdrsim::ReaderSettings settings = Reader(Protocol::kBinary);
  settings.detectTwoFrames = true;
  Start(settings);
  ASSERT_TRUE(host_->Write(kDetectFrame));
  const Bytes expected = Bytes{0x02, 0x00, 0x01, 0x00, 0x01, 0x03} + kDetectAnswer;
  EXPECT_EQ(host_->Read(expected.size()), expected);
}

TEST_F(Binary, ProbesIgnoredWhenTheReaderDoesNotAnswerThem) {
  rdrsim::ReaderSettings settings = Reader(Protocol::kBinary);
  settings.answersProbes = false;
  Start(settings);
  ASSERT_TRUE(host_->Write(HostFrame(0xFF, Text("pr")) + kDetectFrame + kVersionFrame));
  EXPECT_EQ(host_->Read(kVersionAnswer.size()), kVersionAnswer);
  EXPECT_EQ(sim_->Commands().size(), 3u);
}

TEST_F(Binary, LongAnswersUseTheLongStartByte) {
  Start(Reader(Protocol::kBinary));
  struct Case {
    size_t size;
    uint8_t stx;
    uint8_t len;
  } cases[] = {{256, 0x02, 0x00}, {257, 0x82, 0x01}, {300, 0x82, 0x2C}, {512, 0x82, 0x00}};
  for (const Case& c : cases) {
    Bytes payload(c.size);
    for (size_t i = 0; i < c.size; ++i) payload[i] = static_cast<uint8_t>(i * 7);
    sim_->Script(Text("t"), payload);
    ASSERT_TRUE(host_->Write(HostFrame(0x01, Text("t"))));
    const Bytes frame = host_->Read(c.size + 5);
    ASSERT_EQ(frame.size(), c.size + 5) << c.size;
    EXPECT_EQ(frame[0], c.stx) << c.size;
    EXPECT_EQ(frame[1], 0x00);
    EXPECT_EQ(frame[2], c.len) << c.size;
    EXPECT_EQ(Bytes(frame.begin() + 3, frame.end() - 2), payload) << c.size;
    uint8_t bcc = 0;
    for (size_t i = 1; i < frame.size() - 2; ++i) bcc ^= frame[i];
    EXPECT_EQ(frame[frame.size() - 2], bcc) << c.size;
    EXPECT_EQ(frame.back(), 0x03);
  }
  // One byte more than a frame holds: nothing to send.
  sim_->Script(Text("t"), Bytes(513, 0x00));
  ASSERT_TRUE(host_->Write(HostFrame(0x01, Text("t")) + kDetectFrame));
  EXPECT_EQ(host_->Read(kDetectAnswer.size()), kDetectAnswer);
}

TEST_F(Binary, GarbageAndBrokenFramesAreSkipped) {
  Start(Reader(Protocol::kBinary));
  const Bytes badBcc = {0x02, 0xFF, 0x01, 0x76, 0x00, 0x03};
  const Bytes badEtx = {0x02, 0xFF, 0x01, 0x76, 0x88, 0x04};
  ASSERT_TRUE(host_->Write(Bytes{0x55, 0x03} + badBcc + badEtx + kDetectFrame));
  EXPECT_EQ(host_->Read(kDetectAnswer.size()), kDetectAnswer);
  EXPECT_TRUE(host_->ReadFor().empty());
  EXPECT_EQ(sim_->Commands(), std::vector<Bytes>{Text("g")});
}

TEST_F(Binary, FrameCutShortIsGivenUpWhenTheHostGoesQuiet) {
  Start(Reader(Protocol::kBinary));
  // The cut frame claims 64 bytes and would swallow the frame behind it.
  ASSERT_TRUE(host_->Write(Bytes{0x02, 0x01, 0x40, 'v'} + kDetectFrame));
  EXPECT_EQ(host_->Read(kDetectAnswer.size()), kDetectAnswer);
  EXPECT_EQ(sim_->Commands(), std::vector<Bytes>{Text("g")});
}

TEST_F(Binary, StreamingSendsFramesUntilStopped) {
  Start(Reader(Protocol::kBinary));
  sim_->StartStreaming({0x12, 0x34}, 5);
  const Bytes line = {0x02, 0x00, 0x02, 0x12, 0x34, 0x24, 0x03};
  EXPECT_EQ(host_->Read(2 * line.size()), line + line);
  // "." stops only an ascii stream: here it is an unknown command, and the lines go on.
  ASSERT_TRUE(host_->Write(HostFrame(0x01, Text("."))));
  const Bytes unknown = {0x02, 0x00, 0x01, '?', 0x3E, 0x03};
  const Bytes upToAnswer = host_->ReadUntil(unknown);
  ASSERT_GE(upToAnswer.size(), unknown.size());
  EXPECT_EQ(host_->Read(line.size()), line);
  sim_->StopStreaming();
  host_->ReadFor();  // lines already on their way
  EXPECT_TRUE(host_->ReadFor().empty());
}

}  // namespace
}  // namespace simtest
