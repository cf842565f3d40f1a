// The firmware image packer, checked by deciphering as a host does and against answers
// worked out with the openssl command line.
#include <gtest/gtest.h>

#include <algorithm>

#include "firmware_unpack.h"

namespace simtest {
namespace {

constexpr uint8_t kKey[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                              0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
const Bytes kHeader = Text(std::string("RDR-FW1", 7) + '\x01');

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i);
  return bytes;
}

TEST(PackFirmware, DeciphersBackToItsParts) {
  struct Case {
    size_t chunks;
    size_t remainder;
  } cases[] = {{0, 0}, {1, 0}, {3, 40}, {2, 13}, {1, 255}};
  for (const Case& c : cases) {
    std::vector<Bytes> chunks;
    Bytes plain = kHeader;
    for (size_t i = 0; i < c.chunks; ++i) {
      chunks.push_back(Pattern(256, static_cast<uint8_t>(17 * i + 3)));
      plain.insert(plain.end(), chunks.back().begin(), chunks.back().end());
    }
    const Bytes remainder = Pattern(c.remainder, 0x80);
    plain.insert(plain.end(), remainder.begin(), remainder.end());

    const Bytes image = rdrsim::PackFirmware(kHeader, chunks, remainder, kKey);
    ASSERT_EQ(image.size(), 8 + 256 * c.chunks + c.remainder) << c.chunks << "/" << c.remainder;
    EXPECT_EQ(UnpackFirmware(image, kKey), plain) << c.chunks << "/" << c.remainder;
    EXPECT_EQ(ChunksOf(UnpackFirmware(image, kKey)), chunks);
    // The last partial block is never deciphered, so it is not enciphered either.
    const size_t partial = c.remainder % 8;
    EXPECT_TRUE(std::equal(image.end() - static_cast<std::ptrdiff_t>(partial), image.end(),
                           remainder.end() - static_cast<std::ptrdiff_t>(partial)));
  }
}

// openssl enc -des-ede -nopad with the key 00112233445566778899AABBCCDDEEFF for the header
// and the first chunk block, and with the key rolled by hand (K1 ^ K2, P ^ K2) for the second.
TEST(PackFirmware, KnownAnswers) {
  const Bytes image =
      rdrsim::PackFirmware(Text(std::string("RDR-FW1", 7) + '\0'), {Pattern(256, 0)}, {}, kKey);
  ASSERT_EQ(image.size(), 264u);
  const Bytes expected = {0x1B, 0x9C, 0xE9, 0x6A, 0x58, 0xE4, 0x09, 0x78,   // header
                          0x5D, 0x99, 0x07, 0x87, 0xB0, 0x67, 0x37, 0x87,   // 00 01 .. 07
                          0xD1, 0x20, 0x5A, 0x96, 0xD1, 0x45, 0x95, 0xA8};  // 08 09 .. 0F
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 24), expected);
}

TEST(PackFirmware, WrongSizesGiveNothing) {
  EXPECT_TRUE(rdrsim::PackFirmware(Pattern(7, 0), {}, {}, kKey).empty());
  EXPECT_TRUE(rdrsim::PackFirmware(kHeader, {Pattern(255, 0)}, {}, kKey).empty());
  EXPECT_TRUE(rdrsim::PackFirmware(kHeader, {}, Pattern(256, 0), kKey).empty());
}

TEST(FirmwareChunksAsSent, FirstByteFollowsTheOptions) {
  const std::vector<Bytes> chunks = {Pattern(256, 0x40), Pattern(256, 0x50)};
  for (uint8_t options : {0x00, 0x01, 0xFE}) {
    const std::vector<Bytes> sent = rdrsim::FirmwareChunksAsSent(chunks, options);
    ASSERT_EQ(sent.size(), 2u);
    Bytes first(chunks[0].begin(), chunks[0].begin() + 249);
    first[0] = (options & 1) ? 7 : 6;
    EXPECT_EQ(sent[0], first) << int(options);
    EXPECT_EQ(sent[1], Bytes(chunks[1].begin(), chunks[1].begin() + 249)) << "its own byte 0";
  }
}

}  // namespace
}  // namespace simtest
