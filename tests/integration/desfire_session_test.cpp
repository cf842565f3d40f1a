// DESFire card sessions through RDR_DESFire: activation, authentication, card and application
// management, key changes, and the results for refused or unanswered requests.
#include <string>

#include "desfire_fixture.h"

namespace rdrtest {
namespace {

using rdrsim::DesfireKey;
using rdrsim::kDemoKey0;
using rdrsim::kDemoKey1;

// Runs DESFire operations against the simulated card, with every test executed once over ascii and
// once over binary. The fixture hands each test an activated card with the demo application; the
// test selects or authenticates, then compares Run's text: 00 and data, D and the card's status,
// or a result letter. Order matters within a test, because the selected application, the
// authentication and the current file carry over from one operation to the next. Keyword stands
// beside Run for plain reader commands and takes the same two input forms, zero-terminated hex
// text or a count byte with raw bytes.
class DesfireSession : public DesfireTest {
 protected:
  // A reader command with hex data in the channel's protocol; the answer as hex text.
  std::string Keyword(const char* keyword, const std::string& hex) {
    uint8_t data[64] = {};
    if (Binary()) {
      data[0] = static_cast<uint8_t>(hex.size() / 2);
      for (size_t i = 0; i < hex.size() / 2; ++i) {
        data[1 + i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
      }
    } else {
      hex.copy(reinterpret_cast<char*>(data), sizeof data - 1);
    }
    uint8_t out[1025] = {};
    RDR_SendCommandGetData(reader_, keyword, data, out);
    if (!Binary()) return std::string(reinterpret_cast<char*>(out));
    return HexOf(out + 1, out[0]);
  }
};

TEST_P(DesfireSession, KeywordsActivateTheCardForASession) {
  ASSERT_TRUE(sim_->SetCard(rdrsim::CardSettings{}));  // in the field, not activated
  EXPECT_EQ(Keyword("iso reqa", ""), "004403");
  // The answer is status 00, cascade tag 88, three UID bytes and their check byte: 88 ^ 04 ^ 52 ^
  // 1C = C2. The select below sends these five bytes back after 70.
  EXPECT_EQ(Keyword("iso sel1", "20"), "008804521CC2");
  EXPECT_EQ(Keyword("iso sel1", "708804521CC2"), "0004") << "a second cascade level follows";
  EXPECT_EQ(Keyword("iso sel2", "707A2B3D80EC"), "0020");
  EXPECT_EQ(Keyword("iso rats", "00"), "00067577810280");
  // The card was activated anew by keywords, so the reader's block numbering has to start over
  // before the first DESFire exchange.
  EXPECT_EQ(Run(RDR_DF_RESET_BLOCK_NUMBER), "00");
  EXPECT_EQ(Authenticate(0, kDemoKey0), "00");
  EXPECT_EQ(Run(RDR_DF_GET_KEY_SETTINGS), "000F02");
}

struct AuthCase {
  unsigned keyNo;
  DesfireKey key;
  const char* result;
  const char* what;
};

TEST_P(DesfireSession, AuthenticatesWithTripleDesAndDesKeys) {
  const AuthCase cases[] = {
      {0, kDemoKey0, "00", "two-key Triple DES"},
      {1, kDemoKey1, "00", "single DES given twice"},
      {0, kDemoKey1, "DAE", "key 0 with the wrong key"},
      {1, kDemoKey0, "DAE", "key 1 with the wrong key"},
      {2, kDemoKey0, "D40", "no such key"},
  };
  for (const AuthCase& c : cases) {
    // Authenticate selects the application again for each case, so a success in an earlier row
    // cannot carry into a later one. The file string reads as file 01, setting 00 and rights E100,
    // low byte first.
    EXPECT_EQ(Authenticate(c.keyNo, c.key), c.result) << c.what;
    // Writing the standard file takes key 1 (or 0): the card shows who is authenticated.
    ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, "010000E1"), "00");
    const bool authenticated = std::string(c.result) == "00";
    EXPECT_EQ(Run(RDR_DF_WRITE_DATA, "000000AA"), authenticated ? "00" : "DAE") << c.what;
  }
}

TEST_P(DesfireSession, ReportsVersionApplicationsAndKeys) {
  ASSERT_EQ(Run(RDR_DF_SELECT_APPLICATION, kPiccAidHex), "00");
  const std::string version = Run(RDR_DF_GET_VERSION);
  ASSERT_EQ(version.size(), 2u + 2 * 28) << version << ": three frames, 7 + 7 + 14 bytes";
  EXPECT_EQ(version.substr(0, 2), "00");
  // The UID opens the third frame: 14 bytes, or 28 digits, come before it, plus the two status
  // digits, so it starts at 30 and runs for 14 digits.
  EXPECT_EQ(version.substr(2 + 2 * 14, 14), HexOf(app_->card.Uid().data(), 7));
  EXPECT_EQ(Run(RDR_DF_GET_APPLICATION_IDS), "00010203");

  ASSERT_EQ(Run(RDR_DF_SELECT_APPLICATION, kDemoAidHex), "00");
  EXPECT_EQ(Run(RDR_DF_GET_KEY_SETTINGS), "000F02") << "key settings 0x0F, two keys";
  // The key version lives in the parity bits of the key's first eight bytes.
  EXPECT_EQ(Run(RDR_DF_GET_KEY_VERSION, "00"), "0055");
  EXPECT_EQ(Run(RDR_DF_GET_KEY_VERSION, "01"), "00FF");
  EXPECT_EQ(Run(RDR_DF_GET_KEY_VERSION, "05"), "D40");
}

TEST_P(DesfireSession, CreatesAndDeletesAnApplication) {
  ASSERT_EQ(Authenticate(0, kPiccKey, kPiccAidHex), "00");
  // Input is the application's three id bytes, key settings 0F and a key count of 1;
  // GET_KEY_SETTINGS below returns the last two.
  EXPECT_EQ(Run(RDR_DF_CREATE_APPLICATION, "1122330F01"), "00");
  EXPECT_EQ(Run(RDR_DF_CREATE_APPLICATION, "1122330F01"), "DDE") << "duplicate";
  EXPECT_EQ(Run(RDR_DF_GET_APPLICATION_IDS), "00010203112233");
  EXPECT_EQ(Run(RDR_DF_SELECT_APPLICATION, "112233"), "00");
  EXPECT_EQ(Run(RDR_DF_GET_KEY_SETTINGS), "000F01");

  // Selecting 112233 moved the session into that application, so the card level must be selected
  // and authenticated again before the delete.
  ASSERT_EQ(Authenticate(0, kPiccKey, kPiccAidHex), "00");
  EXPECT_EQ(Run(RDR_DF_DELETE_APPLICATION, "112233"), "00");
  EXPECT_EQ(Run(RDR_DF_GET_APPLICATION_IDS), "00010203");
  EXPECT_EQ(Run(RDR_DF_SELECT_APPLICATION, "112233"), "DA0");
}

TEST_P(DesfireSession, CreatesAndDeletesAFile) {
  ASSERT_EQ(Run(RDR_DF_SELECT_APPLICATION, kDemoAidHex), "00");
  // The new file takes its number, setting and rights from the current file.
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, "06003412"), "00");
  EXPECT_EQ(Run(RDR_DF_CREATE_STD_DATA_FILE, Le3(20)), "00");
  EXPECT_EQ(Run(RDR_DF_CREATE_STD_DATA_FILE, Le3(20)), "DDE");
  EXPECT_EQ(Run(RDR_DF_GET_FILE_IDS), "00010203040506");
  // Expected bytes are status 00, type 00, setting 00, rights 34 12 and size 14 00 00, which is 20
  // low byte first.
  EXPECT_EQ(Run(RDR_DF_GET_FILE_SETTINGS, "06"), "0000003412" + Le3(20))
      << "standard file, plain, rights 1234";
  EXPECT_EQ(Run(RDR_DF_DELETE_FILE, "06"), "00");
  EXPECT_EQ(Run(RDR_DF_GET_FILE_IDS), "000102030405");
  EXPECT_EQ(Run(RDR_DF_GET_FILE_SETTINGS, "06"), "DF0");
  EXPECT_EQ(Run(RDR_DF_DELETE_FILE, "06"), "DF0");
}

struct ChangeKeyCase {
  unsigned keyNo;
  DesfireKey oldKey;
  DesfireKey newKey;
  const char* what;
};

TEST_P(DesfireSession, ChangesAKeyAndAuthenticatesWithTheNewOne) {
  const DesfireKey tripleDes = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78};
  // Equal halves make a 16-byte key single DES; the halves of the key above differ, which makes it
  // two-key Triple DES.
  const DesfireKey des = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17,
                          0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17};
  const ChangeKeyCase cases[] = {
      {1, kDemoKey1, tripleDes, "another key: the old key is folded in"},
      {1, kDemoKey1, des, "another key, to single DES"},
      {0, kDemoKey0, tripleDes, "the authenticated key itself"},
  };
  for (const ChangeKeyCase& c : cases) {
    // A fresh card for each case: key 0 must still be the demo key, and the second case needs key
    // 1 as it was before the first changed it.
    sim_->SetCardApplication(app_ = std::make_shared<DesfireApp>());
    ASSERT_EQ(Authenticate(0, kDemoKey0), "00") << c.what;
    EXPECT_EQ(Run(RDR_DF_CHANGE_KEY, Hex1(c.keyNo) + "0F" + HexOf(c.oldKey) + HexOf(c.newKey)),
              "00")
        << c.what;
    // The old key is tried first, so a change that was acknowledged but not stored fails here.
    EXPECT_EQ(Authenticate(c.keyNo, c.oldKey), "DAE") << c.what;
    EXPECT_EQ(Authenticate(c.keyNo, c.newKey), "00") << c.what;
  }
}

TEST_P(DesfireSession, FormatsTheCardWithThePiccMasterKey) {
  ASSERT_EQ(Run(RDR_DF_SELECT_APPLICATION, kPiccAidHex), "00");
  EXPECT_EQ(Run(RDR_DF_FORMAT_CARD), "DAE") << "not authenticated";
  EXPECT_EQ(Run(RDR_DF_GET_APPLICATION_IDS), "00010203");
  ASSERT_EQ(Authenticate(0, kPiccKey, kPiccAidHex), "00");
  EXPECT_EQ(Run(RDR_DF_FORMAT_CARD), "00");
  // A bare 00 is success with an empty list: no application id follows the status.
  EXPECT_EQ(Run(RDR_DF_GET_APPLICATION_IDS), "00");
  EXPECT_EQ(Run(RDR_DF_SELECT_APPLICATION, kDemoAidHex), "DA0");
}

// `result` only borrows its text, so a case that points into a std::string, as the no-card ones
// do, needs that string to outlive the table.
struct OpCase {
  int32_t op;
  std::string input;
  const char* result;
};

TEST_P(DesfireSession, RefusesInputsOfTheWrongLength) {
  ASSERT_EQ(Authenticate(1, kDemoKey1), "00");
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, "010000E1"), "00");
  // Setup has already sent frames to the card; clearing them lets the count after the loop cover
  // the refused inputs alone.
  sim_->ClearReceived();
  // "?" marks an input whose shape does not fit the operation, "R" one that parses but asks for an
  // amount out of range, such as 231 bytes, or a write with no data.
  const OpCase cases[] = {
      {1, "00" + HexOf(kDemoKey0).substr(2), "?"},  // 15 key bytes: no host form
      {3, "00", "?"},
      {5, "", "?"},
      {9, "0102", "?"},
      {10, "00", "?"},
      {12, "00", "?"},
      {21, "0000002000", "?"},
      {22, Le3(16) + Le3(0) + Le3(15), "R"},  // 16 x 15 bytes
      {26, "320000", "?"},
      {30, "00", "?"},
      {32, "010000", "?"},
      {33, "", "?"},
      {21, "000000" + Le3(231), "R"},
      {23, "000000", "R"},
      {23, "000000" + Pattern(231, 1), "R"},
  };
  for (const OpCase& c : cases) {
    EXPECT_EQ(Run(c.op, c.input), c.result) << "op " << c.op << " input " << c.input;
  }
  EXPECT_EQ(FramesSent(), 0u) << "nothing reaches the card";
  EXPECT_EQ(Run(RDR_DF_READ_DATA, "000000" + Le3(4)), "00" + HexOf("Hell"))
      << "the session is intact";
}

TEST_P(DesfireSession, ReaderErrorsAndSilenceComeBackAsResults) {
  ASSERT_EQ(Authenticate(1, kDemoKey1), "00");
  rdrsim::Fault drop;
  drop.kind = rdrsim::Fault::Kind::kDrop;
  sim_->Inject(drop);
  EXPECT_EQ(Run(RDR_DF_GET_KEY_SETTINGS), "T") << "no answer from the reader";

  // Out of the field the reader answers "t" with its own letter N, which passes through.
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, "010000E1"), "00");
  rdrsim::CardSettings away;
  away.present = false;
  ASSERT_TRUE(sim_->SetCard(away));
  // In binary the same letter comes back as D followed by its byte, 4E being the code of N.
  const std::string noCard = Binary() ? "D4E" : "N";
  const OpCase cases[] = {
      {3, "", noCard.c_str()},
      {11, "", noCard.c_str()},  // chained
      {1, "01" + HexOf(kDemoKey1), noCard.c_str()},
      {21, Le3(0) + Le3(4), noCard.c_str()},
      {23, Le3(0) + "AA", noCard.c_str()},
      {25, "", "F"},  // a value answer needs at least the status
  };
  // These inputs are well formed, so they pass the length checks and the result comes from the
  // exchange itself.
  for (const OpCase& c : cases) EXPECT_EQ(Run(c.op, c.input), c.result) << "op " << c.op;
}

INSTANTIATE_TEST_SUITE_P(Protocols, DesfireSession,
                         ::testing::Values(rdrsim::Protocol::kAscii, rdrsim::Protocol::kBinary),
                         ProtocolName);

}  // namespace
}  // namespace rdrtest
