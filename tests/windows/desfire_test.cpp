// A DESFire session through RDR_DESFire against the simulator's personalised demo card
// (already activated): select the application, authenticate, read.
#include <string>

#include "wine_test.h"

namespace rdrwin {
namespace {

constexpr char kDemoAid[] = "010203";
constexpr char kKey0[] = "00112233445566778899AABBCCDDEEFF";  // two-key Triple DES
constexpr char kKey1[] = "0123456789ABCDEF0123456789ABCDEF";  // single DES, given twice
constexpr char kDemoText[] = "Hello from the rdr simulator";
// File 1: number, communication setting (plain), access rights low and high byte.
constexpr char kStandardFile[] = "010000E1";

class Desfire : public SimTest {
 protected:
  // The simulated card answers within this on a loaded machine too.
  static constexpr int32_t kCardTimeoutMs = 300;

  void SetUp() override {
    SimTest::SetUp();
    OpenSingle();
    dll.RDR_SetCommTimeout(comm_, kCardTimeoutMs);
    ASSERT_EQ(Run(RDR_DF_RESET_BLOCK_NUMBER), "00");
  }
  // One operation with hex input; "00" and the data in hex, "D"/"S" and the rest in hex, or
  // a result letter.
  std::string Run(int32_t op, const std::string& hex = "") {
    uint8_t in[1100];
    PackHex(hex, Binary(), in, sizeof in);
    uint8_t out[1100] = {};
    dll.RDR_DESFire(reader_, op, in, out);
    if (!Binary()) return reinterpret_cast<char*>(out);
    const size_t count = out[0];
    if (count == 0) return "";
    if (out[1] == 0x00) return "00" + HexOf(out + 2, count - 1);
    if (count == 1) return std::string(1, static_cast<char>(out[1]));
    return static_cast<char>(out[1]) + HexOf(out + 2, count - 1);
  }
};

TEST_F(Desfire, SelectAuthenticateRead) {
  ASSERT_EQ(Run(RDR_DF_SELECT_APPLICATION, kDemoAid), "00");
  EXPECT_EQ(Run(RDR_DF_GET_KEY_SETTINGS), "000F02") << "key settings 0x0F, two keys";
  ASSERT_EQ(Run(RDR_DF_AUTHENTICATE, std::string("00") + kKey0), "00");
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, kStandardFile), "00");
  EXPECT_EQ(Run(RDR_DF_READ_DATA, "000000200000"), "00" + HexOf(kDemoText) + "00000000");
  EXPECT_EQ(Run(RDR_DF_READ_DATA, "1E0000030000"), "DBE") << "past the end";
}

TEST_F(Desfire, WrongKeyIsRefusedAndTheRightOneWrites) {
  ASSERT_EQ(Run(RDR_DF_SELECT_APPLICATION, kDemoAid), "00");
  EXPECT_EQ(Run(RDR_DF_AUTHENTICATE, std::string("01") + kKey0), "DAE");
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, kStandardFile), "00");
  EXPECT_EQ(Run(RDR_DF_WRITE_DATA, "000000AA"), "DAE") << "writing takes key 1";
  ASSERT_EQ(Run(RDR_DF_AUTHENTICATE, std::string("01") + kKey1), "00");
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, kStandardFile), "00");
  // Writes the first byte back as it was, so the card stays as the next run expects it.
  EXPECT_EQ(Run(RDR_DF_WRITE_DATA, "00000048"), "00");
  EXPECT_EQ(Run(RDR_DF_READ_DATA, "000000050000"),
            "00" + HexOf(std::string(kDemoText).substr(0, 5)));
}

}  // namespace
}  // namespace rdrwin
