/*
 * Checks how TranslateCommand turns an "iso ..." keyword and its data into the block sent with
 * command "t". The helpers load a TranslateRequest, run it for one reader model and protocol, and
 * compare command, data and length, which the translation overwrites in place. A binary request
 * yields raw bytes, an ascii request the block as hex digits. Requests whose payload would
 * overflow the one-byte count come back empty, and the later tests walk along that limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "reader/translation.h"
#include "translate_request.h"

namespace rdr {
namespace {

using testing::kAscii;
using testing::kBinary;
using testing::ModelName;
using testing::TranslateRequest;

using Bytes = std::vector<uint8_t>;

constexpr ReaderModel kPolyband = ReaderModel::kPolyband10;
constexpr ReaderModel kBrio = ReaderModel::kBrio20;
constexpr ReaderModel kCobalt = ReaderModel::kCobalt10;

struct BinaryCase {
  ReaderModel model;
  const char* keyword;
  Bytes in;
  Bytes out;
};

struct TextCase {
  ReaderModel model;
  const char* keyword;
  std::string in;
  std::string out;
};

void ExpectBinary(const BinaryCase& c, uint8_t protocol = kBinary) {
  SCOPED_TRACE(std::string(c.keyword) + " on " + ModelName(c.model));
  TranslateRequest request(c.keyword);
  request.WithBytes(c.in);
  request.Run(c.model, protocol);
  EXPECT_EQ(request.Command(), "t");
  EXPECT_EQ(request.Length(), static_cast<int32_t>(c.out.size()));
  EXPECT_EQ(request.Bytes(), c.out);
  EXPECT_TRUE(request.GuardsIntact());
}

void ExpectText(const TextCase& c) {
  SCOPED_TRACE(std::string(c.keyword) + " \"" + c.in + "\" on " + ModelName(c.model));
  TranslateRequest request(c.keyword);
  // The ascii length argument is the caller's value and says nothing about the text.
  request.WithText(c.in).WithLength(-3);
  request.Run(c.model, kAscii);
  EXPECT_EQ(request.Command(), "t");
  EXPECT_EQ(request.Text(), c.out);
  // Here the length counts characters, so the block 02039720 gives 8, not 4.
  EXPECT_EQ(request.Length(), static_cast<int32_t>(c.out.size()));
  EXPECT_TRUE(request.GuardsIntact());
}

TEST(IsoBlocks, BinaryBlocks) {
  // For sel1 the count is the five data bytes plus the 0x93 before them, 06. The byte after the
  // count is 0x0F where the data begins with 0x70 and 0x03 in the other select cases, empty data
  // included. For pps, 0xD0 is joined with the low half of the CID; a second data byte turns 0x01
  // into 0x11 and is sent as its low half, 0x34 as 0x04.
  const BinaryCase cases[] = {
      {kPolyband,
       "iso sel1",
       {0x70, 0x11, 0x22, 0x33, 0x44},
       {0x06, 0x0F, 0x93, 0x70, 0x11, 0x22, 0x33, 0x44}},
      {kCobalt,
       "iso sel1",
       {0x70, 0x11, 0x22, 0x33, 0x44},
       {0x06, 0x0F, 0x93, 0x70, 0x11, 0x22, 0x33, 0x44}},
      {kBrio,
       "iso sel2",
       {0x70, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5},
       {0x07, 0x0F, 0x95, 0x70, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}},
      {kPolyband, "iso sel3", {0x20}, {0x02, 0x03, 0x97, 0x20}},
      {kCobalt, "iso sel1", {}, {0x01, 0x03, 0x93}},
      {kPolyband,
       "iso apdu",
       {0x00, 0x84, 0x00, 0x00, 0x08},
       {0x05, 0x0F, 0x00, 0x84, 0x00, 0x00, 0x08}},
      {kCobalt, "iso apdu", {}, {0x00, 0x0F}},
      {kPolyband, "iso pps", {0x02}, {0x02, 0x0F, 0xD2, 0x01}},
      {kPolyband, "iso pps", {0x02, 0x34}, {0x03, 0x0F, 0xD2, 0x11, 0x04}},
      {kBrio, "iso pps", {0xF2, 0xF4}, {0x03, 0x0F, 0xD2, 0x11, 0x04}},
      {kPolyband, "iso rats", {0x51}, {0x02, 0x0F, 0xE0, 0x81}},
      {kBrio, "iso rats", {0x51}, {0x02, 0x0F, 0xE0, 0x81}},
      {kCobalt, "iso rats", {0x51}, {0x02, 0x0F, 0xE0, 0x21}},
      {kCobalt, "iso rats", {0xF5}, {0x02, 0x0F, 0xE0, 0x25}},
      {kPolyband,
       "iso attrib",
       {0x11, 0x22, 0x33, 0x44},
       {0x05, 0x0F, 0x1D, 0x11, 0x22, 0x33, 0x44}},
      {kPolyband, "iso reqa", {0xAA, 0xBB}, {0x01, 0xE3, 0x26}},
      {kCobalt, "iso reqa", {}, {0x01, 0xE3, 0x26}},
      {kBrio, "iso wupa", {0x01}, {0x01, 0xE3, 0x52}},
      {kBrio, "iso reqb", {0x12}, {0x03, 0x0F, 0x05, 0x00, 0x00}},
      {kPolyband, "iso wupb", {}, {0x03, 0x0F, 0x05, 0x00, 0x08}},
      {kPolyband, "iso hlta", {0x12, 0x34}, {0x00, 0x02, 0x00, 0x0F, 0x00, 0x63, 0x63, 0x50, 0x00}},
      {kBrio, "iso hlta", {}, {0x00, 0x02, 0x00, 0x0F, 0x00, 0x63, 0x63, 0x50, 0x00}},
      {kCobalt, "iso hlta", {0x12, 0x34}, {0x02, 0x0F, 0x50, 0x00}},
      {kPolyband, "iso hltb", {0x11, 0x22, 0x33, 0x44}, {0x05, 0x0F, 0x50, 0x11, 0x22, 0x33, 0x44}},
      {kBrio, "iso slotmarker", {0x25}, {0x01, 0x0F, 0x25}},
  };
  // For rats the model picks the high half of the parameter byte, 8 or 2, and the CID the low
  // half: 0x51 gives 0x81 on kPolyband and 0x21 on kCobalt. The reqa, wupa, reqb and hlta blocks
  // do not depend on the caller's data, which must leave no trace in them.
  for (const BinaryCase& c : cases) ExpectBinary(c);
}

TEST(IsoBlocks, AnyNonZeroProtocolSelectsTheBinaryForm) {
  ExpectBinary({kPolyband, "iso apdu", {0x00, 0xA4}, {0x02, 0x0F, 0x00, 0xA4}}, 7);
  ExpectBinary({kCobalt, "ISO Rats", {0x01}, {0x02, 0x0F, 0xE0, 0x21}}, 0xFF);
}

TEST(IsoBlocks, AsciiBlocks) {
  // Payload digits of sel and apdu are carried over unparsed, which is why "7g01" and the lower
  // case of "0a1b" survive. Rats does not mask the byte here: "51" becomes 0x51 | 0x80 = 0xD1 on
  // kPolyband and 0x51 | 0x20 = 0x71 on kCobalt. Pps likewise keeps both digits of its second
  // byte, 34 where the binary form sends 04.
  const TextCase cases[] = {
      {kPolyband, "iso sel1", "7011223344", "060F937011223344"},
      {kPolyband, "iso sel3", "20", "02039720"},
      {kCobalt, "iso sel2", "7g01", "0303957g01"},
      {kPolyband, "iso apdu", "0084000008", "050F0084000008"},
      {kPolyband, "iso apdu", "123", "010F123"},
      {kCobalt, "iso apdu", "", "000F"},
      {kBrio, "iso apdu", "0a1b", "020F0a1b"},
      {kPolyband, "iso pps", "02", "020FD201"},
      {kPolyband, "iso pps", "0234", "030FD21134"},
      {kBrio, "iso pps", "02ab", "030FD211ab"},
      {kPolyband, "iso rats", "51", "020FE0D1"},
      {kCobalt, "iso rats", "51", "020FE071"},
      {kPolyband, "iso rats", "1234", "020FE092"},
      {kPolyband, "iso attrib", "11223344", "050F1D11223344"},
      {kPolyband, "iso reqa", "AABB", "01E326"},
      {kCobalt, "iso wupa", "", "01E352"},
      {kBrio, "iso reqb", "12", "030F050000"},
      {kBrio, "iso wupb", "", "030F050008"},
      {kPolyband, "iso hlta", "", "0002000F0063635000"},
      {kCobalt, "iso hlta", "1234", "020F5000"},
      {kPolyband, "iso hltb", "11223344", "050F5011223344"},
      {kBrio, "iso slotmarker", "25", "010F25"},
  };
  for (const TextCase& c : cases) ExpectText(c);
}

// RATS carries one byte, the CID: further bytes are dropped and no data stands for CID 0.
// PPS carries the CID and optionally the bit-rate byte; the count always matches what follows.
TEST(IsoBlocks, RatsAndPpsWithUnexpectedDataLengths) {
  // The third pps byte, 0x56, is neither sent nor counted: 03 stands for D2, 11 and 04.
  const BinaryCase binary[] = {
      {kPolyband, "iso rats", {}, {0x02, 0x0F, 0xE0, 0x80}},
      {kPolyband, "iso rats", {0x51, 0x22, 0x33}, {0x02, 0x0F, 0xE0, 0x81}},
      {kPolyband, "iso pps", {}, {0x02, 0x0F, 0xD0, 0x01}},
      {kPolyband, "iso pps", {0x02, 0x34, 0x56}, {0x03, 0x0F, 0xD2, 0x11, 0x04}},
  };
  for (const BinaryCase& c : binary) ExpectBinary(c);

  // "5" is read as 0x50, and 0x50 | 0x80 is D0. In "023" the lone 3 makes no whole second byte, so
  // the short pps form with 01 is sent.
  const TextCase text[] = {
      {kPolyband, "iso rats", "", "020FE080"},
      {kPolyband, "iso rats", "5", "020FE0D0"},  // a lone digit is the high half
      {kPolyband, "iso pps", "", "020FD001"},
      {kPolyband, "iso pps", "023", "020FD201"},
      {kPolyband, "iso pps", "023456", "030FD21134"},
  };
  for (const TextCase& c : text) ExpectText(c);
}

TEST(IsoBlocks, NegativeBinaryLengthCountsAsNoData) {
  TranslateRequest request("iso apdu");
  // WithLength comes last so that the translation sees -5 and not the 2 of the data; the block
  // then has a count of 0.
  request.WithBytes({0x11, 0x22}).WithLength(-5);
  request.Run(kPolyband, kBinary);
  EXPECT_EQ(request.Command(), "t");
  EXPECT_EQ(request.Bytes(), (Bytes{0x00, 0x0F}));
}

// A payload the count byte cannot hold goes nowhere: command, data and length are emptied so
// that the send has nothing to put on the wire.
struct SizeCase {
  const char* keyword;
  size_t bytes;  // caller's data bytes; twice as many digits in ascii
  // Bytes in front of the payload. The count takes in those after the first two, so three header
  // bytes leave room for 254 data bytes: 254 + 1 = 255.
  int32_t headerBytes;
  int32_t expectedCount;  // count byte of an accepted block; -1 where it must be dropped
};

// Sizes on both sides of the limit. hltb and slotmarker send a constant count, 05 and 01, yet the
// size limit holds for them too.
const SizeCase kSizeCases[] = {
    {"iso apdu", 255, 2, 0xFF},     {"iso apdu", 256, 2, -1},   {"iso attrib", 254, 3, 0xFF},
    {"iso attrib", 255, 3, -1},     {"iso sel1", 254, 3, 0xFF}, {"iso sel3", 255, 3, -1},
    {"iso hltb", 254, 3, 0x05},     {"iso hltb", 255, 3, -1},   {"iso slotmarker", 255, 2, 0x01},
    {"iso slotmarker", 256, 2, -1}, {"iso apdu", 1024, 2, -1},
};

void ExpectDropped(TranslateRequest& request) {
  EXPECT_EQ(request.Command(), "");
  EXPECT_EQ(request.Length(), 0);
  // A zero first byte makes the data an empty string for an ascii request too.
  EXPECT_EQ(request.Data()[0], 0);
  EXPECT_TRUE(request.GuardsIntact());
}

TEST(IsoBlocks, BinaryPayloadAbove255BytesIsDropped) {
  for (const SizeCase& c : kSizeCases) {
    SCOPED_TRACE(std::string(c.keyword) + " with " + std::to_string(c.bytes) + " bytes");
    Bytes data(c.bytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    TranslateRequest request(c.keyword);
    request.WithBytes(data);
    request.Run(kBrio, kBinary);
    if (c.expectedCount < 0) {
      ExpectDropped(request);
      continue;
    }
    EXPECT_EQ(request.Command(), "t");
    // An ASSERT, because the code below indexes and slices the block by this length.
    ASSERT_EQ(request.Length(), static_cast<int32_t>(c.bytes) + c.headerBytes);
    const Bytes out = request.Bytes();
    EXPECT_EQ(out[0], c.expectedCount);
    EXPECT_EQ(Bytes(out.begin() + c.headerBytes, out.end()), data);
    EXPECT_TRUE(request.GuardsIntact());
  }
}

TEST(IsoBlocks, AsciiPayloadAbove255BytesIsDropped) {
  for (const SizeCase& c : kSizeCases) {
    // The digits and their terminator have to fit the buffer, so sizes that cannot be given as
    // text are left to the binary test.
    if (2 * c.bytes >= kTranslateBufferSize) continue;
    SCOPED_TRACE(std::string(c.keyword) + " with " + std::to_string(2 * c.bytes) + " digits");
    std::string digits;
    for (size_t i = 0; i < 2 * c.bytes; ++i) digits += "0123456789ABCDEF"[i % 16];
    TranslateRequest request(c.keyword);
    request.WithText(digits);
    request.Run(kPolyband, kAscii);
    if (c.expectedCount < 0) {
      ExpectDropped(request);
      continue;
    }
    EXPECT_EQ(request.Command(), "t");
    const std::string text = request.Text();
    EXPECT_EQ(request.Length(), static_cast<int32_t>(text.size()));
    // Two digits a byte: apdu with 255 bytes gives 2 * (255 + 2) = 514.
    ASSERT_EQ(text.size(), 2 * (c.bytes + c.headerBytes));
    char count[3];
    std::snprintf(count, sizeof count, "%02X", c.expectedCount);
    EXPECT_EQ(text.substr(0, 2), count);
    EXPECT_EQ(text.substr(2 * c.headerBytes), digits);
    EXPECT_TRUE(request.GuardsIntact());
  }
}

TEST(IsoBlocks, AsciiCountIsTheIntegerHalfOfTheTextLength) {
  // 511 digits still count 255; 512 would need a three-digit count.
  const std::string odd(511, '1');
  TranslateRequest accepted("iso apdu");
  accepted.WithText(odd);
  accepted.Run(kCobalt, kAscii);
  EXPECT_EQ(accepted.Command(), "t");
  EXPECT_EQ(accepted.Text(), "FF0F" + odd);
  // Four header digits plus all 511 of the caller's, the odd one included.
  EXPECT_EQ(accepted.Length(), 515);

  TranslateRequest dropped("iso apdu");
  dropped.WithText(std::string(512, '1'));
  dropped.Run(kCobalt, kAscii);
  ExpectDropped(dropped);
}

TEST(IsoBlocks, BinaryLengthBeyondTheBufferIsNeverRead) {
  TranslateRequest request("iso apdu");
  // One real byte under a claimed 100000: the claim is over the limit of the count, so the request
  // is dropped as a whole rather than cut to what is there.
  request.WithBytes({0x01}).WithLength(100000);
  request.Run(kPolyband, kBinary);
  ExpectDropped(request);

  // RATS and PPS only look at their first bytes, whatever the length says.
  TranslateRequest rats("iso rats");
  rats.WithBytes({0x03}).WithLength(100000);
  rats.Run(kPolyband, kBinary);
  EXPECT_EQ(rats.Bytes(), (Bytes{0x02, 0x0F, 0xE0, 0x83}));
}

// The data buffer is exactly as large as the reader objects make it, so a read past it is
// caught by the address sanitizer.
TEST(IsoBlocks, AsciiTextWithoutTerminatorIsReadOnlyToTheBufferEnd) {
  struct Case {
    const char* keyword;
    std::string expectedCommand;
    std::string expectedText;
  };
  // apdu and sel1 copy the whole text, which fills the buffer and is too long to count, so they
  // are dropped. The others take at most four digits: rats gives 0xAA | 0x80 = AA, pps gives 0xD0
  // | 0x0A = DA and then the next two digits.
  const Case cases[] = {
      {"iso apdu", "", ""},           {"iso sel1", "", ""},        {"iso rats", "t", "020FE0AA"},
      {"iso pps", "t", "030FDA11AA"}, {"iso reqa", "t", "01E326"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    auto data = std::make_unique<uint8_t[]>(kTranslateBufferSize);
    // No zero byte anywhere, so only the buffer size can end the search for a terminator.
    std::fill_n(data.get(), kTranslateBufferSize, 'A');
    char command[kTranslateBufferSize] = {};
    std::snprintf(command, sizeof command, "%s", c.keyword);
    size_t length = 1024;
    TranslateCommand(kPolyband, kAscii, command, data.get(), &length);
    EXPECT_EQ(std::string(command), c.expectedCommand);
    // Building the string relies on the translation having written a terminator of its own.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get())), c.expectedText);
    EXPECT_EQ(length, c.expectedText.size());
  }
}

}  // namespace
}  // namespace rdr
