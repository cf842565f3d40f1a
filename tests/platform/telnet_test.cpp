/*
 * Drives TelnetCodec with hand-built byte sequences and checks what it gives out: the data left
 * after decoding, the replies it queues, and the acknowledgements it counts. The codec keeps its
 * state between Decode calls, so the order of the calls matters wherever a test uses one codec
 * throughout. The last test covers the parsing of network port names.
 */
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/port_name.h"

namespace rdr::platform {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace telnet;

Bytes Decode(TelnetCodec& codec, Bytes in) {
  // Decoding happens in place: the data bytes are packed at the front of the buffer and counted by
  // the result, so the rest is cut off.
  const size_t n = codec.Decode(in.data(), in.size());
  in.resize(n);
  return in;
}

Bytes Replies(TelnetCodec& codec) {
  // Copied before TakeReplies empties the queue, so the next step sees only its own replies.
  Bytes out(codec.Replies(), codec.Replies() + codec.ReplyLength());
  codec.TakeReplies();
  return out;
}

TEST(Telnet, DecodesDataAndDoubledIac) {
  struct Case {
    const char* name;
    std::vector<Bytes> pieces;  // fed one Decode call each
    Bytes data;
  } cases[] = {
      {"plain", {{1, 2, 3}}, {1, 2, 3}},
      {"doubled IAC", {{1, kIac, kIac, 2}}, {1, 0xFF, 2}},
      {"IAC split across reads", {{1, kIac}, {kIac, 2}}, {1, 0xFF, 2}},
      {"NOP and GA carry nothing", {{1, kIac, 241, kIac, 249, 2}}, {1, 2}},
      {"line state notice ignored", {{1, kIac, kSb, 44, 106, 0x60, kIac, kSe, 2}}, {1, 2}},
      {"subnegotiation split across reads",
       {{1, kIac, kSb, 44}, {106, 0x60, kIac}, {kSe, 2}},
       {1, 2}},
      {"overlong subnegotiation read to its end",
       {{kIac, kSb, 44, 107, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kIac, kSe, 7}},
       {7}},
  };
  for (const Case& c : cases) {
    // One codec per case, shared by its pieces, so a sequence cut between two reads must be
    // resumed.
    TelnetCodec codec;
    Bytes data;
    for (const Bytes& piece : c.pieces) {
      const Bytes part = Decode(codec, piece);
      data.insert(data.end(), part.begin(), part.end());
    }
    EXPECT_EQ(data, c.data) << c.name;
    EXPECT_FALSE(codec.MidSequence()) << c.name;
    EXPECT_EQ(codec.ReplyLength(), 0u) << c.name;
  }
}

TEST(Telnet, AnswersOnlyChangesAndRefusesUnknownOptions) {
  // The steps share this codec and build on one another: the repeated request is silent because
  // options 0 and 1 are already on by then, and the last step switches off what the offer began.
  TelnetCodec codec;
  // Five commands of three bytes make 15, one more than the longest single command.
  uint8_t offer[kTelnetCommandMax + 1];
  ASSERT_EQ(codec.Offer(offer), 15u);
  EXPECT_EQ(Bytes(offer, offer + 15),
            (Bytes{kIac, kWill, 0, kIac, kDo, 0, kIac, kWill, 3, kIac, kDo, 3, kIac, kWill, 44}));
  struct Step {
    const char* name;
    Bytes in;
    Bytes replies;
  } steps[] = {
      {"the answers to our offer need none", {kIac, kDo, 0, kIac, kWill, 0, kIac, kDo, 44}, {}},
      {"echo from them is taken", {kIac, kWill, 1}, {kIac, kDo, 1}},
      {"echo from us is refused", {kIac, kDo, 1}, {kIac, kWont, 1}},
      {"terminal type refused", {kIac, kDo, 24}, {kIac, kWont, 24}},
      {"their unknown option refused", {kIac, kWill, 31}, {kIac, kDont, 31}},
      {"a repeated request in force needs none", {kIac, kDo, 0, kIac, kWill, 1}, {}},
      {"switching off what is off needs none", {kIac, kDont, 24, kIac, kWont, 31}, {}},
      {"binary switched off is confirmed", {kIac, kDont, 0}, {kIac, kWont, 0}},
  };
  for (const Step& s : steps) {
    EXPECT_TRUE(Decode(codec, s.in).empty()) << s.name;
    EXPECT_EQ(Replies(codec), s.replies) << s.name;
  }
  EXPECT_TRUE(codec.ComPortAccepted());
  Decode(codec, {kIac, kDont, 44});
  EXPECT_TRUE(codec.ComPortRefused());
  EXPECT_FALSE(codec.ComPortAccepted());
}

TEST(Telnet, CountsAcknowledgementsAndReadsTheRate) {
  TelnetCodec codec;
  // 0x0000FFFF: a value byte 0xFF travels doubled.
  Decode(codec, {kIac, kSb, 44, 101, 0, 0, kIac, kIac, kIac, kIac, kIac, kSe});
  EXPECT_EQ(codec.AckCount(kSetBaudRate), 1u);
  EXPECT_EQ(codec.AckedBaudRate(), 0xFFFFu);
  Decode(codec, {kIac, kSb, 44, 102, 8, kIac, kSe, kIac, kSb, 44, 105, 8, kIac, kSe});
  EXPECT_EQ(codec.AckCount(kSetDataSize), 1u);
  EXPECT_EQ(codec.AckCount(kSetControl), 1u);
  // A client command sent back (no +100) and another option acknowledge nothing.
  Decode(codec, {kIac, kSb, 44, 1, 0, 0, 0x25, 0x80, kIac, kSe, kIac, kSb, 24, 101, kIac, kSe});
  EXPECT_EQ(codec.AckCount(kSetBaudRate), 1u);
  // Cut off mid-way: nothing counted, the codec knows it is inside.
  Decode(codec, {kIac, kSb, 44, 101, 0, 0});
  EXPECT_TRUE(codec.MidSequence());
  EXPECT_EQ(codec.AckCount(kSetBaudRate), 1u);
}

TEST(Telnet, CodesDataAndCommands) {
  const Bytes data = {1, 0xFF, 0xFF, 2};
  // Twice the input size, enough if all four bytes had to be doubled.
  uint8_t out[8];
  const size_t n = TelnetCodec::EscapeData(data.data(), data.size(), out);
  EXPECT_EQ(Bytes(out, out + n), (Bytes{1, 0xFF, 0xFF, 0xFF, 0xFF, 2}));
  uint8_t command[kTelnetCommandMax];
  // 115200 is 0x0001C200, sent with the high byte first.
  size_t length = TelnetCodec::Command32(kSetBaudRate, 115200, command);
  EXPECT_EQ(Bytes(command, command + length),
            (Bytes{kIac, kSb, 44, 1, 0x00, 0x01, 0xC2, 0x00, kIac, kSe}));
  // Four value bytes doubled to 8, plus 4 bytes before and 2 after, make 14.
  length = TelnetCodec::Command32(kSetBaudRate, 0xFFFFFFFFu, command);
  EXPECT_EQ(length, kTelnetCommandMax) << "the longest command fits";
  length = TelnetCodec::Command(kSetControl, kControlDtrOff, command);
  EXPECT_EQ(Bytes(command, command + length), (Bytes{kIac, kSb, 44, 5, 9, kIac, kSe}));
}

TEST(PortName, SplitsNetworkNames) {
  struct Case {
    const char* name;
    bool valid;
    NetScheme scheme;
    const char* host;
    const char* service;
  } cases[] = {
      {"rfc2217://127.0.0.1:4012", true, NetScheme::kRfc2217, "127.0.0.1", "4012"},
      {"RFC2217://gate-3.example:2217", true, NetScheme::kRfc2217, "gate-3.example", "2217"},
      {"socket://[::1]:7000", true, NetScheme::kSocket, "::1", "7000"},
      {"socket://host:65535", true, NetScheme::kSocket, "host", "65535"},
      {"socket://host:65536", false, NetScheme::kSocket, "", ""},
      {"socket://host:0", false, NetScheme::kSocket, "", ""},
      {"socket://host:", false, NetScheme::kSocket, "", ""},
      {"socket://host:12a", false, NetScheme::kSocket, "", ""},
      {"socket://:4000", false, NetScheme::kSocket, "", ""},
      {"socket://host", false, NetScheme::kSocket, "", ""},
      {"socket://::1:4000", false, NetScheme::kSocket, "", ""},
      {"socket://[::1]4000", false, NetScheme::kSocket, "", ""},
      {"ttyUSB0", false, NetScheme::kNone, "", ""},
      {"/dev/rfc2217://x:1", false, NetScheme::kNone, "", ""},
      {"telnet://host:23", false, NetScheme::kNone, "", ""},
  };
  for (const Case& c : cases) {
    NetAddress address;
    // SchemeOf goes by the prefix alone, in upper or lower case, so a name with a bad port or host
    // still has its scheme.
    EXPECT_EQ(SchemeOf(c.name), c.scheme) << c.name;
    EXPECT_EQ(ParseNetAddress(c.name, address), c.valid) << c.name;
    // What a refused name leaves in `address` is not checked here.
    if (!c.valid) continue;
    EXPECT_EQ(address.scheme, c.scheme) << c.name;
    EXPECT_STREQ(address.host, c.host) << c.name;
    EXPECT_STREQ(address.service, c.service) << c.name;
  }
  // A host of exactly kMaxHostName characters is already too long.
  const std::string longHost = "socket://" + std::string(kMaxHostName, 'h') + ":1";
  NetAddress address;
  EXPECT_FALSE(ParseNetAddress(longHost.c_str(), address));
}

}  // namespace
}  // namespace rdr::platform
