// DESFire sessions through the exports of rdr_desfire.h: opening, plain operations, the legacy
// authentication with data, records and values in every communication mode, the frame limits
// of both transports, and the card's refusals with their statuses.
#include <string>

#include "desfire_api_fixture.h"

namespace rdrtest {
namespace {

using rdrsim::kDemoKey0;
using rdrsim::kDemoKey1;

// These short names stand for file numbers on the simulated card. The listing test below expects
// the demo application to report its files as 01 to 05.
constexpr uint8_t kText = rdrsim::kDemoStandardFile;
constexpr uint8_t kBackup = rdrsim::kDemoBackupFile;
constexpr uint8_t kValue = rdrsim::kDemoValueFile;
constexpr uint8_t kLinear = rdrsim::kDemoLinearFile;
constexpr uint8_t kCyclic = rdrsim::kDemoCyclicFile;

// SetUp opens a session with flags 0 and no key authenticated, so a test selects its application
// and authenticates itself. TearDown closes whatever session_ holds, so a test that closes the
// session early has to set it to null.
class SessionApi : public SessionTest {};

// OpenSession overwrites session_, so the session from SetUp is closed first or its handle would
// be lost. Nulling it at once keeps TearDown from closing the same handle twice if a later
// assertion ends the test early.
TEST_P(SessionApi, ActivatesTheCardThroughTheKeywords) {
  RDR_CloseDESFireSession(session_);
  session_ = nullptr;
  ASSERT_TRUE(sim_->SetCard(rdrsim::CardSettings{}));  // in the field, not activated
  OpenSession(RDR_DESFIRE_ACTIVATE);
  uint8_t version[28];
  int32_t length = sizeof version;
  ASSERT_EQ(RDR_DFGetVersion(session_, version, &length), RDR_DESFIRE_OK);
  EXPECT_EQ(length, 28);
  // The 28 bytes are 7 of hardware data, 7 of software data and 14 of production data. The
  // production part starts with the 7-byte UID, hence the offset 14.
  EXPECT_EQ(HexOf(version + 14, 7), HexOf(app_->card.Uid().data(), 7));

  // With the card out of the field the activation has to fail, giving no session and a status of
  // its own. The result is not stored in session_, which still holds the session opened above for
  // TearDown to close.
  rdrsim::CardSettings away;
  away.present = false;
  ASSERT_TRUE(sim_->SetCard(away));
  int32_t status = -1;
  EXPECT_EQ(RDR_OpenDESFireSession(reader_, wire_.transport, RDR_DESFIRE_ACTIVATE, &status),
            nullptr);
  EXPECT_EQ(status, RDR_DESFIRE_ACTIVATION_FAILED);
}

TEST_P(SessionApi, ListsApplicationsFilesAndSettings) {
  ASSERT_EQ(Select(0), RDR_DESFIRE_OK);
  uint32_t aids[4] = {};
  // The count goes in as the room in the array and comes back as the number of entries. That is
  // why it is set again before the file list is fetched with the same variable.
  int32_t count = 4;
  ASSERT_EQ(RDR_DFGetApplicationIDs(session_, aids, &count), RDR_DESFIRE_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(aids[0], kDemoAid);

  ASSERT_EQ(Select(kDemoAid), RDR_DESFIRE_OK);
  uint8_t settings = 0;
  uint8_t keys = 0;
  ASSERT_EQ(RDR_DFGetKeySettings(session_, &settings, &keys), RDR_DESFIRE_OK);
  EXPECT_EQ(settings, rdrsim::kDemoKeySettings);
  EXPECT_EQ(keys, 2);
  uint8_t files[32];
  count = sizeof files;
  ASSERT_EQ(RDR_DFGetFileIDs(session_, files, &count), RDR_DESFIRE_OK);
  EXPECT_EQ(HexOf(files, static_cast<size_t>(count)), "0102030405");
  uint8_t fileSettings[32];
  int32_t length = sizeof fileSettings;
  ASSERT_EQ(RDR_DFGetFileSettings(session_, kText, fileSettings, &length), RDR_DESFIRE_OK);
  // The settings read as type 00, communication 00 (plain), access rights 00 E1 low byte first,
  // then the size 32 as 20 00 00. The rights word 0xE100 means read free (E), write with key 1,
  // read-and-write and change with key 0.
  EXPECT_EQ(HexOf(fileSettings, static_cast<size_t>(length)), "000000E1" + Le3(32));
  uint8_t version = 0xFF;
  ASSERT_EQ(RDR_DFGetKeyVersion(session_, 1, &version), RDR_DESFIRE_OK);
  EXPECT_EQ(version, 0xFF) << "the parity bits of key 1's first half";
}

TEST_P(SessionApi, ReadsPlainWithoutAuthentication) {
  ASSERT_EQ(Select(kDemoAid), RDR_DESFIRE_OK);
  ByteVector data;
  ASSERT_EQ(Read(kText, 0, 5, RDR_DESFIRE_COMM_PLAIN, &data), RDR_DESFIRE_OK);
  EXPECT_EQ(std::string(data.begin(), data.end()), "Hello");
  ASSERT_EQ(Read(kText, 0, 0, RDR_DESFIRE_COMM_FROM_FILE, &data), RDR_DESFIRE_OK);
  EXPECT_EQ(data.size(), 32u) << "length 0 reads to the end";
  // The text is shorter than the 32-byte file, so the comparison covers just its characters, and
  // the 1 taken off leaves out the terminating zero. The file's padding after the text is not
  // looked at here.
  EXPECT_EQ(std::memcmp(data.data(), rdrsim::kDemoText, sizeof rdrsim::kDemoText - 1), 0);
  EXPECT_FALSE(RDR_DFIsAuthenticated(session_));
}

// The cases run in one session, so each starts from what the one before left behind. The wrong key
// for key 0 follows three successes, which shows that a failed attempt also ends the
// authentication that was in force.
TEST_P(SessionApi, LegacyAuthenticationWithDesAndTripleDesKeys) {
  struct Case {
    uint8_t keyNo;
    int32_t type;
    ByteVector key;
    int32_t status;
  };
  // Key 1 is expected to authenticate as a DES key both from these first 8 bytes and from all 16.
  // The same 8 bytes offered for key 0 are well formed but wrong, so that refusal comes from the
  // card (AE) and not from the argument check.
  const ByteVector des(kDemoKey1.begin(), kDemoKey1.begin() + 8);
  const Case cases[] = {
      {0, RDR_DESFIRE_KEY_2K3DES, ByteVector(kDemoKey0.begin(), kDemoKey0.end()), RDR_DESFIRE_OK},
      {1, RDR_DESFIRE_KEY_DES, des, RDR_DESFIRE_OK},
      {1, RDR_DESFIRE_KEY_DES, ByteVector(kDemoKey1.begin(), kDemoKey1.end()), RDR_DESFIRE_OK},
      {0, RDR_DESFIRE_KEY_DES, des, Card(0xAE)},
      {2, RDR_DESFIRE_KEY_DES, des, Card(0x40)},
      {1, RDR_DESFIRE_KEY_AES, ByteVector(16), RDR_DESFIRE_BAD_ARGUMENT},
      {1, RDR_DESFIRE_KEY_DES, ByteVector(7), RDR_DESFIRE_BAD_ARGUMENT},
      {1, RDR_DESFIRE_KEY_2K3DES, ByteVector(24), RDR_DESFIRE_BAD_ARGUMENT},
  };
  ASSERT_EQ(Select(kDemoAid), RDR_DESFIRE_OK);
  for (const Case& c : cases) {
    EXPECT_EQ(Authenticate(RDR_DESFIRE_AUTH_LEGACY, c.keyNo, c.type, c.key.data(), c.key.size()),
              c.status)
        << int{c.keyNo} << " " << c.key.size();
    EXPECT_EQ(RDR_DFIsAuthenticated(session_), c.status == RDR_DESFIRE_OK ? 1 : 0);
    // The backup file is written MACed with key 1 or 0: the card shows who is authenticated.
    const bool authenticated = c.status == RDR_DESFIRE_OK;
    // With the file's own mode the write still goes to the card without an authentication, and the
    // card answers AE. Asking for MACed explicitly would be refused by the session itself, as
    // RefusalsCarryTheCardsStatus shows for a read.
    EXPECT_EQ(Write(kBackup, 0, ByteVector{0xAA}, RDR_DESFIRE_COMM_FROM_FILE),
              authenticated ? RDR_DESFIRE_OK : Card(0xAE));
    // The abort drops the byte just written, so the next case starts without an open transaction.
    // Where the write was refused there is nothing to abort, and the card says so with 0C.
    EXPECT_EQ(RDR_DFAbortTransaction(session_), authenticated ? RDR_DESFIRE_OK : Card(0x0C));
  }
}

TEST_P(SessionApi, DataInEveryModeUnderTheLegacySession) {
  // Key 0 holds the backup file's read-and-write right and the value file's.
  ASSERT_EQ(LegacyDemo(0), RDR_DESFIRE_OK);
  const ByteVector data = PatternBytes(20, 3);
  // The backup file is MACed; the explicit mode and the file's give the same.
  ASSERT_EQ(Write(kBackup, 4, data, RDR_DESFIRE_COMM_MACED), RDR_DESFIRE_OK);
  ByteVector read;
  ASSERT_EQ(Read(kBackup, 4, 20, RDR_DESFIRE_COMM_FROM_FILE, &read), RDR_DESFIRE_OK);
  EXPECT_EQ(read, ByteVector(20)) << "a backup file changes at the commit";
  ASSERT_EQ(RDR_DFCommitTransaction(session_), RDR_DESFIRE_OK);
  ASSERT_EQ(Read(kBackup, 4, 20, RDR_DESFIRE_COMM_FROM_FILE, &read), RDR_DESFIRE_OK);
  EXPECT_EQ(read, data);
  // Reading from 0 while the data was written at 4 checks that the offset was honoured: the 20
  // written bytes have to show up from index 4 of the 24 read.
  ASSERT_EQ(Read(kBackup, 0, 24, RDR_DESFIRE_COMM_MACED, &read), RDR_DESFIRE_OK);
  EXPECT_EQ(ByteVector(read.begin() + 4, read.end()), data);

  // The value file is enciphered.
  int32_t value = 0;
  ASSERT_EQ(Value(kValue, RDR_DESFIRE_COMM_ENCIPHERED, &value), RDR_DESFIRE_OK);
  EXPECT_EQ(value, 100);
  // Both bookings fall into one transaction: 100 + 10 - 5 = 105 after the commit. One passes the
  // file's mode and the other names it, and the two have to work together within that transaction.
  EXPECT_EQ(RDR_DFCredit(session_, kValue, 10, RDR_DESFIRE_COMM_FROM_FILE), RDR_DESFIRE_OK);
  EXPECT_EQ(RDR_DFDebit(session_, kValue, 5, RDR_DESFIRE_COMM_ENCIPHERED), RDR_DESFIRE_OK);
  ASSERT_EQ(Value(kValue, RDR_DESFIRE_COMM_FROM_FILE, &value), RDR_DESFIRE_OK);
  EXPECT_EQ(value, 100) << "credit and debit count at the commit";
  ASSERT_EQ(RDR_DFCommitTransaction(session_), RDR_DESFIRE_OK);
  ASSERT_EQ(Value(kValue, RDR_DESFIRE_COMM_FROM_FILE, &value), RDR_DESFIRE_OK);
  EXPECT_EQ(value, 105);
  EXPECT_EQ(RDR_DFDebit(session_, kValue, 50, RDR_DESFIRE_COMM_ENCIPHERED), RDR_DESFIRE_OK);
  ASSERT_EQ(RDR_DFAbortTransaction(session_), RDR_DESFIRE_OK);
  ASSERT_EQ(Value(kValue, RDR_DESFIRE_COMM_ENCIPHERED, &value), RDR_DESFIRE_OK);
  EXPECT_EQ(value, 105) << "the aborted debit left nothing";
  // The value is 105 here, so a debit of 200 would lead to -95 and the card refuses it. The credit
  // of -1 that follows is stopped by the argument check, so its status is not a card status.
  EXPECT_EQ(RDR_DFDebit(session_, kValue, 200, RDR_DESFIRE_COMM_ENCIPHERED), Card(0xBE))
      << "below the lower limit";
  EXPECT_EQ(RDR_DFCredit(session_, kValue, -1, RDR_DESFIRE_COMM_ENCIPHERED),
            RDR_DESFIRE_BAD_ARGUMENT);
  // Key 1 holds read and write but not read-and-write: it may debit, not credit.
  ASSERT_EQ(LegacyDemo(1), RDR_DESFIRE_OK);
  // LegacyDemo selects the application again, which drops the authentication with key 0, so the
  // card judges this credit by key 1 alone. The debit that follows takes 105 to 104 once
  // committed.
  EXPECT_EQ(RDR_DFCredit(session_, kValue, 1, RDR_DESFIRE_COMM_FROM_FILE), Card(0x9D));
  ASSERT_EQ(LegacyDemo(1), RDR_DESFIRE_OK);
  EXPECT_EQ(RDR_DFDebit(session_, kValue, 1, RDR_DESFIRE_COMM_FROM_FILE), RDR_DESFIRE_OK);
  ASSERT_EQ(RDR_DFCommitTransaction(session_), RDR_DESFIRE_OK);
  ASSERT_EQ(Value(kValue, RDR_DESFIRE_COMM_FROM_FILE, &value), RDR_DESFIRE_OK);
  EXPECT_EQ(value, 104);
}

TEST_P(SessionApi, LegacyKeyChangesWithVersions) {
  ASSERT_EQ(LegacyDemo(0), RDR_DESFIRE_OK);
  // A DES key's version sits in the lowest bit of each of its 8 bytes. These bytes are all even
  // and by themselves would give version 0, so the 0x07 read back below has to come from the
  // version argument.
  const uint8_t newKey[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  // Key 1 changed under key 0's right: the old value travels with it.
  ASSERT_EQ(
      RDR_DFChangeKey(session_, 1, RDR_DESFIRE_KEY_DES, newKey, 8, 0x07, kDemoKey1.data(), 16),
      RDR_DESFIRE_OK);
  EXPECT_EQ(RDR_DFIsAuthenticated(session_), 1) << "another key changed";
  uint8_t version = 0;
  ASSERT_EQ(RDR_DFGetKeyVersion(session_, 1, &version), RDR_DESFIRE_OK);
  EXPECT_EQ(version, 0x07);
  // To change a key other than the authenticated one, the card needs the new key combined with the
  // old one. A null old key is therefore an argument error here, while key 0 changing itself below
  // passes null and succeeds.
  EXPECT_EQ(RDR_DFChangeKey(session_, 1, RDR_DESFIRE_KEY_DES, newKey, 8, 0, nullptr, 0),
            RDR_DESFIRE_BAD_ARGUMENT)
      << "another key without its old value";
  // Selecting the application ends the authentication with key 0, so the next call proves that the
  // card now accepts the new key 1 from a fresh start.
  ASSERT_EQ(Select(kDemoAid), RDR_DESFIRE_OK);
  EXPECT_EQ(Authenticate(RDR_DESFIRE_AUTH_LEGACY, 1, RDR_DESFIRE_KEY_DES, newKey, 8),
            RDR_DESFIRE_OK)
      << "the parity bits are no part of a DES key";
  // Key 0 changes itself: the authentication ends with it.
  ASSERT_EQ(LegacyDemo(0), RDR_DESFIRE_OK);
  // The lowest bits of the first 8 bytes alternate 1, 0, 1, 0 and would give version 0xAA. The
  // card has to report 0x42 instead, so the version argument replaces them, and the unmodified
  // bytes still authenticate.
  const uint8_t key0[16] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                            0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
  ASSERT_EQ(RDR_DFChangeKey(session_, 0, RDR_DESFIRE_KEY_2K3DES, key0, 16, 0x42, nullptr, 0),
            RDR_DESFIRE_OK);
  EXPECT_EQ(RDR_DFIsAuthenticated(session_), 0);
  // No new selection is needed: changing key 0 ended the authentication but left the application
  // selected.
  ASSERT_EQ(Authenticate(RDR_DESFIRE_AUTH_LEGACY, 0, RDR_DESFIRE_KEY_2K3DES, key0, 16),
            RDR_DESFIRE_OK);
  ASSERT_EQ(RDR_DFGetKeyVersion(session_, 0, &version), RDR_DESFIRE_OK);
  EXPECT_EQ(version, 0x42);
}

TEST_P(SessionApi, RecordsWrittenCommittedAndRead) {
  ASSERT_EQ(LegacyDemo(0), RDR_DESFIRE_OK);
  struct Case {
    uint8_t fileNo;
    size_t recordSize;
    unsigned written;
    unsigned kept;
  };
  // The linear file keeps its 3 records of 16 bytes. The cyclic file is written 6 times and keeps
  // 4, so its two oldest records are gone by the time it is read.
  const Case cases[] = {{kLinear, 16, 3, 3}, {kCyclic, 8, 6, 4}};
  for (const Case& c : cases) {
    for (unsigned i = 0; i < c.written; ++i) {
      const ByteVector record = PatternBytes(c.recordSize, i);
      ASSERT_EQ(RDR_DFWriteRecord(session_, c.fileNo, 0, record.data(),
                                  static_cast<int32_t>(record.size()), RDR_DESFIRE_COMM_FROM_FILE),
                RDR_DESFIRE_OK);
      // Each record gets its own commit. Without it the card would put the next write into the
      // same uncommitted record instead of starting another.
      ASSERT_EQ(RDR_DFCommitTransaction(session_), RDR_DESFIRE_OK);
    }
    ByteVector expected;
    // The expected data runs from the oldest kept record to the newest, the order in which the
    // card returns them. For the cyclic file that is i = 2 to 5, and for the linear file i = 0 to
    // 2.
    for (unsigned i = c.written - c.kept; i < c.written; ++i) {
      const ByteVector record = PatternBytes(c.recordSize, i);
      expected.insert(expected.end(), record.begin(), record.end());
    }
    ByteVector read(512);
    int32_t length = static_cast<int32_t>(read.size());
    // Offset 0 with count 0 asks for all records, which makes 3 * 16 = 48 bytes for the linear
    // file and 4 * 8 = 32 for the cyclic one.
    ASSERT_EQ(RDR_DFReadRecords(session_, c.fileNo, 0, 0, RDR_DESFIRE_COMM_FROM_FILE, read.data(),
                                &length),
              RDR_DESFIRE_OK);
    read.resize(static_cast<size_t>(length));
    EXPECT_EQ(read, expected) << int{c.fileNo};
    length = 512;
    EXPECT_EQ(RDR_DFReadRecords(session_, c.fileNo, 0, c.kept + 1, RDR_DESFIRE_COMM_FROM_FILE,
                                read.data(), &length),
              Card(0xBE));
    ASSERT_EQ(RDR_DFClearRecordFile(session_, c.fileNo), RDR_DESFIRE_OK);
    ASSERT_EQ(RDR_DFCommitTransaction(session_), RDR_DESFIRE_OK);
    length = 512;
    // Count 0 means all records, but on an empty file the card still answers with the boundary
    // error BE and not with an empty success.
    EXPECT_EQ(RDR_DFReadRecords(session_, c.fileNo, 0, 0, RDR_DESFIRE_COMM_FROM_FILE, read.data(),
                                &length),
              Card(0xBE))
        << "no records left";
  }
}

// Data that fills the first frame exactly, spills one byte into the next, fills two, and far
// more, written and read back in each mode through a legacy session.
TEST_P(SessionApi, DataAtTheFrameLimits) {
  // Applications are created at the card level, so the card's own key is authenticated first.
  // Selecting the new application drops that authentication, and one with the application's key
  // has to follow before files can be created and used.
  ASSERT_EQ(Select(0), RDR_DESFIRE_OK);
  ASSERT_EQ(Authenticate(RDR_DESFIRE_AUTH_LEGACY, 0, RDR_DESFIRE_KEY_DES, kPiccKey.data(), 8),
            RDR_DESFIRE_OK);
  constexpr uint32_t kAid = 0x000042;
  ASSERT_EQ(RDR_DFCreateApplication(session_, kAid, 0x0F, 1, RDR_DESFIRE_KEY_2K3DES,
                                    RDR_DESFIRE_NO_ISO_ID, nullptr, 0),
            RDR_DESFIRE_OK);
  ASSERT_EQ(Select(kAid), RDR_DESFIRE_OK);
  const uint8_t key[16] = {};
  ASSERT_EQ(Authenticate(RDR_DESFIRE_AUTH_LEGACY, 0, RDR_DESFIRE_KEY_2K3DES, key, 16),
            RDR_DESFIRE_OK);
  // The file number doubles as the index into this table: file 0 is plain, file 1 MACed, file 2
  // enciphered.
  const uint8_t modes[] = {RDR_DESFIRE_COMM_PLAIN, RDR_DESFIRE_COMM_MACED,
                           RDR_DESFIRE_COMM_ENCIPHERED};
  constexpr uint32_t kSize = 1024;
  for (uint8_t fileNo = 0; fileNo < 3; ++fileNo) {
    // Rights 0x0000 put each right on key 0, the one authenticated. A free right would make the
    // transfer travel plain whatever the file's setting, and the MACed and enciphered modes would
    // go untested.
    ASSERT_EQ(RDR_DFCreateStdDataFile(session_, fileNo, RDR_DESFIRE_NO_ISO_ID, modes[fileNo],
                                      0x0000, kSize),
              RDR_DESFIRE_OK);
  }
  // Data bytes of a frame after the command code: 59 native, 54 wrapped; the first frame
  // also carries file number, offset and length.
  const size_t room = wire_.transport == RDR_DESFIRE_TRANSPORT_ISO ? 54 : 59;
  // The 7 bytes are one for the file number and three each for offset and length. The first frame
  // thus holds 52 data bytes natively and 47 wrapped.
  const size_t first = room - 7;
  // Natively these are 1, 52, 53, 111, 112 and 1024, and wrapped 1, 47, 48, 101, 102 and 1024. The
  // exact fit holds for plain data. A MAC adds 4 bytes, so 52 MACed bytes already need a second
  // native frame.
  const size_t lengths[] = {1, first, first + 1, first + room, first + room + 1, kSize};
  for (uint8_t fileNo = 0; fileNo < 3; ++fileNo) {
    for (size_t length : lengths) {
      // The seed changes with length and file number, so the bytes left by the previous, shorter
      // write cannot pass for the new data when it is read back.
      const ByteVector data = PatternBytes(length, static_cast<unsigned>(length + fileNo));
      ASSERT_EQ(Write(fileNo, 0, data, modes[fileNo]), RDR_DESFIRE_OK)
          << int{fileNo} << " " << length;
      ByteVector read;
      ASSERT_EQ(Read(fileNo, 0, static_cast<uint32_t>(length), modes[fileNo], &read),
                RDR_DESFIRE_OK)
          << int{fileNo} << " " << length;
      EXPECT_EQ(read, data) << int{fileNo} << " " << length;
    }
  }
}

TEST_P(SessionApi, RefusalsCarryTheCardsStatus) {
  ASSERT_EQ(Select(0x0A0B0C), Card(0xA0));
  ASSERT_EQ(Select(kDemoAid), RDR_DESFIRE_OK);
  ByteVector data;
  EXPECT_EQ(Read(9, 0, 1, RDR_DESFIRE_COMM_PLAIN, &data), Card(0xF0));
  // The file has 32 bytes and the read would end at 35. The card refuses the whole read instead of
  // returning the 2 bytes that exist.
  EXPECT_EQ(Read(kText, 30, 5, RDR_DESFIRE_COMM_PLAIN, &data), Card(0xBE));
  EXPECT_EQ(Write(kText, 0, ByteVector{1}, RDR_DESFIRE_COMM_PLAIN), Card(0xAE));
  EXPECT_EQ(RDR_DFCommitTransaction(session_), Card(0x0C));
  EXPECT_EQ(RDR_DFCreateStdDataFile(session_, kText, RDR_DESFIRE_NO_ISO_ID, 0, 0xEEEE, 8),
            Card(0xDE));
  EXPECT_EQ(RDR_DFDeleteFile(session_, 9), Card(0xF0));
  uint8_t version = 0;
  EXPECT_EQ(RDR_DFGetKeyVersion(session_, 5, &version), Card(0x40));
  // This call and the two after it need a session key, so the session answers without a card
  // status. The refusals above were decided by the card and carry its code on top of the base
  // value.
  EXPECT_EQ(RDR_DFChangeKeySettings(session_, 0x0F), RDR_DESFIRE_NOT_AUTHENTICATED);
  EXPECT_EQ(Read(kBackup, 0, 4, RDR_DESFIRE_COMM_MACED, &data), RDR_DESFIRE_NOT_AUTHENTICATED);
  uint8_t uid[7];
  int32_t length = sizeof uid;
  EXPECT_EQ(RDR_DFGetCardUID(session_, uid, &length), RDR_DESFIRE_NOT_AUTHENTICATED);
  EXPECT_STREQ(RDR_DFStatusText(Card(0xAE)), "card status AE");
  EXPECT_STREQ(RDR_DFStatusText(RDR_DESFIRE_MAC_FAILED), "MAC check failed");
}

TEST_P(SessionApi, AnswersTooLongForTheBufferAreNotWritten) {
  ASSERT_EQ(Select(kDemoAid), RDR_DESFIRE_OK);
  uint8_t buffer[8];
  std::memset(buffer, 0x5A, sizeof buffer);
  // The room given is 4 although the array has 8 bytes. A write past the stated room would still
  // land inside the array and show up as a changed 5A.
  int32_t length = 4;
  EXPECT_EQ(RDR_DFReadData(session_, kText, 0, 5, RDR_DESFIRE_COMM_PLAIN, buffer, &length),
            RDR_DESFIRE_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 5) << "the room it needs";
  EXPECT_EQ(HexOf(buffer, sizeof buffer), "5A5A5A5A5A5A5A5A");
  uint8_t ids[2];
  int32_t count = 2;
  EXPECT_EQ(RDR_DFGetFileIDs(session_, ids, &count), RDR_DESFIRE_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 5);
  // The call replaced the length with what it needs, so the room is set again before the retry. On
  // success the length comes back as the 5 bytes delivered, not the 8 offered.
  length = 8;
  EXPECT_EQ(RDR_DFReadData(session_, kText, 0, 5, RDR_DESFIRE_COMM_PLAIN, buffer, &length),
            RDR_DESFIRE_OK);
  EXPECT_EQ(length, 5);
}

// A negative room holds nothing, not even an empty answer; it learns what the answer takes,
// and stays as it was where the card refuses.
TEST_P(SessionApi, ANegativeRoomHoldsNothing) {
  ASSERT_EQ(Select(0), RDR_DESFIRE_OK);
  uint16_t isoIds[4] = {};
  // Room -1 and room 0 differ even for an empty answer: -1 is too small and is corrected to 0,
  // while 0 is enough and succeeds.
  int32_t count = -1;
  EXPECT_EQ(RDR_DFGetISOFileIDs(session_, isoIds, &count), RDR_DESFIRE_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 0) << "the card level has no ISO file ids";
  count = 0;
  EXPECT_EQ(RDR_DFGetISOFileIDs(session_, isoIds, &count), RDR_DESFIRE_OK);
  EXPECT_EQ(count, 0);

  ASSERT_EQ(Select(kDemoAid), RDR_DESFIRE_OK);
  uint8_t buffer[8];
  std::memset(buffer, 0x5A, sizeof buffer);
  int32_t length = -1;
  EXPECT_EQ(RDR_DFReadData(session_, kText, 0, 5, RDR_DESFIRE_COMM_PLAIN, buffer, &length),
            RDR_DESFIRE_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(HexOf(buffer, sizeof buffer), "5A5A5A5A5A5A5A5A");
  // The card's refusal comes before the room is judged: file 9 does not exist, so the status is F0
  // and the length keeps the value it went in with.
  length = INT32_MIN;
  EXPECT_EQ(RDR_DFReadData(session_, 9, 0, 1, RDR_DESFIRE_COMM_PLAIN, buffer, &length), Card(0xF0));
  EXPECT_EQ(length, INT32_MIN);
  const uint8_t getVersion[] = {0x60};
  length = -1;
  EXPECT_EQ(RDR_DFTransceive(session_, getVersion, 1, buffer, &length),
            RDR_DESFIRE_BUFFER_TOO_SMALL);
  // The answer is one status byte and the 28 version bytes. The length reports all 29, and the
  // buffer keeps its fill.
  EXPECT_EQ(length, 29);
  EXPECT_EQ(HexOf(buffer, sizeof buffer), "5A5A5A5A5A5A5A5A");
}

TEST_P(SessionApi, NullsAndBadArgumentsAreRefusedBeforeTheCard) {
  int32_t status = -1;
  EXPECT_EQ(RDR_OpenDESFireSession(nullptr, RDR_DESFIRE_TRANSPORT_NATIVE, 0, &status), nullptr);
  EXPECT_EQ(status, RDR_DESFIRE_NULL_HANDLE);
  EXPECT_EQ(RDR_OpenDESFireSession(reader_, 7, 0, &status), nullptr);
  EXPECT_EQ(status, RDR_DESFIRE_BAD_ARGUMENT);
  // The unknown flag is refused with a null status pointer as well, so a caller may leave the
  // status out.
  EXPECT_EQ(RDR_OpenDESFireSession(reader_, wire_.transport, 0x80, nullptr), nullptr);
  RDR_CloseDESFireSession(nullptr);
  EXPECT_EQ(RDR_DFSelectApplication(nullptr, 0), RDR_DESFIRE_NULL_HANDLE);
  EXPECT_EQ(RDR_DFIsAuthenticated(nullptr), 0);
  // Opening the session in SetUp may have talked to the reader. The record is emptied here so that
  // the count at the end covers just the refused calls below.
  sim_->ClearReceived();
  uint8_t out[4];
  int32_t length = sizeof out;
  EXPECT_EQ(RDR_DFReadData(session_, kText, 0, 1, RDR_DESFIRE_COMM_PLAIN, out, nullptr),
            RDR_DESFIRE_BAD_ARGUMENT);
  // File number 32 is refused here, while the unused number 9 elsewhere reaches the card and comes
  // back as F0. Offsets and application ids travel in three bytes, so 0x1000000 is the first value
  // that does not fit.
  EXPECT_EQ(RDR_DFReadData(session_, 32, 0, 1, RDR_DESFIRE_COMM_PLAIN, out, &length),
            RDR_DESFIRE_BAD_ARGUMENT);
  EXPECT_EQ(RDR_DFReadData(session_, kText, 0x1000000, 1, RDR_DESFIRE_COMM_PLAIN, out, &length),
            RDR_DESFIRE_BAD_ARGUMENT);
  EXPECT_EQ(RDR_DFReadData(session_, kText, 0, 1, 2, out, &length), RDR_DESFIRE_BAD_ARGUMENT);
  // A write of length 0 is an error, whereas a read of length 0 means the rest of the file.
  EXPECT_EQ(RDR_DFWriteData(session_, kText, 0, out, 0, RDR_DESFIRE_COMM_PLAIN),
            RDR_DESFIRE_BAD_ARGUMENT);
  EXPECT_EQ(RDR_DFWriteData(session_, kText, 0, nullptr, 3, RDR_DESFIRE_COMM_PLAIN),
            RDR_DESFIRE_BAD_ARGUMENT);
  EXPECT_EQ(RDR_DFAuthenticate(session_, 0x55, 0, RDR_DESFIRE_KEY_DES, out, 4),
            RDR_DESFIRE_BAD_ARGUMENT);
  EXPECT_EQ(RDR_DFCreateApplication(session_, 0x1000000, 0x0F, 1, RDR_DESFIRE_KEY_AES,
                                    RDR_DESFIRE_NO_ISO_ID, nullptr, 0),
            RDR_DESFIRE_BAD_ARGUMENT);
  EXPECT_EQ(sim_->Commands().size(), 0u) << "nothing reached the reader";
}

TEST_P(SessionApi, TrafficStaysOutOfTheTrace) {
  RDR_SetDebugOutputState(reader_, 1);
  ASSERT_EQ(LegacyDemo(1), RDR_DESFIRE_OK);
  int32_t value = 0;
  ASSERT_EQ(Value(kValue, RDR_DESFIRE_COMM_ENCIPHERED, &value), RDR_DESFIRE_OK);
  // The empty trace below counts only if tracing is still on, so this checks that the session's
  // work did not leave it switched off.
  EXPECT_EQ(RDR_GetDebugOutputState(reader_), 1);
  char trace[4096] = {};
  RDR_GetDebugOutput(reader_, trace);
  EXPECT_STREQ(trace, "");
  RDR_SetDebugOutputState(reader_, 0);
}

TEST_P(SessionApi, RawCommandsPassAsGiven) {
  const uint8_t getVersion[] = {0x60};
  uint8_t answer[64];
  int32_t length = sizeof answer;
  // The card sends the version in three frames of 7, 7 and 14 data bytes. The call fetches the
  // further frames itself and puts a single status byte in front: 1 + 28 = 29, in both transports.
  ASSERT_EQ(RDR_DFTransceive(session_, getVersion, 1, answer, &length), RDR_DESFIRE_OK);
  EXPECT_EQ(length, 29) << "status, then the three frames' data";
  EXPECT_EQ(answer[0], 0x00);
  // This selects application 0x0A0B0C, sent low byte first, which does not exist. A raw command
  // hands the card's refusal back as data: the call succeeds and the answer is the single byte A0.
  const uint8_t select[] = {0x5A, 0x0C, 0x0B, 0x0A};
  length = sizeof answer;
  ASSERT_EQ(RDR_DFTransceive(session_, select, sizeof select, answer, &length), RDR_DESFIRE_OK);
  EXPECT_EQ(HexOf(answer, static_cast<size_t>(length)), "A0");
}

// Each test runs once per entry of kEveryWire. WireName builds the suffix, such as BinaryIso, and
// the names have to differ because the test framework rejects duplicates.
INSTANTIATE_TEST_SUITE_P(Wires, SessionApi, ::testing::ValuesIn(kEveryWire), WireName);

}  // namespace
}  // namespace rdrtest
