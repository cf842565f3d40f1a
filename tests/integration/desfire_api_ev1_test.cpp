// DESFire sessions with EV1 secure messaging against the simulated EV1 card: a personalisation
// with AES keys (the card master key changed to AES, an application with AES keys, files of the
// five types in the three communication modes), data at the frame limits, records, values with
// commit and abort, key changes across types with their versions, the enciphered card UID, the
// card's refusals, and the faults of a CMAC or cryptogram that does not check.
#include <array>
#include <functional>
#include <string>

#include "desfire_api_fixture.h"

namespace rdrtest {
namespace {

using Key16 = std::array<uint8_t, 16>;
using Key24 = std::array<uint8_t, 24>;

// The selectable application of the personalised card. GetDFNames and GetApplicationIDs must give
// this value back, so the tests take it from here for the creation and for the expected answers.
constexpr uint32_t kAesAid = 0x00A1E5;
constexpr uint32_t kTripleAid = 0x003D35;
constexpr int32_t kAesIsoFid = 0xE110;
// Seven characters without a terminating zero; the length goes along as sizeof kDfName, and the
// expected DF name record counts on it.
constexpr uint8_t kDfName[] = {'r', 'd', 'r', '.', 'e', 'v', '1'};

const Key16 kPiccAes = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78,
                        0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};
const Key16 kAppKey0 = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                        0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
const Key16 kAppKey1 = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                        0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};
// The key of whatever has not been changed yet: its first 8 bytes serve as the blank card's DES
// master key, all 16 as the keys of a fresh AES application. On the personalised demo card it
// serves as a wrong key instead.
const Key16 kZero16 = {};
const Key24 kZero24 = {};
const Key24 kTriple1 = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB,
                        0xDC, 0xED, 0xFE, 0x0F, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// Files of the AES application: the five types in each communication mode, rights read 1,
// write 1, read-and-write 1, change 0.
constexpr uint16_t kRights = 0x1110;
// The order matters: file numbers are computed from the index, and the file settings check takes
// index 2 to be the enciphered mode.
constexpr uint8_t kModes[] = {RDR_DESFIRE_COMM_PLAIN, RDR_DESFIRE_COMM_MACED,
                              RDR_DESFIRE_COMM_ENCIPHERED};
constexpr uint32_t kDataSize = 512;
// File number = mode * 5 + type, so three modes and five types fill 0 to 14 without overlap; the
// enciphered standard file is 2 * 5 + 0 = 10. The argument is the index into kModes, not the
// communication mode's own value.
uint8_t StdFile(size_t mode) {
  return static_cast<uint8_t>(mode * 5 + 0);
}
uint8_t BackupFile(size_t mode) {
  return static_cast<uint8_t>(mode * 5 + 1);
}
uint8_t ValueFile(size_t mode) {
  return static_cast<uint8_t>(mode * 5 + 2);
}
uint8_t LinearFile(size_t mode) {
  return static_cast<uint8_t>(mode * 5 + 3);
}
uint8_t CyclicFile(size_t mode) {
  return static_cast<uint8_t>(mode * 5 + 4);
}

// The simulated card's AES work takes its time under valgrind; no test here waits for an
// answer that does not come.
constexpr int32_t kEv1TimeoutMs = 1000;

// Fixture for the EV1 tests. SetUp leaves an open session on the demo card; a test then puts its
// own card in the field through UseCard or StartOnBlankCard and must select and authenticate on it
// before anything else. The helpers return the status instead of asserting it, so that tests can
// expect refusals as well as successes.
class SessionEv1 : public SessionTest {
 protected:
  // The base goes first, since the timeout is set on the comm_ handle that its set-up provides.
  void SetUp() override {
    SessionTest::SetUp();
    RDR_SetCommTimeout(comm_, kEv1TimeoutMs);
  }
  int32_t Aes(uint8_t keyNo, const Key16& key) {
    return Authenticate(RDR_DESFIRE_AUTH_AES, keyNo, RDR_DESFIRE_KEY_AES, key.data(), key.size());
  }
  // A null old key is for changing the key the session is authenticated with, and goes out with
  // length 0. For another key the old value is needed, because the DESFire cryptogram then carries
  // the new key combined by XOR with the old one.
  int32_t ChangeAes(uint8_t keyNo, const Key16& key, uint8_t version, const Key16* old) {
    return RDR_DFChangeKey(session_, keyNo, RDR_DESFIRE_KEY_AES, key.data(), 16, version,
                           old != nullptr ? old->data() : nullptr, old != nullptr ? 16 : 0);
  }

  // The card as an issuer leaves it: card master key AES, an AES application with three keys
  // and ISO names, and its files.
  void Personalise() {
    ASSERT_EQ(Select(0), RDR_DESFIRE_OK);
    // The blank card's master key is DES zeros: ISO authentication, then the change to AES.
    ASSERT_EQ(Authenticate(RDR_DESFIRE_AUTH_ISO, 0, RDR_DESFIRE_KEY_DES, kZero16.data(), 8),
              RDR_DESFIRE_OK);
    // The change is made under the very key it replaces, so no old key is given. It ends the
    // authentication, and the AES authentication that follows proves that the card took the new
    // key.
    ASSERT_EQ(ChangeAes(0, kPiccAes, 0x01, nullptr), RDR_DESFIRE_OK);
    EXPECT_EQ(RDR_DFIsAuthenticated(session_), 0) << "its own key changed";
    ASSERT_EQ(Aes(0, kPiccAes), RDR_DESFIRE_OK);
    ASSERT_EQ(RDR_DFCreateApplication(session_, kAesAid, 0x0F, 3, RDR_DESFIRE_KEY_AES, kAesIsoFid,
                                      kDfName, sizeof kDfName),
              RDR_DESFIRE_OK);
    ASSERT_EQ(Select(kAesAid), RDR_DESFIRE_OK);
    ASSERT_EQ(Aes(0, kZero16), RDR_DESFIRE_OK);
    // Key 1 has to change before key 0. Key 0 is the key in use, and changing it ends the
    // authentication that both changes need. Key 2 stays at zeros with version 0, which the key
    // version check relies on.
    ASSERT_EQ(ChangeAes(1, kAppKey1, 0x12, &kZero16), RDR_DESFIRE_OK) << "another key";
    EXPECT_EQ(RDR_DFIsAuthenticated(session_), 1);
    ASSERT_EQ(ChangeAes(0, kAppKey0, 0x10, nullptr), RDR_DESFIRE_OK) << "its own key";
    ASSERT_EQ(Aes(0, kAppKey0), RDR_DESFIRE_OK);
    for (size_t m = 0; m < 3; ++m) {
      const uint8_t mode = kModes[m];
      // The ISO file identifiers run beside the file numbers: 0xE200 + file number. For m = 2 the
      // standard file 10 gets 0xE20A and the linear file 13 gets 0xE20D. The value file's place,
      // offset 2, stays empty because its creation takes no identifier.
      const int32_t fid = static_cast<int32_t>(0xE200 + m * 5);
      ASSERT_EQ(RDR_DFCreateStdDataFile(session_, StdFile(m), fid, mode, kRights, kDataSize),
                RDR_DESFIRE_OK);
      ASSERT_EQ(RDR_DFCreateBackupDataFile(session_, BackupFile(m), fid + 1, mode, kRights, 64),
                RDR_DESFIRE_OK);
      // Lower limit -100, upper limit 1000, starting value 50. The value steps of the data test
      // are worked out from these three numbers.
      ASSERT_EQ(RDR_DFCreateValueFile(session_, ValueFile(m), mode, kRights, -100, 1000, 50, 1),
                RDR_DESFIRE_OK);
      // Room for four records of 24 bytes, so the fifth write in the data test is refused.
      ASSERT_EQ(
          RDR_DFCreateLinearRecordFile(session_, LinearFile(m), fid + 3, mode, kRights, 24, 4),
          RDR_DESFIRE_OK);
      // Four records of 10 bytes, of which three can be read back: a cyclic file keeps one record
      // spare for the write under way.
      ASSERT_EQ(
          RDR_DFCreateCyclicRecordFile(session_, CyclicFile(m), fid + 4, mode, kRights, 10, 4),
          RDR_DESFIRE_OK);
    }
  }
  // A card of the test's own in the field in place of the demo card.
  void UseCard(rdrsim::DesfireCard card) {
    // app_ is replaced together with the card, since tests read the expected UID from app_->card
    // and CorruptingCard wraps app_. Keeping the old pointer would compare against a card no
    // longer in the field.
    app_ = std::make_shared<DesfireApp>(std::move(card));
    sim_->SetCardApplication(app_);
  }
  void StartOnBlankCard() { UseCard(rdrsim::DesfireCard()); }
};

// Reads the personalisation back through the information commands, first at card level and then
// inside the application, so that each expected value follows from an argument given in
// Personalise.
TEST_P(SessionEv1, PersonalisesWithAesKeys) {
  StartOnBlankCard();
  Personalise();
  ASSERT_EQ(Select(0), RDR_DESFIRE_OK);
  uint8_t settings = 0;
  uint8_t keys = 0;
  // Authentication comes after the selection, because selecting an application drops the
  // authentication held before.
  ASSERT_EQ(Aes(0, kPiccAes), RDR_DESFIRE_OK);
  ASSERT_EQ(RDR_DFGetKeySettings(session_, &settings, &keys), RDR_DESFIRE_OK);
  // The low bits count the keys and the top bits give their type: 0x80 for AES plus 1 key is 0x81.
  EXPECT_EQ(keys, 0x81) << "one key, AES";
  uint8_t version = 0;
  ASSERT_EQ(RDR_DFGetKeyVersion(session_, 0, &version), RDR_DESFIRE_OK);
  EXPECT_EQ(version, 0x01);
  uint32_t aids[4];
  // Capacity on the way in, number of entries on the way out; this is why count and length are set
  // again before later calls.
  int32_t count = 4;
  ASSERT_EQ(RDR_DFGetApplicationIDs(session_, aids, &count), RDR_DESFIRE_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(aids[0], kAesAid);
  uint32_t free = 0;
  ASSERT_EQ(RDR_DFGetFreeMemory(session_, &free), RDR_DESFIRE_OK);
  EXPECT_GT(free, 0u);
  EXPECT_LT(free, 4096u);

  // The DF names plain, and under the AES session with the card's CMAC checked.
  const std::string names = "0C" + Le3(kAesAid) + "10E1" + HexOf(kDfName, sizeof kDfName);
  // The selection at the top of the loop drops the authentication left from above, which makes the
  // first pass a plain one. The expected record opens with its length: 3 bytes of AID, 2 of ISO
  // identifier and 7 of name make 12, or 0C. The identifier 0xE110 travels low byte first as 10E1.
  for (bool authenticated : {false, true}) {
    ASSERT_EQ(Select(0), RDR_DESFIRE_OK);
    if (authenticated) {
      ASSERT_EQ(Aes(0, kPiccAes), RDR_DESFIRE_OK);
    }
    uint8_t records[64];
    int32_t length = sizeof records;
    ASSERT_EQ(RDR_DFGetDFNames(session_, records, &length), RDR_DESFIRE_OK);
    EXPECT_EQ(HexOf(records, static_cast<size_t>(length)), names);
    EXPECT_EQ(RDR_DFIsAuthenticated(session_), authenticated ? 1 : 0);
  }
  int32_t length = 0;

  ASSERT_EQ(Select(kAesAid), RDR_DESFIRE_OK);
  ASSERT_EQ(Aes(1, kAppKey1), RDR_DESFIRE_OK);
  uint8_t ids[32];
  count = sizeof ids;
  ASSERT_EQ(RDR_DFGetFileIDs(session_, ids, &count), RDR_DESFIRE_OK);
  // Five types in three modes; the 12 ISO identifiers below are these 15 less the three value
  // files.
  EXPECT_EQ(count, 15);
  uint16_t isoIds[32];
  count = 32;
  ASSERT_EQ(RDR_DFGetISOFileIDs(session_, isoIds, &count), RDR_DESFIRE_OK);
  EXPECT_EQ(count, 12) << "value files have none";
  // Versions by key number: key 0 and key 1 as set in Personalise, key 2 untouched.
  const uint8_t expectedKeys[] = {0x10, 0x12, 0x00};
  for (uint8_t keyNo = 0; keyNo < 3; ++keyNo) {
    ASSERT_EQ(RDR_DFGetKeyVersion(session_, keyNo, &version), RDR_DESFIRE_OK);
    EXPECT_EQ(version, expectedKeys[keyNo]) << int{keyNo};
  }
  uint8_t fileSettings[32];
  length = sizeof fileSettings;
  // The expected string reads as type 00, communication mode 03, rights 0x1110 as 1011, and size
  // 512 as 000200.
  ASSERT_EQ(RDR_DFGetFileSettings(session_, StdFile(2), fileSettings, &length), RDR_DESFIRE_OK);
  // Standard file, enciphered, rights 0x1110 low byte first, the size.
  EXPECT_EQ(HexOf(fileSettings, static_cast<size_t>(length)), "00031011" + Le3(kDataSize));
}

// Takes the five file types through each communication mode on one card. The steps build on each
// other: the values, records and authentication left by one are what the next starts from.
TEST_P(SessionEv1, DataRecordsAndValuesInEveryMode) {
  StartOnBlankCard();
  Personalise();
  // Key 1 holds the read, write and read-and-write rights, so this one authentication also covers
  // the credit and the clearing of the record file.
  ASSERT_EQ(Aes(1, kAppKey1), RDR_DESFIRE_OK);
  // Frame limits: 59 data bytes a native frame, 54 a wrapped one; the first also carries
  // file number, offset and length.
  const size_t room = wire_.transport == RDR_DESFIRE_TRANSPORT_ISO ? 54 : 59;
  // The header takes 1 + 3 + 3 = 7 bytes of the first frame. In plain mode on a native wire, 59 -
  // 7 = 52 bytes just fill one frame, 53 need a second, and 2 * 59 - 7 = 111 just fill two.
  // Wrapped, the same limits are 47, 48 and 101. The MAC or padding of the other modes moves these
  // edges.
  const size_t lengths[] = {1, room - 7, room - 6, 2 * room - 7, 230, kDataSize};
  for (size_t m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    for (size_t length : lengths) {
      const ByteVector data = PatternBytes(length, static_cast<unsigned>(length + m));
      // The write leaves the mode to the file's settings and the read names it, so a wrong mode
      // taken from the settings shows up as a mismatch or a failed status.
      ASSERT_EQ(Write(StdFile(m), 0, data, RDR_DESFIRE_COMM_FROM_FILE), RDR_DESFIRE_OK) << length;
      ByteVector read;
      ASSERT_EQ(Read(StdFile(m), 0, static_cast<uint32_t>(length), kModes[m], &read),
                RDR_DESFIRE_OK)
          << length;
      EXPECT_EQ(read, data) << length;
    }
    const bool enciphered = kModes[m] == RDR_DESFIRE_COMM_ENCIPHERED;
    EXPECT_EQ(Write(StdFile(m), 0, ByteVector(RDR_DESFIRE_MAX_ENCIPHERED + 1), kModes[m]),
              enciphered ? RDR_DESFIRE_BAD_ARGUMENT : Card(0xBE))
        << "refused by the session, or by the card for the file's size";
    // The card's refusal ended the authentication in the plain and MACed modes. In the enciphered
    // mode the session turned the call down itself, so the authentication still stands and the
    // next read depends on it.
    if (!enciphered) {
      ASSERT_EQ(Aes(1, kAppKey1), RDR_DESFIRE_OK);
    }
    ByteVector read;
    // Length 0 asks for everything from the offset to the end of the file, here 512 bytes.
    ASSERT_EQ(Read(StdFile(m), 0, 0, kModes[m], &read), RDR_DESFIRE_OK) << "the whole file";
    EXPECT_EQ(read.size(), kDataSize);

    // Backup file: the change counts at the commit; an abort drops it.
    const ByteVector backup = PatternBytes(40, 9);
    ASSERT_EQ(Write(BackupFile(m), 8, backup, kModes[m]), RDR_DESFIRE_OK);
    ASSERT_EQ(Read(BackupFile(m), 8, 40, kModes[m], &read), RDR_DESFIRE_OK);
    // Before the commit a read still gives the committed content, which is zeros in a new file.
    EXPECT_EQ(read, ByteVector(40));
    ASSERT_EQ(RDR_DFCommitTransaction(session_), RDR_DESFIRE_OK);
    ASSERT_EQ(Read(BackupFile(m), 8, 40, kModes[m], &read), RDR_DESFIRE_OK);
    EXPECT_EQ(read, backup);
    ASSERT_EQ(Write(BackupFile(m), 8, ByteVector(40, 0x77), kModes[m]), RDR_DESFIRE_OK);
    ASSERT_EQ(RDR_DFAbortTransaction(session_), RDR_DESFIRE_OK);
    ASSERT_EQ(Read(BackupFile(m), 8, 40, kModes[m], &read), RDR_DESFIRE_OK);
    EXPECT_EQ(read, backup);

    // Values: credit and debit with commit, a debit aborted, limits.
    int32_t value = 0;
    ASSERT_EQ(Value(ValueFile(m), kModes[m], &value), RDR_DESFIRE_OK);
    EXPECT_EQ(value, 50);
    ASSERT_EQ(RDR_DFCredit(session_, ValueFile(m), 25, kModes[m]), RDR_DESFIRE_OK);
    ASSERT_EQ(RDR_DFDebit(session_, ValueFile(m), 100, RDR_DESFIRE_COMM_FROM_FILE), RDR_DESFIRE_OK);
    ASSERT_EQ(RDR_DFCommitTransaction(session_), RDR_DESFIRE_OK);
    ASSERT_EQ(Value(ValueFile(m), RDR_DESFIRE_COMM_FROM_FILE, &value), RDR_DESFIRE_OK);
    // 50 + 25 - 100 = -25. Credit and debit wait together for the one commit.
    EXPECT_EQ(value, -25) << "below zero, above the lower limit";
    ASSERT_EQ(RDR_DFDebit(session_, ValueFile(m), 10, kModes[m]), RDR_DESFIRE_OK);
    ASSERT_EQ(RDR_DFAbortTransaction(session_), RDR_DESFIRE_OK);
    ASSERT_EQ(Value(ValueFile(m), kModes[m], &value), RDR_DESFIRE_OK);
    EXPECT_EQ(value, -25);
    // -25 - 100 = -125 lies below the lower limit of -100, so the card refuses at the debit itself
    // and not at a commit.
    EXPECT_EQ(RDR_DFDebit(session_, ValueFile(m), 100, kModes[m]), Card(0xBE));
    EXPECT_EQ(RDR_DFIsAuthenticated(session_), 0) << "a refusal ends an EV1 session";
    ASSERT_EQ(Aes(1, kAppKey1), RDR_DESFIRE_OK);

    // Records: linear and cyclic, the newest last.
    for (unsigned i = 0; i < 5; ++i) {
      const ByteVector linear = PatternBytes(24, i);
      const ByteVector cyclic = PatternBytes(10, i + 50);
      const int32_t linearStatus =
          RDR_DFWriteRecord(session_, LinearFile(m), 0, linear.data(), 24, kModes[m]);
      EXPECT_EQ(linearStatus, i < 4 ? RDR_DESFIRE_OK : Card(0xBE)) << i;
      // The refusal of the fifth linear record ended the session, and the cyclic write below needs
      // a new authentication.
      if (linearStatus != RDR_DESFIRE_OK) {
        ASSERT_EQ(Aes(1, kAppKey1), RDR_DESFIRE_OK);
      }
      ASSERT_EQ(RDR_DFWriteRecord(session_, CyclicFile(m), 0, cyclic.data(), 10, kModes[m]),
                RDR_DESFIRE_OK);
      // The commit makes the record count and closes it, so the next turn's write starts a new
      // record.
      ASSERT_EQ(RDR_DFCommitTransaction(session_), RDR_DESFIRE_OK);
    }
    ByteVector records(256);
    int32_t length = 256;
    ASSERT_EQ(RDR_DFReadRecords(session_, LinearFile(m), 0, 0, kModes[m], records.data(), &length),
              RDR_DESFIRE_OK);
    // Offset 0 and count 0 ask for all records: 4 * 24 = 96 bytes, oldest first. The last record
    // therefore starts at 72 and holds pattern 3, as the fifth was not taken.
    EXPECT_EQ(length, 4 * 24);
    EXPECT_EQ(ByteVector(records.begin() + 72, records.begin() + 96), PatternBytes(24, 3));
    length = 256;
    ASSERT_EQ(RDR_DFReadRecords(session_, CyclicFile(m), 0, 3, kModes[m], records.data(), &length),
              RDR_DESFIRE_OK);
    ASSERT_EQ(length, 30) << "three kept of five written";
    // Patterns 50 to 54 were written and 52, 53 and 54 remain, so the oldest one left comes first.
    EXPECT_EQ(ByteVector(records.begin(), records.begin() + 10), PatternBytes(10, 52));
    // Clearing, like writing, takes effect at the commit.
    ASSERT_EQ(RDR_DFClearRecordFile(session_, LinearFile(m)), RDR_DESFIRE_OK);
    ASSERT_EQ(RDR_DFCommitTransaction(session_), RDR_DESFIRE_OK);
  }
}

// Climbs from no authentication through legacy to ISO; the first two must be refused by the
// session, the third gives the UID.
TEST_P(SessionEv1, CardUidComesEnciphered) {
  StartOnBlankCard();
  ASSERT_EQ(Select(0), RDR_DESFIRE_OK);
  uint8_t uid[10];
  int32_t length = sizeof uid;
  EXPECT_EQ(RDR_DFGetCardUID(session_, uid, &length), RDR_DESFIRE_NOT_AUTHENTICATED);
  ASSERT_EQ(Authenticate(RDR_DESFIRE_AUTH_LEGACY, 0, RDR_DESFIRE_KEY_DES, kZero16.data(), 8),
            RDR_DESFIRE_OK);
  EXPECT_EQ(RDR_DFGetCardUID(session_, uid, &length), RDR_DESFIRE_NOT_AUTHENTICATED)
      << "EV1 secure messaging only";
  ASSERT_EQ(Authenticate(RDR_DESFIRE_AUTH_ISO, 0, RDR_DESFIRE_KEY_DES, kZero16.data(), 8),
            RDR_DESFIRE_OK);
  ASSERT_EQ(RDR_DFGetCardUID(session_, uid, &length), RDR_DESFIRE_OK);
  EXPECT_EQ(HexOf(uid, static_cast<size_t>(length)), HexOf(app_->card.Uid().data(), 7));
  sim_->ClearReceived();
  length = 4;
  // The card's answer has been taken and deciphered by the time the size is found too small, so
  // length reports the 7 bytes needed and the authentication stays. The free memory call then
  // proves it: EV1 chains its initialisation vector from message to message, and a session out of
  // step would fail that CMAC.
  EXPECT_EQ(RDR_DFGetCardUID(session_, uid, &length), RDR_DESFIRE_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(RDR_DFIsAuthenticated(session_), 1) << "the session is still in step";
  uint32_t free = 0;
  EXPECT_EQ(RDR_DFGetFreeMemory(session_, &free), RDR_DESFIRE_OK);
  const uint8_t option = 0x00;  // card settings: formatting stays allowed, random UID off
  EXPECT_EQ(RDR_DFSetConfiguration(session_, 0x00, &option, 1), RDR_DESFIRE_OK);
}

TEST_P(SessionEv1, KeysChangeAcrossTypesWithVersions) {
  StartOnBlankCard();
  ASSERT_EQ(Select(0), RDR_DESFIRE_OK);
  ASSERT_EQ(Authenticate(RDR_DESFIRE_AUTH_ISO, 0, RDR_DESFIRE_KEY_DES, kZero16.data(), 8),
            RDR_DESFIRE_OK);
  // The card master key: DES -> 3K3DES -> AES -> 2K3DES, each with its version.
  ASSERT_EQ(
      RDR_DFChangeKey(session_, 0, RDR_DESFIRE_KEY_3K3DES, kTriple1.data(), 24, 0x21, nullptr, 0),
      RDR_DESFIRE_OK);
  // Changing the key in use ended the session, so every link of the chain authenticates anew, with
  // the new key and its type.
  ASSERT_EQ(Authenticate(RDR_DESFIRE_AUTH_ISO, 0, RDR_DESFIRE_KEY_3K3DES, kTriple1.data(), 24),
            RDR_DESFIRE_OK);
  uint8_t version = 0;
  ASSERT_EQ(RDR_DFGetKeyVersion(session_, 0, &version), RDR_DESFIRE_OK);
  EXPECT_EQ(version, 0x21);
  ASSERT_EQ(ChangeAes(0, kPiccAes, 0x33, nullptr), RDR_DESFIRE_OK);
  ASSERT_EQ(Aes(0, kPiccAes), RDR_DESFIRE_OK);
  ASSERT_EQ(RDR_DFGetKeyVersion(session_, 0, &version), RDR_DESFIRE_OK);
  EXPECT_EQ(version, 0x33);
  ASSERT_EQ(RDR_DFChangeKey(session_, 0, RDR_DESFIRE_KEY_2K3DES, rdrsim::kDemoKey0.data(), 16, 0x44,
                            nullptr, 0),
            RDR_DESFIRE_OK);
  ASSERT_EQ(
      Authenticate(RDR_DESFIRE_AUTH_ISO, 0, RDR_DESFIRE_KEY_2K3DES, rdrsim::kDemoKey0.data(), 16),
      RDR_DESFIRE_OK);
  ASSERT_EQ(RDR_DFGetKeyVersion(session_, 0, &version), RDR_DESFIRE_OK);
  EXPECT_EQ(version, 0x44);
  // The failed attempt also drops the standing authentication, which is why the 2K3DES one is made
  // again before the application is created.
  EXPECT_EQ(Aes(0, kPiccAes), Card(0xAE)) << "the AES key is gone";

  // An application of 3K3DES keys: its keys change among themselves, with versions.
  ASSERT_EQ(
      Authenticate(RDR_DESFIRE_AUTH_ISO, 0, RDR_DESFIRE_KEY_2K3DES, rdrsim::kDemoKey0.data(), 16),
      RDR_DESFIRE_OK);
  ASSERT_EQ(RDR_DFCreateApplication(session_, kTripleAid, 0x0F, 2, RDR_DESFIRE_KEY_3K3DES,
                                    RDR_DESFIRE_NO_ISO_ID, nullptr, 0),
            RDR_DESFIRE_OK);
  ASSERT_EQ(Select(kTripleAid), RDR_DESFIRE_OK);
  ASSERT_EQ(Authenticate(RDR_DESFIRE_AUTH_ISO, 0, RDR_DESFIRE_KEY_3K3DES, kZero24.data(), 24),
            RDR_DESFIRE_OK);
  // Authenticated with key 0 and changing key 1, so the old value, zeros in a new application,
  // must be given. The authentication survives, and the version can be read at once.
  ASSERT_EQ(RDR_DFChangeKey(session_, 1, RDR_DESFIRE_KEY_3K3DES, kTriple1.data(), 24, 0x5A,
                            kZero24.data(), 24),
            RDR_DESFIRE_OK);
  ASSERT_EQ(RDR_DFGetKeyVersion(session_, 1, &version), RDR_DESFIRE_OK);
  EXPECT_EQ(version, 0x5A);
  ASSERT_EQ(Authenticate(RDR_DESFIRE_AUTH_ISO, 1, RDR_DESFIRE_KEY_3K3DES, kTriple1.data(), 24),
            RDR_DESFIRE_OK);
  // The application was created with key settings 0x0F. Their high nibble names the key that may
  // change keys, here 0, so key 1 cannot replace even itself.
  EXPECT_EQ(RDR_DFChangeKey(session_, 1, RDR_DESFIRE_KEY_AES, kPiccAes.data(), 16, 0, nullptr, 0),
            Card(0xAE))
      << "keys change with key 0 here";
  EXPECT_EQ(Authenticate(RDR_DESFIRE_AUTH_AES, 0, RDR_DESFIRE_KEY_AES, kZero16.data(), 16),
            Card(0xAE))
      << "no AES keys in a 3K3DES application";
  // The session itself refuses an AES key with the ISO method, hence its own status, while the AES
  // attempt above went to the card and came back with the card's code.
  EXPECT_EQ(Authenticate(RDR_DESFIRE_AUTH_ISO, 0, RDR_DESFIRE_KEY_AES, kZero16.data(), 16),
            RDR_DESFIRE_BAD_ARGUMENT);
}

// Each card refusal must come through as the card's own code and end the authentication, so the
// test authenticates again after each one before provoking the next.
TEST_P(SessionEv1, RefusalsEndTheSessionWithTheCardsStatus) {
  UseCard(rdrsim::DesfireCard::PersonalisedEv1());
  ASSERT_EQ(Select(kDemoAid), RDR_DESFIRE_OK);
  EXPECT_EQ(Aes(0, kZero16), Card(0xAE));
  EXPECT_EQ(RDR_DFIsAuthenticated(session_), 0);
  // The demo application has no key 5, which the card tells apart from a wrong key value.
  EXPECT_EQ(Aes(5, rdrsim::kEv1DemoKey0), Card(0x40));
  ASSERT_EQ(Aes(1, rdrsim::kEv1DemoKey1), RDR_DESFIRE_OK);
  ByteVector data;
  EXPECT_EQ(Read(9, 0, 1, RDR_DESFIRE_COMM_PLAIN, &data), Card(0xF0));
  EXPECT_EQ(RDR_DFIsAuthenticated(session_), 0);
  ASSERT_EQ(Aes(1, rdrsim::kEv1DemoKey1), RDR_DESFIRE_OK);
  EXPECT_EQ(RDR_DFCreateStdDataFile(session_, 1, RDR_DESFIRE_NO_ISO_ID, 0, 0, 8), Card(0xDE))
      << "file 1 is there";
  ASSERT_EQ(Aes(1, rdrsim::kEv1DemoKey1), RDR_DESFIRE_OK);
  // Nothing has been written since the selection, so there is nothing to commit; the card reports
  // that as a refusal too.
  EXPECT_EQ(RDR_DFCommitTransaction(session_), Card(0x0C));
  ASSERT_EQ(Aes(1, rdrsim::kEv1DemoKey1), RDR_DESFIRE_OK);
  // Plain under EV1: the card still MACs its answer, and the session checks it.
  ASSERT_EQ(Read(rdrsim::kDemoStandardFile, 0, 5, RDR_DESFIRE_COMM_PLAIN, &data), RDR_DESFIRE_OK);
  EXPECT_EQ(std::string(data.begin(), data.end()), "Hello");
}

// The card's CMAC or cryptogram altered on the way: the check fails and the session ends.
class CorruptedEv1 : public SessionEv1 {};

// Runs commands whose next card answer is altered in transit, and expects the status to name the
// check that caught it.
TEST_P(CorruptedEv1, AlteredAnswersFailTheirChecks) {
  UseCard(rdrsim::DesfireCard::PersonalisedEv1());
  // Wraps the app_ that UseCard has just made, so it has to be built after that call.
  auto corrupting = std::make_shared<CorruptingCard>(app_);
  sim_->SetCardApplication(corrupting);
  struct Case {
    const char* name;
    std::function<int32_t()> run;
    int32_t status;
  };
  // The expected status follows the protection of the answer: plain data and key settings carry a
  // CMAC, while an enciphered answer carries a CRC inside the cryptogram, found wrong after
  // deciphering.
  const Case cases[] = {
      {"plain read, CMAC",
       [&] {
         ByteVector data;
         return Read(rdrsim::kDemoStandardFile, 0, 5, RDR_DESFIRE_COMM_PLAIN, &data);
       },
       RDR_DESFIRE_MAC_FAILED},
      {"key settings, CMAC",
       [&] {
         uint8_t s = 0, k = 0;
         return RDR_DFGetKeySettings(session_, &s, &k);
       },
       RDR_DESFIRE_MAC_FAILED},
      {"enciphered value",
       [&] {
         int32_t value = 0;
         return Value(rdrsim::kDemoValueFile, RDR_DESFIRE_COMM_ENCIPHERED, &value);
       },
       RDR_DESFIRE_CRC_FAILED},
  };
  // The fault of the former case ended its session, so each case selects and authenticates afresh.
  for (const Case& c : cases) {
    ASSERT_EQ(Select(kDemoAid), RDR_DESFIRE_OK);
    ASSERT_EQ(Aes(0, rdrsim::kEv1DemoKey0), RDR_DESFIRE_OK);
    // Armed after the authentication, so that the altered answer belongs to the command under test
    // and not to the key exchange; disarmed before the next case for the same reason.
    corrupting->Arm();
    EXPECT_EQ(c.run(), c.status) << c.name;
    corrupting->Disarm();
    EXPECT_EQ(RDR_DFIsAuthenticated(session_), 0) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Wires, SessionEv1, ::testing::ValuesIn(kEveryWire), WireName);
// Parameterised tests belong to the suite they are written for and are not inherited, so the
// derived class needs an instantiation of its own and does not repeat the tests of SessionEv1.
INSTANTIATE_TEST_SUITE_P(Wires, CorruptedEv1, ::testing::ValuesIn(kEveryWire), WireName);

}  // namespace
}  // namespace rdrtest
