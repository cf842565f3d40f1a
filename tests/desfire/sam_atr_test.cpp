// The speed an ATR announces, and the PPS request for another.
#include <gtest/gtest.h>

#include "desfire/sam/atr_speed.h"
#include "fake_reader.h"

namespace rdr::test {
namespace {

uint8_t SpeedOf(const std::string& atr) {
  const Bytes bytes = HexBytes(atr);
  return AtrSpeed(bytes.data(), bytes.size());
}

TEST(AtrSpeed, SpecificModeOfT1AnnouncesTa1) {
  struct Case {
    const char* atr;
    uint8_t speed;
  } cases[] = {
      // TS T0 TA1 TD1 TA2 TD2 TA3 TB3 | historical
      {"3B 95 96 91 81 31 FE 45 | 01 02 03 04 05", 0x96},
      {"3F 95 18 91 81 31 FE 45 | 01 02 03 04 05", 0x18},
      // TB1 and TC1 before TD1.
      {"3B F0 84 00 FF 91 81 31 FE 45", 0x84},
      // TA2 with implicit parameters (bit 0x10) is no specific mode of TA1.
      {"3B 95 96 91 91 31 FE 45 | 01 02 03 04 05", 0x00},
      // No TA2: the SAM negotiates.
      {"3B 95 96 81 31 FE 45 | 01 02 03 04 05", 0x00},
      // TD1 names T=0.
      {"3B 95 96 90 81 31 FE 45", 0x00},
      // Specific mode, but no TA1 to give its speed.
      {"3B 85 91 81 31 FE 45 | 01 02 03 04 05", 0x00},
      // Not an ATR, or one cut short.
      {"3C 95 96 91 81 31 FE 45", 0x00},
      {"3B", 0x00},
      {"", 0x00},
      {"3B 95 96 91", 0x00},
      {"3B 95 96", 0x00},
      {"3B 00", 0x00},
  };
  for (const Case& c : cases) {
    std::string hex = c.atr;
    for (char& ch : hex) ch = ch == '|' ? ' ' : ch;
    EXPECT_EQ(SpeedOf(hex), c.speed) << c.atr;
  }
}

TEST(AtrSpeed, WalkStopsAtTheEndOfTheBytes) {
  // TD2 announces a TD3 that never comes; every prefix stays inside the bytes.
  const Bytes atr = HexBytes("3B 95 96 91 81 B1 FE 45");
  for (size_t count = 0; count <= atr.size(); ++count) {
    EXPECT_EQ(AtrSpeed(atr.data(), count), count >= 5 ? 0x96 : 0x00) << count;
  }
}

TEST(PpsRequest, CheckByteIsTheXorOfTheOthers) {
  struct Case {
    uint8_t speed;
    const char* pps;
  } cases[] = {
      {0x84, "FF 11 84 6A"},
      {0x86, "FF 11 86 68"},
      {0x96, "FF 11 96 78"},
      {0x11, "FF 11 11 FF"},
  };
  for (const Case& c : cases) {
    uint8_t pps[kPpsSize];
    PpsRequest(c.speed, pps);
    EXPECT_EQ(Bytes(pps, pps + kPpsSize), HexBytes(c.pps)) << c.pps;
  }
}

}  // namespace
}  // namespace rdr::test
