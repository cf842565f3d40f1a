// The command exchange through a reader object: buffer conventions, receive modes, trace
// and timing.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "sim_fixture.h"

namespace rdrtest {
namespace {

using rdrsim::Bytes;
using rdrsim::Protocol;

// Checks how a command leaves through a reader handle and how its answer reaches the caller's
// buffer. A typical test opens the simulated reader in one protocol, scripts the answer to an
// exact command payload, sends, and compares: terminated text in ascii, a length byte and data in
// binary, or bare data with a separate length. Later tests switch the channel to continuous or raw
// receiving, where the caller polls. Scripts and faults have to be in place before the command
// they apply to. Tests that open more than once close the reader before its channel and clear both
// handles.
Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

class Exchange : public ReaderTest {
 protected:
  // The last command the reader recognised.
  Bytes LastCommand() {
    // RDR_SendCommand does not wait for an answer, so the command may still be on its way. If none
    // arrives within the second, the test is marked failed and an empty value returned, since
    // back() on an empty list is undefined.
    EXPECT_TRUE(sim_->WaitForCommands(1, 1000));
    const std::vector<Bytes> commands = sim_->Commands();
    return commands.empty() ? Bytes{} : commands.back();
  }
};

TEST_F(Exchange, NullReaderHandle) {
  // The nonzero start values, set again before each call, show that the call itself empties the
  // buffer and the length.
  uint8_t out[16] = {9, 9};
  int32_t length = 5;
  EXPECT_EQ(RDR_SendCommand(nullptr, "v", nullptr), 0);
  EXPECT_EQ(RDR_SendCommand2(nullptr, "v", nullptr, 0), 0);
  EXPECT_EQ(RDR_ResetReader(nullptr), 0);
  EXPECT_EQ(RDR_SendCommandGetData(nullptr, "v", nullptr, out), out);
  EXPECT_EQ(out[0], 0);
  out[0] = 9;
  EXPECT_EQ(RDR_SendCommandGetData2(nullptr, "v", nullptr, 0, out, &length), out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(length, 0);
  out[0] = 9;
  EXPECT_EQ(RDR_GetDataTimeout2(nullptr, out, &length, 10), out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(RDR_GetData(nullptr, nullptr), nullptr);
  EXPECT_EQ(RDR_IsCommandAvailable(nullptr, "reset"), 0);
  EXPECT_EQ(RDR_GetDebugOutputState(nullptr), 0xFF);
  EXPECT_EQ(RDR_GetBinFlag(nullptr), 0xFF);
  EXPECT_EQ(RDR_GetBinProtocol(nullptr), 0);
  EXPECT_FLOAT_EQ(RDR_GetTiming(nullptr), 0.0f);
  char text[2048] = "x";
  EXPECT_STREQ(RDR_GetDebugOutput(nullptr, text), "");
  EXPECT_STREQ(RDR_GetReaderType(nullptr, text), "");
  // These return nothing to compare; the test passes if each comes back from a null handle.
  RDR_CloseReader(nullptr);
  RDR_AbortContinuousRead(nullptr);
  RDR_AbortContinuousReadExt(nullptr);
  RDR_StartTimer(nullptr);
}

TEST_F(Exchange, BinaryConventions) {
  Open(Protocol::kBinary);
  const uint8_t data[] = {3, 0x01, 0x02, 0x03};
  // The script matches the whole payload, command byte and data together. The leading 3 in `data`
  // is only the count and is not sent.
  sim_->Script(Bytes{'z', 0x01, 0x02, 0x03}, Bytes{0xA1, 0xA2, 0xA3, 0xA4});
  uint8_t out[513];
  RDR_SendCommandGetData(reader_, "z", data, out);
  EXPECT_EQ(LastCommand(), (Bytes{'z', 0x01, 0x02, 0x03})) << "command then data";
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{4, 0xA1, 0xA2, 0xA3, 0xA4}));

  // A 300-byte answer: its length modulo 256 in the prefixed form, 300 in the explicit one.
  Bytes big(300);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
  sim_->Script(Text("big"), big);
  RDR_SendCommandGetData(reader_, "big", nullptr, out);
  // 300 - 256 = 44 = 0x2C. The length byte wraps, but all 300 data bytes are still written behind
  // it, so the buffer must have room for the real answer.
  EXPECT_EQ(out[0], 0x2C);
  EXPECT_EQ(Bytes(out + 1, out + 301), big);
  int32_t length = 0;
  RDR_SendCommandGetData2(reader_, "big", nullptr, 0, out, &length);
  EXPECT_EQ(length, 300);
  EXPECT_EQ(Bytes(out, out + 300), big);

  // With no scripted answer the command runs into the time-out, shortened below to 30 ms to keep
  // the test quick.
  sim_->Script(Text("quiet"), std::nullopt);
  RDR_SetCommTimeout(comm_, 30);
  RDR_SendCommandGetData(reader_, "quiet", nullptr, out);
  EXPECT_EQ(out[0], 0) << "no answer is an empty answer";
}

TEST_F(Exchange, AsciiConventions) {
  Open(Protocol::kAscii);
  sim_->Script(Text("zz0102"), Text("\r\nOK0102\r\n"));
  uint8_t out[1025];
  RDR_SendCommandGetData(reader_, "zz", reinterpret_cast<const uint8_t*>("0102"), out);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "OK0102");
  int32_t length = 0;
  RDR_SendCommandGetData2(reader_, "zz", reinterpret_cast<const uint8_t*>("0102"), 4, out, &length);
  // The line ends around the answer are stripped, leaving the six characters of OK0102.
  EXPECT_EQ(length, 6);
  // An explicit length beyond the data text never sends bytes past its end.
  RDR_SendCommandGetData2(reader_, "zz", reinterpret_cast<const uint8_t*>("0102"), 900, out,
                          &length);
  // The script answers only to zz0102, so getting 6 again proves that four data characters went
  // out, not 900.
  EXPECT_EQ(length, 6);
  // A negative one is no data at all: the command goes alone (binary refuses it, below).
  sim_->Script(Text("zy"), Text("\r\nALONE\r\n"));
  // Only a bare zy is scripted, so this answer would not come if any of the data had been sent.
  RDR_SendCommandGetData2(reader_, "zy", reinterpret_cast<const uint8_t*>("0102"), -1, out,
                          &length);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "ALONE");
  EXPECT_EQ(length, 5);
}

TEST_F(Exchange, OversizedCommandsAreNotSent) {
  Open(Protocol::kBinary);
  const std::string longCommand(1024, 'a');
  EXPECT_EQ(RDR_SendCommand2(reader_, longCommand.c_str(), nullptr, 0), 0);
  uint8_t data[1025] = {};
  EXPECT_EQ(RDR_SendCommand2(reader_, "t", data, 1025), 0);
  EXPECT_EQ(RDR_SendCommand2(reader_, "t", data, -1), 0);
  EXPECT_EQ(RDR_SendCommand2(reader_, "t", data, 512), 0) << "513 payload bytes";
  // One command byte and 511 data bytes fill the 512-byte payload; start, station, length, check
  // and end bytes add five, giving 517 bytes sent.
  EXPECT_EQ(RDR_SendCommand2(reader_, "t", data, 511), 517);
  // An empty command with no data gives -1, distinct from the 0 of a refused size.
  EXPECT_EQ(RDR_SendCommand2(reader_, "", nullptr, 0), -1);
}

TEST_F(Exchange, MultiselectCarriesItsCarriageReturn) {
  for (const char* version : {"Polyband 1.07", "Tav 1.5b 02"}) {
    Open(Protocol::kBinary, version);
    const uint8_t data[] = {1, 0x42};
    // The keyword is translated for the reader type found from the version text: Polyband sends m,
    // the data byte and a carriage return.
    RDR_SendCommand(reader_, "multiselect", data);
    const Bytes sent = LastCommand();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (std::string(version).rfind("Polyband", 0) == 0) {
      EXPECT_EQ(sent, (Bytes{'m', 0x42, 0x0D}));
    } else {
      EXPECT_EQ(sent, Bytes{0x42}) << "Tav lacks it: the data goes alone";
    }
    RDR_CloseReader(reader_);
    reader_ = nullptr;
    RDR_CloseComm(comm_);
    comm_ = nullptr;
  }
}

TEST_F(Exchange, ResetOnTheBootloaderAndTheUnknownReader) {
  Open(Protocol::kAscii, "Bootloader 1.00");
  EXPECT_EQ(RDR_ResetReader(reader_), 1);
  EXPECT_EQ(LastCommand(), Text("x"));
  RDR_CloseReader(reader_);
  reader_ = nullptr;
  RDR_CloseComm(comm_);
  comm_ = nullptr;
  Open(Protocol::kAscii, "Nothing we know");
  char type[100];
  EXPECT_STREQ(RDR_GetReaderType(reader_, type), "Unknown");
  // The same -1 as for an empty command, not the 0 of a null handle.
  EXPECT_EQ(RDR_ResetReader(reader_), -1) << "the unknown reader has no reset keyword";
  EXPECT_EQ(RDR_IsCommandAvailable(reader_, "reset"), 0);
  EXPECT_EQ(RDR_IsCommandAvailable(reader_, "rb"), 0);
}

TEST_F(Exchange, TraceOfAnExchangeInBothProtocols) {
  for (Protocol protocol : {Protocol::kAscii, Protocol::kBinary}) {
    Open(protocol, "Tav 1.5b 02");
    // An ascii script supplies its own line end, which shows up in the trace as 0D 0A; a binary
    // answer gets its frame from the simulator.
    sim_->Script(Text("q"), protocol == Protocol::kAscii ? Text("OK\r\n") : Text("OK"));
    RDR_SetDebugOutputState(reader_, 7);
    // A nonzero state such as 7 reads back as plain on.
    EXPECT_EQ(RDR_GetDebugOutputState(reader_), 1);
    uint8_t out[1025];
    RDR_SendCommandGetData(reader_, "q", nullptr, out);
    char trace[2048];
    if (protocol == Protocol::kAscii) {
      // Sent ascii appears as characters, received bytes as hex. In the binary trace both
      // directions are hex, and the check byte is the XOR of station, length and payload: 00 ^ 02
      // ^ 4F ^ 4B = 06.
      EXPECT_STREQ(RDR_GetDebugOutput(reader_, trace), ">>q<<4F 4B 0D 0A ");
    } else {
      // To station 1; the answer 02 00 02 4F 4B 06 03.
      EXPECT_STREQ(RDR_GetDebugOutput(reader_, trace),
                   ">>02 01 01 71 71 03 <<02 00 02 4F 4B 06 03 ");
    }
    EXPECT_STREQ(RDR_GetDebugOutput(reader_, trace), "") << "taking the trace empties it";
    RDR_SetDebugOutputState(reader_, 0);
    RDR_SendCommandGetData(reader_, "q", nullptr, out);
    EXPECT_STREQ(RDR_GetDebugOutput(reader_, trace), "");
    RDR_CloseReader(reader_);
    reader_ = nullptr;
    RDR_CloseComm(comm_);
    comm_ = nullptr;
  }
}

TEST_F(Exchange, ResponseTiming) {
  Open(Protocol::kBinary, "Tav 1.5b 02", 9600);
  // The answer must come well within the time-out, also on a busy machine.
  RDR_SetCommTimeout(comm_, 300);
  EXPECT_FLOAT_EQ(RDR_GetTiming(reader_), 0.0f);
  RDR_StartTimer(reader_);
  sim_->Script(Text("q"), Text("OK"));
  rdrsim::Fault delay;
  delay.kind = rdrsim::Fault::Kind::kDelay;
  delay.pauseMs = 40;
  sim_->Inject(delay);
  uint8_t out[513];
  RDR_SendCommandGetData(reader_, "q", nullptr, out);
  ASSERT_EQ(out[0], 2);
  // About the 40 ms delay; the six bytes' own transmit time is taken off.
  const float timing = RDR_GetTiming(reader_);
  // The lower bound sits a little under the 40 ms delay; the upper one is loose so that a slow
  // machine does not fail the test.
  EXPECT_GT(timing, 35.0f);
  EXPECT_LT(timing, 400.0f);

  // A timed command that is never answered leaves the binary timing pending.
  sim_->Script(Text("quiet"), std::nullopt);
  RDR_SetCommTimeout(comm_, 30);
  RDR_SendCommandGetData(reader_, "quiet", nullptr, out);
  // A pending timing reads as 0, so the value measured for the previous command is not handed out
  // again.
  EXPECT_FLOAT_EQ(RDR_GetTiming(reader_), 0.0f);
}

TEST_F(Exchange, FlagByteAnswers) {
  rdrsim::ReaderSettings settings = Reader(Protocol::kBinary, 57600, true);
  settings.version = "Tav 1.5b 02";
  settings.flagValue = 0x21;
  StartReader(settings);
  RDR_READER reader = nullptr;
  ASSERT_EQ(RDR_OpenSingle(&comm_, &reader, Port(), RDR_COMM_PROBE_QUERY | RDR_COMM_FIVE_RATES,
                           RDR_TYPE_NONE, nullptr),
            1);
  reader_ = reader;
  EXPECT_EQ(RDR_GetBinProtocol(reader_), 2);
  sim_->Script(Text("q"), Text("OK"));
  uint8_t out[513];
  RDR_SendCommandGetData(reader_, "q", nullptr, out);
  // The flag byte is kept out of the data: the length counts only O and K.
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{2, 'O', 'K'}));
  EXPECT_EQ(RDR_GetBinFlag(reader_), 0x21);
  // Reading the flag takes it, so a second read gives 0xFF, the value a null handle also gets.
  EXPECT_EQ(RDR_GetBinFlag(reader_), 0xFF);
}

TEST_F(Exchange, ContinuousModeSendGetDataStillWaits) {
  Open(Protocol::kAscii);
  RDR_SetCommContRcv(comm_, RDR_RECEIVE_CONTINUOUS);
  rdrsim::Fault delay;
  delay.kind = rdrsim::Fault::Kind::kDelay;
  delay.pauseMs = 20;
  sim_->Script(Text("q"), Text("LATE\r\n"));
  sim_->Inject(delay);
  uint8_t out[1025];
  // Although the channel is set to polling, this call waits out the 20 ms delay instead of
  // returning an empty answer.
  RDR_SendCommandGetData(reader_, "q", nullptr, out);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "LATE");
  EXPECT_EQ(RDR_GetCommContRcv(comm_), 2);
  // A poll in continuous mode returns at once when nothing complete is there.
  RDR_GetData(reader_, out);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "");
}

TEST_F(Exchange, ContinuousReadPolledThenAborted) {
  for (Protocol protocol : {Protocol::kAscii, Protocol::kBinary}) {
    Open(protocol);
    const bool ascii = protocol == Protocol::kAscii;
    sim_->StartStreaming(Text("UID04A1B2"), 5);
    RDR_SetCommContRcv(comm_, RDR_RECEIVE_CONTINUOUS);
    uint8_t out[1025];
    int lines = 0;
    for (int poll = 0; poll < 2000 && lines < 3; ++poll) {
      RDR_GetData(reader_, out);
      // UID04A1B2 has nine characters, so a complete binary answer starts with length 9; in ascii
      // any first character means a line.
      const bool got = ascii ? out[0] != 0 : out[0] == 9;
      if (got) {
        ++lines;
        if (ascii) {
          EXPECT_STREQ(reinterpret_cast<char*>(out), "UID04A1B2");
        } else {
          EXPECT_EQ(Bytes(out + 1, out + 10), Text("UID04A1B2"));
        }
      } else {
        // Sleeping only after an empty poll lets waiting lines be taken without delay and bounds
        // the loop if the stream stays silent.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    EXPECT_EQ(lines, 3);
    // Forgets everything received so far, so that what is checked below was sent by the abort.
    sim_->ClearReceived();
    RDR_AbortContinuousRead(comm_);
    EXPECT_EQ(RDR_GetCommContRcv(comm_), 2);
    if (ascii) {
      // The stop '.', and again for the reader's '?'; the second may still be on its way.
      const Bytes stops = sim_->Received();
      EXPECT_TRUE(stops == Text(".") || stops == Text("..")) << "ascii: '.' sent";
    } else {
      EXPECT_EQ(sim_->Received().size(), 0u) << "binary: nothing sent";
      // The binary abort sends nothing that could end the stream, so the test stops it before
      // closing.
      sim_->StopStreaming();
    }
    RDR_CloseReader(reader_);
    reader_ = nullptr;
    RDR_CloseComm(comm_);
    comm_ = nullptr;
  }
}

TEST_F(Exchange, ContinuousModeAssemblesAFrameArrivingInPieces) {
  Open(Protocol::kBinary);
  sim_->Script(Text("q"), Text("PIECES"));
  rdrsim::Fault split;
  split.kind = rdrsim::Fault::Kind::kSplit;
  split.pieces = 3;
  // The frame is 11 bytes, six of payload and five around it. Pauses of 60 ms against 1 ms sleeps
  // leave many polls that find it incomplete, and those must return empty without losing the bytes
  // already read.
  split.pauseMs = 60;
  sim_->Inject(split);
  RDR_SetCommContRcv(comm_, RDR_RECEIVE_CONTINUOUS);
  ASSERT_GT(RDR_SendCommand(reader_, "q", nullptr), 0);
  uint8_t out[513];
  int emptyPolls = 0;
  for (int poll = 0; poll < 3000; ++poll) {
    RDR_GetData(reader_, out);
    if (out[0] != 0) break;
    ++emptyPolls;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(Bytes(out, out + 7), (Bytes{6, 'P', 'I', 'E', 'C', 'E', 'S'}));
  EXPECT_GT(emptyPolls, 2) << "the pieces came in over several polls";
}

// Setting the receive mode again forgets the frame being assembled, so its remaining bytes
// cannot complete a frame that no longer holds its beginning.
TEST_F(Exchange, ReArmingContinuousModeForgetsAHalfFrame) {
  Open(Protocol::kBinary);
  RDR_SetCommContRcv(comm_, RDR_RECEIVE_CONTINUOUS);
  // A frame lacking only its end byte: station 00, length 01, data AA and check 00 ^ 01 ^ AA = AB.
  sim_->SendRaw(Bytes{0x02, 0x00, 0x01, 0xAA, 0xAB});
  uint8_t out[513];
  // Polling for a while lets the half frame be read in before the mode is set again; bytes still
  // in transit would not test the forgetting.
  for (int poll = 0; poll < 50; ++poll) {
    RDR_GetData(reader_, out);
    EXPECT_EQ(out[0], 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  RDR_SetCommContRcv(comm_, RDR_RECEIVE_CONTINUOUS);
  // The leading 03 would complete the old frame and deliver AA. With that frame forgotten it is
  // skipped, and the whole frame behind it delivers 5A.
  sim_->SendRaw(Bytes{0x03, 0x02, 0x00, 0x01, 0x5A, 0x5B, 0x03});
  for (int poll = 0; poll < 2000; ++poll) {
    RDR_GetData(reader_, out);
    if (out[0] != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{1, 0x5A}));
}

TEST_F(Exchange, RawModeHandsOutWhatArrived) {
  Open(Protocol::kBinary);
  RDR_SetCommContRcv(comm_, RDR_RECEIVE_RAW);
  // These bytes form no frame, and raw mode looks for none: they come out unchanged, with their
  // count in `length`.
  sim_->SendRaw(Bytes{0x10, 0x20, 0x30});
  uint8_t out[256];
  int32_t length = 0;
  // The loop ends at the first read that returns something, and that single read is what gets
  // compared.
  for (int poll = 0; poll < 1000 && length == 0; ++poll) {
    RDR_GetData2(reader_, out, &length);
    if (length == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(Bytes(out, out + length), (Bytes{0x10, 0x20, 0x30}));
}

}  // namespace
}  // namespace rdrtest
