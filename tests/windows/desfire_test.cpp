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
    ASSERT_EQ(Run(47), "00");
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
  ASSERT_EQ(Run(9, kDemoAid), "00");
  EXPECT_EQ(Run(3), "000F02") << "key settings 0x0F, two keys";
  ASSERT_EQ(Run(1, std::string("00") + kKey0), "00");
  ASSERT_EQ(Run(32, kStandardFile), "00");
  EXPECT_EQ(Run(21, "000000200000"), "00" + HexOf(kDemoText) + "00000000");
  EXPECT_EQ(Run(21, "1E0000030000"), "DBE") << "past the end";
}

TEST_F(Desfire, WrongKeyIsRefusedAndTheRightOneWrites) {
  ASSERT_EQ(Run(9, kDemoAid), "00");
  EXPECT_EQ(Run(1, std::string("01") + kKey0), "DAE");
  ASSERT_EQ(Run(32, kStandardFile), "00");
  EXPECT_EQ(Run(23, "000000AA"), "DAE") << "writing takes key 1";
  ASSERT_EQ(Run(1, std::string("01") + kKey1), "00");
  ASSERT_EQ(Run(32, kStandardFile), "00");
  // Writes the first byte back as it was, so the card stays as the next run expects it.
  EXPECT_EQ(Run(23, "00000048"), "00");
  EXPECT_EQ(Run(21, "000000050000"), "00" + HexOf(std::string(kDemoText).substr(0, 5)));
}

// The session API of rdr_desfire.h through the DLL's __stdcall exports: a session of its own
// on the same reader, in the wrapped transport, with its own block numbering.
TEST_F(Desfire, SessionOfItsOwnAuthenticatesAndReads) {
  int32_t status = -1;
  RDR_DESFIRE_SESSION session =
      dll.RDR_OpenDESFireSession(reader_, RDR_DESFIRE_TRANSPORT_ISO, 0, &status);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(status, RDR_DESFIRE_OK);
  EXPECT_EQ(dll.RDR_DFSelectApplication(session, 0x030201), RDR_DESFIRE_OK);
  const uint8_t key0[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(
      dll.RDR_DFAuthenticate(session, RDR_DESFIRE_AUTH_LEGACY, 1, RDR_DESFIRE_KEY_2K3DES, key0, 16),
      RDR_DESFIRE_CARD_STATUS_BASE + 0xAE);
  EXPECT_EQ(
      dll.RDR_DFAuthenticate(session, RDR_DESFIRE_AUTH_LEGACY, 0, RDR_DESFIRE_KEY_2K3DES, key0, 16),
      RDR_DESFIRE_OK);
  EXPECT_EQ(dll.RDR_DFIsAuthenticated(session), 1);
  uint8_t data[32] = {};
  int32_t length = sizeof data;
  EXPECT_EQ(dll.RDR_DFReadData(session, 1, 0, 28, RDR_DESFIRE_COMM_PLAIN, data, &length),
            RDR_DESFIRE_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(length)), kDemoText);
  EXPECT_STREQ(dll.RDR_DFStatusText(RDR_DESFIRE_CARD_STATUS_BASE + 0xAE), "card status AE");
  dll.RDR_CloseDESFireSession(session);
}

}  // namespace
}  // namespace rdrwin
