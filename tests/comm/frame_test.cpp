/*
 * Checks BuildBinaryFrame against complete frames and at the payload sizes where the header
 * changes. Both tests go through Frame, which turns the raw output buffer into a vector that can
 * be compared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "comm/frame.h"

namespace rdr {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Frame(uint8_t station, const Bytes& command, const Bytes& data) {
  // Room for the largest frame, 512 payload bytes plus 5.
  uint8_t frame[600];
  const size_t n =
      BuildBinaryFrame(station, command.data(), command.size(), data.data(), data.size(), frame);
  // A returned size of 0 becomes an empty vector, which is how the tests recognise a refused
  // frame.
  return Bytes(frame, frame + n);
}

TEST(BinaryFrame, WorkedFrames) {
  struct Case {
    uint8_t station;
    Bytes command;
    Bytes data;
    Bytes frame;
  } cases[] = {
      {0xFF, {'v'}, {}, {0x02, 0xFF, 0x01, 0x76, 0x88, 0x03}},
      {0xFF, {'g'}, {}, {0x02, 0xFF, 0x01, 0x67, 0x99, 0x03}},
      {0xFF, {'p', 'r'}, {}, {0x02, 0xFF, 0x02, 0x70, 0x72, 0xFF, 0x03}},
      {0x01,
       {'p', 'o', 'n'},
       {0x01, 0x02},
       {0x02, 0x01, 0x05, 'p', 'o', 'n', 0x01, 0x02, 0x01 ^ 0x05 ^ 'p' ^ 'o' ^ 'n' ^ 0x01 ^ 0x02,
        0x03}},
  };
  // For 'v' the checksum is 0xFF ^ 0x01 ^ 0x76 = 0x88.
  for (const Case& c : cases) EXPECT_EQ(Frame(c.station, c.command, c.data), c.frame);
}

TEST(BinaryFrame, LengthBoundaries) {
  struct Case {
    // Counts command and data together, so the data below is one byte shorter.
    size_t payload;
    uint8_t stx;
    uint8_t len;
  } cases[] = {
      {1, 0x02, 0x01}, {255, 0x02, 0xFF}, {256, 0x02, 0x00}, {257, 0x82, 0x01}, {512, 0x82, 0x00}};
  // The length byte is the size modulo 256, and from 257 on the first byte is 0x82: 256 gives 0x02
  // with 0x00, 512 gives 0x82 with 0x00.
  for (const Case& c : cases) {
    const Bytes data(c.payload - 1, 0xA5);
    const Bytes frame = Frame(0x07, {'t'}, data);
    ASSERT_EQ(frame.size(), c.payload + 5) << c.payload;
    EXPECT_EQ(frame[0], c.stx) << c.payload;
    EXPECT_EQ(frame[2], c.len) << c.payload;
    uint8_t bcc = 0;
    // Covers station to last payload byte, leaving out the first byte and the final two.
    for (size_t i = 1; i < frame.size() - 2; ++i) bcc ^= frame[i];
    EXPECT_EQ(frame[frame.size() - 2], bcc) << c.payload;
    EXPECT_EQ(frame.back(), 0x03);
  }
  EXPECT_TRUE(Frame(0x07, {'t'}, Bytes(512, 0)).empty()) << "513 bytes do not fit a frame";
  EXPECT_TRUE(Frame(0x07, {}, {}).empty());
}

}  // namespace
}  // namespace rdr
