// Card sessions whose keys the SAM holds: mode 1 (the SAM keeps the session and does every MAC
// and cipher), mode 2 (the host goes on with the dumped session key), and key changes.
#include <algorithm>
#include <string>
#include <vector>

#include "sam_fixture.h"

namespace rdrtest {
namespace {

// Current-file inputs: number, communication setting, rights low, high.
constexpr char kBackupFile[] = "02010011";  // MACed
constexpr char kValueFile[] = "03030011";   // enciphered
constexpr char kCipherFile[] = "08030000";  // a new enciphered standard file, key 0 everywhere
// The SAM's Verify MAC instruction, and where it stands in a slot command: after its class byte.
constexpr uint8_t kInsVerifyMac = 0x5C;
// One past the class byte, which stands at index 7 of a slot command.
constexpr size_t kInsAt = 8;

class SamSession : public SamTest {
 protected:
  std::string Read(unsigned offset, unsigned length) {
    return Run(RDR_DF_READ_DATA, Le3(offset) + Le3(length));
  }
  std::string Write(unsigned offset, const std::string& hex) {
    return Run(RDR_DF_WRITE_DATA, Le3(offset) + hex);
  }

  // MACed, enciphered and value traffic after an authentication with key 0.
  void ExerciseFiles() {
    // Expects a session with key 0, file 8 not yet created and the value file at 100, so it is
    // called once per test.
    ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, kBackupFile), "00");
    EXPECT_EQ(Write(0, Pattern(16, 1)), "00");
    // A backup file shows written data only after the commit, so the read back has to follow it.
    EXPECT_EQ(Run(RDR_DF_COMMIT_TRANSACTION), "00");
    EXPECT_EQ(Read(0, 16), "00" + Pattern(16, 1)) << "MACed";

    ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, kCipherFile), "00");
    // Only the size is passed; the file number, communication setting and rights come from the
    // current file set just before.
    ASSERT_EQ(Run(RDR_DF_CREATE_STD_DATA_FILE, Le3(24)), "00");
    EXPECT_EQ(Write(0, Pattern(24, 5)), "00");
    EXPECT_EQ(Read(0, 24), "00" + Pattern(24, 5)) << "enciphered";
    // Offset 3 and length 5 in bytes are offset 6 and length 10 in hex digits.
    EXPECT_EQ(Read(3, 5), "00" + Pattern(24, 5).substr(6, 10)) << "enciphered, part";

    ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, kValueFile), "00");
    // Behind the 00 status stands the value, low byte first: 0x64 is 100, the credit of 0x32 makes
    // it 150 (0x96), and the debit of 0x1E leaves 120 (0x78). Each change needs its commit before
    // it is read.
    EXPECT_EQ(Run(RDR_DF_GET_VALUE), "0064000000");
    EXPECT_EQ(Run(RDR_DF_CREDIT, "32000000"), "00");
    EXPECT_EQ(Run(RDR_DF_COMMIT_TRANSACTION), "00");
    EXPECT_EQ(Run(RDR_DF_GET_VALUE), "0096000000");
    EXPECT_EQ(Run(RDR_DF_DEBIT, "1E000000"), "00");
    EXPECT_EQ(Run(RDR_DF_COMMIT_TRANSACTION), "00");
    EXPECT_EQ(Run(RDR_DF_GET_VALUE), "0078000000");
  }
};

TEST_P(SamSession, ModeOneRunsTheWholeSessionInTheSam) {
  ASSERT_EQ(Sam(RDR_DF_ACTIVATE_SAM, "01"), "01");
  EXPECT_EQ(Authenticate(0, rdrsim::kDemoKey0), "?") << "host form refused in mode 1";
  ASSERT_EQ(SamAuthenticate(0, kSamCardKey0), "00");
  ExerciseFiles();
  // Drops the traffic so far, so that the search below sees only the one short read.
  SlotCommands();
  // ExerciseFiles ends with the value file current, so the backup file has to be chosen again.
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, kBackupFile), "00");
  EXPECT_EQ(Read(0, 4), "00" + Pattern(16, 1).substr(0, 8));
  const std::vector<std::vector<uint8_t>> sent = SlotCommands();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const std::vector<uint8_t>& c) {
    // The size is tested first because slot commands can be shorter than this index.
    return c.size() > kInsAt && c[kInsAt] == kInsVerifyMac;
  })) << "the MAC is checked by the SAM";
}

TEST_P(SamSession, ModeTwoHandsTheSessionKeyToTheHost) {
  ASSERT_EQ(Sam(RDR_DF_ACTIVATE_SAM, "02"), "02");
  ASSERT_EQ(SamAuthenticate(0, kSamCardKey0), "00");
  // The authentication itself goes through the SAM, so its commands are dropped; after this, not
  // one slot command may appear.
  SlotCommands();
  ExerciseFiles();
  EXPECT_TRUE(SlotCommands().empty()) << "the host does the session's cryptography";
}

TEST_P(SamSession, SingleDesKeyInBothModes) {
  for (const char* mode : {"01", "02"}) {
    ASSERT_EQ(Sam(RDR_DF_ACTIVATE_SAM, mode), mode);
    ASSERT_EQ(SamAuthenticate(1, kSamCardKey1), "00") << mode;
    // The current file is set after SamAuthenticate, which selects the application first.
    ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, kBackupFile), "00");
    EXPECT_EQ(Write(0, Pattern(8, 9)), "00") << mode;
    EXPECT_EQ(Run(RDR_DF_COMMIT_TRANSACTION), "00") << mode;
    EXPECT_EQ(Read(0, 8), "00" + Pattern(8, 9)) << mode << ": MACed under single DES";
  }
}

TEST_P(SamSession, CardRefusalsAndSamRefusals) {
  // The result shows who refused: DAE when the card and the SAM hold different keys, "S" and a
  // status word when the SAM rejects the entry or version, "?" when the current mode does not take
  // the SAM form.
  const struct {
    const char* mode;
    unsigned cardKey;
    unsigned samEntry;
    unsigned version;
    const char* result;
    const char* what;
  } cases[] = {
      {"01", 0, kSamCardKey1, 0, "DAE", "the SAM's key is not the card's"},
      {"02", 1, kSamCardKey0, 0, "DAE", "the SAM's key is not the card's"},
      {"01", 0, kSamCardKey0, 1, "S6A88", "no such key version in the SAM"},
      {"02", 0, 200, 0, "S6A88", "no such SAM entry"},
      {"03", 0, kSamCardKey0, 0, "?", "SAM form in mode 3"},
      {"00", 0, kSamCardKey0, 0, "?", "SAM form without a SAM"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Sam(RDR_DF_ACTIVATE_SAM, c.mode), c.mode);
    EXPECT_EQ(SamAuthenticate(c.cardKey, c.samEntry, c.version), c.result) << c.what;
    ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, "010000E1"), "00");
    // The write is refused too, which shows that the failed authentication left no session behind.
    EXPECT_EQ(Write(0, "AA"), "DAE") << c.what << ": no session";
  }
}

TEST_P(SamSession, ChangesACardKeyThroughTheSam) {
  constexpr uint8_t kNewEntry = 7;
  const rdrsim::DesfireKey newKey = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                     0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78};
  // A SAM that also holds the new key in entry 7 replaces the fixture's in every slot. This comes
  // before the activation, so the session runs against it.
  auto sam = MakeSam({});
  sam->SetKey(kNewEntry, newKey.data(), 0);
  for (int slot = 0; slot < static_cast<int>(rdrsim::kSamSlots); ++slot) sim_->SetSam(slot, sam);

  // The bytes are 01 00 01 00 07 00: card key 1 first, and at the end the pairs naming entry 1 for
  // the old key and entry 7 for the new one. The same input succeeds below, so only the missing
  // SAM mode refuses it here.
  EXPECT_EQ(Run(RDR_DF_CHANGE_KEY,
                "01"
                "00"
                "0100" +
                    Hex1(kNewEntry) + "00"),
            "O")
      << "no SAM mode";
  ASSERT_EQ(Sam(RDR_DF_ACTIVATE_SAM, "01"), "01");
  // The session uses key 0 while key 1 is changed.
  ASSERT_EQ(SamAuthenticate(0, kSamCardKey0), "00");
  // Key 1 from entry 1 to entry 7: another key than the session's.
  EXPECT_EQ(Run(RDR_DF_CHANGE_KEY,
                "01"
                "00"
                "0100" +
                    Hex1(kNewEntry) + "00"),
            "00");
  // The refusal of entry 1 shows that the card really dropped the old key; entry 7 must then be
  // accepted.
  EXPECT_EQ(SamAuthenticate(1, kSamCardKey1), "DAE") << "the old key";
  EXPECT_EQ(SamAuthenticate(1, kNewEntry), "00") << "the new key";
  // In mode 3 the host uses its own copy of the key, so success proves that the card stores
  // exactly the bytes of newKey, independent of the SAM's entry.
  ASSERT_EQ(Sam(RDR_DF_ACTIVATE_SAM, "03"), "03");
  EXPECT_EQ(Authenticate(1, newKey), "00") << "the card holds the SAM's key";
}

INSTANTIATE_TEST_SUITE_P(Protocols, SamSession,
                         ::testing::Values(rdrsim::Protocol::kAscii, rdrsim::Protocol::kBinary),
                         ProtocolName);

}  // namespace
}  // namespace rdrtest
