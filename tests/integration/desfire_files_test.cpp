// DESFire files through RDR_DESFire with host cryptography: plain, MACed and enciphered data,
// backup, value and record files with their transactions, and transfers that need chaining.
#include <string>

#include "desfire_fixture.h"

namespace rdrtest {
namespace {

using rdrsim::kDemoKey0;
using rdrsim::kDemoKey1;

// Current-file inputs of the demo files: number, communication setting, rights low, high.
constexpr char kStandardFile[] = "010000E1";
// Read as 02 01 00 11, this is file 2, MACed, with the rights word 0x1100: read key 1, write key
// 1, read-and-write key 0, change key 0. In the files ending in E1 the E makes reading free.
constexpr char kBackupFile[] = "02010011";
constexpr char kValueFile[] = "03030011";
constexpr char kLinearFile[] = "040000E1";
constexpr char kCyclicFile[] = "05010011";

// Run takes its input as hex and returns text: "00" and the data on success, "D" and the card's
// status on a refusal. Read and Write work on the current file, so a test has to set that first.
class DesfireFiles : public DesfireTest {
 protected:
  std::string Read(unsigned offset, unsigned length) {
    return Run(RDR_DF_READ_DATA, Le3(offset) + Le3(length));
  }
  std::string Write(unsigned offset, const std::string& hex) {
    return Run(RDR_DF_WRITE_DATA, Le3(offset) + hex);
  }
};

TEST_P(DesfireFiles, ReadsAndWritesThePlainStandardFile) {
  ASSERT_EQ(Run(RDR_DF_SELECT_APPLICATION, kDemoAidHex), "00");
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, kStandardFile), "00");
  const std::string text = HexOf(rdrsim::kDemoText);
  EXPECT_EQ(Read(0, 32), "00" + text + "00000000") << "reading is free";
  EXPECT_EQ(Write(0, "AA"), "DAE") << "writing takes key 1";

  ASSERT_EQ(Authenticate(1, kDemoKey1), "00");
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, kStandardFile), "00");
  EXPECT_EQ(Write(6, Pattern(8, 3)), "00");
  // Positions in the text count hex digits, two per byte. The 8 bytes written at offset 6 replace
  // digits 12 to 27, so the old text resumes at digit 28.
  EXPECT_EQ(Read(0, 32), "00" + text.substr(0, 12) + Pattern(8, 3) + text.substr(28) + "00000000");
  EXPECT_EQ(Read(30, 2), "000000");
  EXPECT_EQ(Read(30, 3), "DBE") << "past the end";
}

TEST_P(DesfireFiles, BackupFileCommitsAndAborts) {
  ASSERT_EQ(Authenticate(1, kDemoKey1), "00");
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, kBackupFile), "00");
  // 32 hex digits are 16 bytes, the untouched half of the 32-byte file.
  const std::string zeros(32, '0');
  EXPECT_EQ(Run(RDR_DF_COMMIT_TRANSACTION), "D0C") << "nothing to commit";
  EXPECT_EQ(Write(0, Pattern(16, 1)), "00");
  EXPECT_EQ(Read(0, 16), "00" + zeros) << "the committed contents until commit";
  EXPECT_EQ(Run(RDR_DF_COMMIT_TRANSACTION), "00");
  EXPECT_EQ(Read(0, 16), "00" + Pattern(16, 1));

  EXPECT_EQ(Write(4, Pattern(9, 2)), "00");
  EXPECT_EQ(Run(RDR_DF_ABORT_TRANSACTION), "00");
  // The aborted write covered bytes 4 to 12, so both the committed pattern and the zeros behind it
  // have to be intact.
  EXPECT_EQ(Read(0, 32), "00" + Pattern(16, 1) + zeros) << "aborted";
  EXPECT_EQ(Run(RDR_DF_ABORT_TRANSACTION), "D0C") << "nothing to abort";
}

TEST_P(DesfireFiles, ValueFilesBookOnCommitInEveryMode) {
  struct Step {
    int32_t op;
    const char* input;
    const char* result;
  };
  // Values are four bytes, low byte first, so 64000000 is 100. The limited credit may reach the 30
  // of the last debit, but it can be used once: after 20 is booked, even 1 more is refused
  // although 10 were left. The last step shows that the refused bookings changed nothing.
  const Step steps[] = {
      {25, "", "0064000000"},   // 100
      {26, "32000000", "00"},   // credit 50
      {25, "", "0064000000"},   // not before commit
      {30, "", "00"},           //
      {25, "", "0096000000"},   // 150
      {27, "1E000000", "00"},   // debit 30
      {30, "", "00"},           //
      {25, "", "0078000000"},   // 120
      {28, "14000000", "00"},   // limited credit 20, within the last debit
      {30, "", "00"},           //
      {25, "", "008C000000"},   // 140
      {28, "01000000", "DBE"},  // the limited credit is used up
      {27, "E8030000", "DBE"},  // below the lower limit
      {26, "E8030000", "DBE"},  // above the upper limit
      {25, "", "008C000000"},   //
  };
  // The demo's enciphered file, and MACed and plain copies of it: limits 0 to 1000, value 100,
  // limited credit enabled.
  const std::string created = Le3(0) + "00" + "E8030000" + "64000000" + "01";
  const char* files[] = {kValueFile, "06010011", "07000011"};
  for (const char* file : files) {
    ASSERT_EQ(Authenticate(0, kDemoKey0), "00");
    ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, file), "00");
    // The demo's own file is already on the card, so just files 6 and 7 are created. They start at
    // 100 as well, which lets the same steps and results serve all three.
    if (file != kValueFile) {
      ASSERT_EQ(Run(RDR_DF_CREATE_VALUE_FILE, created), "00") << file;
    }
    for (const Step& s : steps) {
      EXPECT_EQ(Run(s.op, s.input), s.result) << file << ": op " << s.op << " " << s.input;
    }
  }
}

TEST_P(DesfireFiles, ChangesTheCurrentFileSettings) {
  ASSERT_EQ(Run(RDR_DF_SELECT_APPLICATION, kDemoAidHex), "00");
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, kStandardFile), "00");
  // The input is the new communication setting and the two rights bytes. The card refuses it
  // without key 0, and the following read checks that the refusal left the settings as they were.
  EXPECT_EQ(Run(RDR_DF_CHANGE_FILE_SETTINGS, "0100E1"), "DAE") << "the change key is key 0";
  EXPECT_EQ(Run(RDR_DF_READ_DATA, Le3(0) + Le3(5)), "00" + HexOf("Hello")) << "still plain";

  // The change key is not free, so the new settings travel enciphered; reads then follow them.
  ASSERT_EQ(Authenticate(0, kDemoKey0), "00");
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, kStandardFile), "00");
  EXPECT_EQ(Run(RDR_DF_CHANGE_FILE_SETTINGS, "010000"), "00") << "MACed, every right key 0";
  // After the status come type 00, communication 01, rights 00 00 and the size 32. The file is not
  // set as current again afterwards, so the reads that follow depend on the new settings having
  // been taken over.
  EXPECT_EQ(Run(RDR_DF_GET_FILE_SETTINGS, "01"), "0000010000" + Le3(32));
  EXPECT_EQ(Run(RDR_DF_READ_DATA, Le3(0) + Le3(5)), "00" + HexOf("Hello"));
  EXPECT_EQ(Run(RDR_DF_WRITE_DATA, Le3(0) + "4A"), "00");
  EXPECT_EQ(Run(RDR_DF_READ_DATA, Le3(0) + Le3(5)), "00" + HexOf("Jello"));
}

// The new key settings travel enciphered with the session key, whose cipher follows from the key
// used to authenticate. The two cases therefore cover both ciphers.
TEST_P(DesfireFiles, ChangesKeySettingsUnderEitherCipher) {
  struct KeySettingsCase {
    const char* aid;
    const rdrsim::DesfireKey& key;
    const char* keys;  // the number of keys that get key settings reports
  };
  const KeySettingsCase cases[] = {
      {kDemoAidHex, kDemoKey0, "02"},  // Triple DES session
      {kPiccAidHex, kPiccKey, "01"},   // single DES session
  };
  for (const KeySettingsCase& c : cases) {
    ASSERT_EQ(Authenticate(0, c.key, c.aid), "00");
    EXPECT_EQ(Run(RDR_DF_CHANGE_KEY_SETTINGS, "0B"), "00") << c.aid;
    EXPECT_EQ(Run(RDR_DF_GET_KEY_SETTINGS), std::string("000B") + c.keys) << c.aid;
  }
}

struct RecordCase {
  const char* file;  // current-file input
  unsigned fileNo;
  unsigned recordSize;
  unsigned written;
  unsigned kept;  // the records the card keeps of those written
};

TEST_P(DesfireFiles, RecordFilesWriteReadAndClear) {
  const RecordCase cases[] = {
      {kLinearFile, 4, 16, 3, 3},
      {kCyclicFile, 5, 8, 6, 4},  // MACed, the oldest records are overwritten
  };
  for (const RecordCase& c : cases) {
    // Clearing takes the read-and-write key.
    ASSERT_EQ(Authenticate(0, kDemoKey0), "00");
    ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, c.file), "00");
    const std::string size = Le3(c.recordSize);
    for (unsigned i = 0; i < c.written; ++i) {
      ASSERT_EQ(Run(RDR_DF_WRITE_RECORD, Le3(0) + size + Pattern(c.recordSize, i)), "00")
          << c.fileNo;
      ASSERT_EQ(Run(RDR_DF_COMMIT_TRANSACTION), "00") << c.fileNo;
    }
    std::string records;
    for (unsigned i = c.written - c.kept; i < c.written; ++i) {
      records += Pattern(c.recordSize, i);
    }
    // The input is record size, offset and count. The offset counts back from the newest record,
    // yet the records come back oldest first, which is the order in which they were collected
    // above.
    EXPECT_EQ(Run(RDR_DF_READ_RECORDS, size + Le3(0) + Le3(c.kept)), "00" + records) << c.fileNo;
    EXPECT_EQ(Run(RDR_DF_READ_RECORDS, size + Le3(0) + Le3(1)),
              "00" + Pattern(c.recordSize, c.written - 1))
        << "offset 0 is the newest record";
    EXPECT_EQ(Run(RDR_DF_READ_RECORDS, size + Le3(1) + Le3(1)),
              "00" + Pattern(c.recordSize, c.written - 2));
    EXPECT_EQ(Run(RDR_DF_READ_RECORDS, size + Le3(0) + Le3(c.kept + 1)), "DBE") << c.fileNo;

    EXPECT_EQ(Run(RDR_DF_CLEAR_RECORD_FILE, Hex1(c.fileNo)), "00");
    // Clearing belongs to the transaction, so the newest record can still be read until the
    // commit. After it even a single record is refused with BE.
    EXPECT_EQ(Run(RDR_DF_READ_RECORDS, size + Le3(0) + Le3(1)),
              "00" + Pattern(c.recordSize, c.written - 1))
        << "cleared on commit";
    EXPECT_EQ(Run(RDR_DF_COMMIT_TRANSACTION), "00");
    EXPECT_EQ(Run(RDR_DF_READ_RECORDS, size + Le3(0) + Le3(1)), "DBE") << c.fileNo << " is empty";
  }
}

struct ChainCase {
  unsigned comm;  // 0 plain, 1 MACed, 3 enciphered
  unsigned length;
  size_t writeFrames;  // 52 payload bytes in the first frame, 59 in each further one
  size_t readFrames;   // the card sends at most 59 bytes a frame
};

TEST_P(DesfireFiles, LongTransfersAreChained) {
  // A MAC adds 4 bytes, so 48 fill the first frame's 52 and 49 spill over. Enciphering adds a
  // 2-byte CRC and pads to 8: 46 becomes 48 and fits, 47 becomes 56 and does not. Plain 230 leaves
  // 178 after the first frame, which takes 4 more.
  const ChainCase cases[] = {
      {0, 52, 1, 1}, {0, 53, 2, 1},  {0, 59, 2, 1}, {0, 60, 2, 2}, {0, 230, 5, 4}, {1, 48, 1, 1},
      {1, 49, 2, 1}, {1, 230, 5, 4}, {3, 46, 1, 1}, {3, 47, 2, 1}, {3, 230, 5, 4},
  };
  ASSERT_EQ(Authenticate(0, kDemoKey0), "00");
  constexpr unsigned fileNo = 6;
  for (const ChainCase& c : cases) {
    // All rights with key 0, so every transfer uses the file's setting.
    ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, Hex1(fileNo) + Hex1(c.comm) + "0000"), "00");
    ASSERT_EQ(Run(RDR_DF_CREATE_STD_DATA_FILE, Le3(c.length)), "00") << fileNo;
    const std::string data = Pattern(c.length, c.length);
    // FramesSent counts from its previous call, so this one discards the frames used to set up the
    // file.
    FramesSent();
    EXPECT_EQ(Run(RDR_DF_WRITE_DATA, Le3(0) + data), "00") << c.comm << " " << c.length;
    EXPECT_EQ(FramesSent(), c.writeFrames) << "write, setting " << c.comm << ", " << c.length;
    EXPECT_EQ(Run(RDR_DF_READ_DATA, Le3(0) + Le3(c.length)), "00" + data)
        << c.comm << " " << c.length;
    EXPECT_EQ(FramesSent(), c.readFrames) << "read, setting " << c.comm << ", " << c.length;
    // The number is used again by the next case with another size, and creating it would be
    // refused while the old file exists.
    ASSERT_EQ(Run(RDR_DF_DELETE_FILE, Hex1(fileNo)), "00");
  }
}

TEST_P(DesfireFiles, FreeReadOnAMacedFileTravelsPlain) {
  // Read free, write key 1, read-and-write key 0: reading under key 1 uses the free right.
  ASSERT_EQ(Authenticate(0, kDemoKey0), "00");
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, "060100E1"), "00");
  ASSERT_EQ(Run(RDR_DF_CREATE_STD_DATA_FILE, Le3(16)), "00");
  // Key 0 holds the read-and-write right, so reading under it would use the file's MACed setting.
  // Key 1 has no right to read of its own here, which leaves the free one, and the answer has to
  // be taken without a MAC.
  ASSERT_EQ(Authenticate(1, kDemoKey1), "00");
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, "060100E1"), "00");
  EXPECT_EQ(Write(0, Pattern(16, 9)), "00") << "the write right is key 1's: MACed";
  EXPECT_EQ(Read(0, 16), "00" + Pattern(16, 9));
}

struct CardErrorCase {
  int keyNo;  // -1: no authentication
  const char* file;
  int32_t op;
  std::string input;
  const char* result;
  const char* what;
};

TEST_P(DesfireFiles, CardRefusalsComeBackWithTheirStatus) {
  const CardErrorCase cases[] = {
      {0, "09000000", 21, Le3(0) + Le3(4), "DF0", "file not found"},
      {0, "09000000", 25, "", "DF0", "no value file"},
      {1, kValueFile, 26, "01000000", "D9D", "credit takes key 0"},
      {-1, kBackupFile, 21, Le3(0) + Le3(4), "DAE", "not authenticated"},
      {0, kStandardFile, 25, "", "D9E", "not a value file"},
  };
  for (const CardErrorCase& c : cases) {
    if (c.keyNo < 0) {
      // Selecting the application also ends the authentication left by the case before, which this
      // case needs in order to be refused with AE.
      ASSERT_EQ(Run(RDR_DF_SELECT_APPLICATION, kDemoAidHex), "00");
    } else {
      const rdrsim::DesfireKey& key = c.keyNo == 0 ? kDemoKey0 : kDemoKey1;
      ASSERT_EQ(Authenticate(static_cast<unsigned>(c.keyNo), key), "00");
    }
    ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, c.file), "00");
    EXPECT_EQ(Run(c.op, c.input), c.result) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Protocols, DesfireFiles,
                         ::testing::Values(rdrsim::Protocol::kAscii, rdrsim::Protocol::kBinary),
                         ProtocolName);

}  // namespace
}  // namespace rdrtest
