#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

#include "crypto/random_byte.h"

namespace rdr {
namespace {

// A stuck or badly seeded generator shows up as repeats; from a real one, 256 draws give
// about 160 distinct values and two 16-byte challenges never agree.
TEST(RandomByte, DrawsAreNotRepeated) {
  std::set<uint8_t> seen;
  for (int i = 0; i < 256; ++i) seen.insert(RandomByte());
  EXPECT_GT(seen.size(), 100u);

  std::array<uint8_t, 16> first{};
  std::array<uint8_t, 16> second{};
  for (auto& b : first) b = RandomByte();
  for (auto& b : second) b = RandomByte();
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace rdr

namespace rdr {
namespace {

bool CountingSource(uint8_t* out, size_t count) {
  static uint8_t next = 0x10;
  for (size_t i = 0; i < count; ++i) out[i] = next++;
  return true;
}

TEST(RandomByte, SourceCanBeReplacedAndRestored) {
  SetRandomSource(CountingSource);
  const uint8_t a = RandomByte();
  EXPECT_EQ(RandomByte(), static_cast<uint8_t>(a + 1));
  SetRandomSource(nullptr);
}

}  // namespace
}  // namespace rdr
