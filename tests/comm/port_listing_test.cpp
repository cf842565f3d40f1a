/*
 * Checks how PortListWriter packs zero-terminated names into a caller's buffer and closes the list
 * with one more zero byte. Names are added first, and Finish then reports whether everything
 * fitted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comm/port_listing.h"

namespace rdr {
namespace {

TEST(PortListWriter, CapacityRules) {
  // "COM1" "COM3": 5 + 5 bytes and the end of the list.
  struct Case {
    size_t capacity;
    uint8_t result;
    // At capacity 10 the second name would leave no byte for the closing zero, so only COM1 stays;
    // at 5 even COM1 leaves none, and the list is empty.
    std::string list;
  } cases[] = {
      {11, kPortListDone, std::string("COM1\0COM3\0\0", 11)},
      {10, kPortListTooSmall, std::string("COM1\0\0", 6)},
      {5, kPortListTooSmall, std::string("\0", 1)},
      {1, kPortListTooSmall, std::string("\0", 1)},
  };
  for (const Case& c : cases) {
    char list[32];
    std::memset(list, 0x55, sizeof list);
    PortListWriter writer(list, c.capacity);
    writer.Add("COM1");
    writer.Add("COM3");
    EXPECT_EQ(writer.Finish(), c.result) << c.capacity;
    EXPECT_EQ(std::string(list, c.list.size()), c.list) << c.capacity;
    EXPECT_EQ(static_cast<uint8_t>(list[c.capacity]), 0x55) << "nothing past the capacity";
  }
}

TEST(PortListWriter, EmptyList) {
  char list[1] = {'x'};
  PortListWriter writer(list, 1);
  EXPECT_EQ(writer.Finish(), kPortListDone);
  EXPECT_EQ(list[0], 0);
}

}  // namespace
}  // namespace rdr
