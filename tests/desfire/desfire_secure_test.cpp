// Communication mode selection and the host's MAC and cipher work, against OpenSSL.
#include <gtest/gtest.h>

#include <cstring>

#include "des_oracle.h"
#include "desfire/session/host_cryptography.h"
#include "test_desfire_context.h"

namespace rdr::test {
namespace {

// The functions under test read the global desfireState, so it is reset on both sides of each
// test: before, to start from known values, and after, so that tests of other suites in the same
// program do not inherit a session.
class SecureExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override { desfireState = DesfireContext{}; }
  void TearDown() override { desfireState = DesfireContext{}; }

  // Fills slot 0 alone and copies 16 bytes, so the key must hold at least that many. The
  // authenticated flag is left as it is: the MAC and cipher tests need only the key and its kind.
  void UseSession(const Bytes& key, bool singleDes) {
    std::memcpy(desfireState.sessionKey[0], key.data(), 16);
    desfireState.singleDes[0] = singleDes ? 1 : 0;
  }
};

const Bytes kTripleKey = HexBytes("0123456789ABCDEF FEDCBA9876543210");
// Both halves are equal, which makes two-key triple DES give the same result as single DES. The
// last part of the MAC test depends on that.
const Bytes kSingleKey = HexBytes("1032547698BADCFE 1032547698BADCFE");

// The step of 7 is odd, so values repeat only after 256 bytes, and even the 230-byte inputs hold
// no byte twice. Sequence(3) is 01 08 0F.
Bytes Sequence(size_t count, uint8_t first = 1) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i * 7);
  return bytes;
}

TEST_F(SecureExchangeTest, CommModeFromAccessRightsAndSession) {
  // The table ORs these into an int that initialises a uint8_t field inside braces. The language
  // accepts that narrowing only for constant expressions whose value fits, hence constexpr.
  constexpr uint8_t kRead = kAccessRead;
  constexpr uint8_t kWrite = kAccessWrite;
  constexpr uint8_t kRw = kAccessReadWrite;
  // The rights hold four key numbers, one a nibble, from the top: read, write, read-and-write,
  // change. E means free. In 0xE010 with read and read-and-write asked for, read is free and
  // read-and-write needs key 1, so a session with key 1 gets the file's mode and one with key 2
  // gets plain.
  struct Case {
    uint16_t rights;
    uint8_t commSettings;
    bool authenticated;
    uint8_t accessSet;
    bool authenticationTest;
    CommMode mode;
    uint8_t authKey = 0;  // the key of the session
  } cases[] = {
      // all of the set free: plain whatever the setting
      {0xEEEE, 3, false, kRead | kRw, true, CommMode::kPlain},
      {0xE1E2, 3, true, kRead | kRw, true, CommMode::kPlain},
      // some free: the file's mode once authenticated with a key that holds another right
      {0xE010, 3, false, kRead | kRw, true, CommMode::kPlain, 1},
      {0xE010, 3, true, kRead | kRw, true, CommMode::kEnciphered, 1},
      {0x0E10, 1, false, kRead | kWrite | kRw, true, CommMode::kPlain, 1},
      {0x0E10, 1, true, kRead | kWrite | kRw, true, CommMode::kMaced, 0},
      // ... and plain when the session's key holds none of them: the card grants the free one
      {0xE010, 3, true, kRead | kRw, true, CommMode::kPlain, 2},
      {0xE1E0, 1, true, kRead | kRw, true, CommMode::kPlain, 1},
      {0xE010, 1, false, kRead | kRw, false, CommMode::kMaced},
      // none free: the file's mode, authenticated or not
      {0x1230, 1, false, kRead | kRw, true, CommMode::kMaced},
      {0x1230, 3, false, kWrite | kRw, true, CommMode::kEnciphered},
      {0x1230, 0, true, kRead | kRw, true, CommMode::kPlain},
      {0x1230, 2, true, kRead | kRw, true, CommMode::kPlain},
      // a credit looks at read-and-write alone
      {0x00E0, 1, true, kRw, false, CommMode::kPlain},
      {0xEE00, 1, false, kRw, false, CommMode::kMaced},
      // the change key plays no part
      {0xEEEE, 3, true, kWrite | kRw, true, CommMode::kPlain},
      {0xEEE0, 3, true, kWrite | kRw, true, CommMode::kPlain},
  };
  for (const Case& c : cases) {
    desfireState.fileAccessRights[0] = c.rights;
    desfireState.fileCommSettings[0] = c.commSettings;
    desfireState.authenticated[0] = c.authenticated ? 1 : 0;
    // Set for unauthenticated rows too: {0xE010, 3, false, ...} has the matching key 1 and still
    // expects plain, so a leftover key number does not count without a session.
    desfireState.authKeyNo[0] = c.authKey;
    EXPECT_EQ(SelectCommMode(desfireState.Slot(), c.accessSet, c.authenticationTest), c.mode)
        << std::hex << c.rights << " " << int{c.commSettings} << " " << c.authenticated;
  }
}

TEST_F(SecureExchangeTest, CommModeIsTheCurrentSlots) {
  desfireState.slot = 2;
  desfireState.fileAccessRights[2] = 0x1111;
  desfireState.fileCommSettings[2] = 3;
  EXPECT_EQ(SelectCommMode(desfireState.Slot(), kAccessRead, true), CommMode::kEnciphered);
  // Slot 0 is still as the fixture cleared it, with communication setting 0, so plain here shows
  // that nothing of slot 2 is used.
  desfireState.slot = 0;
  EXPECT_EQ(SelectCommMode(desfireState.Slot(), kAccessRead, true), CommMode::kPlain);
}

TEST_F(SecureExchangeTest, MacPadsOnlyWhatIsNotWholeBlocks) {
  for (bool singleDes : {true, false}) {
    const Bytes& key = singleDes ? kSingleKey : kTripleKey;
    UseSession(key, singleDes);
    const Cipher oracle = Cipher::ForSession(key, singleDes);
    // 8 and 16 are whole blocks; 1, 4 and 9 need padding, and so does 230, which is 28 blocks and
    // 6 bytes.
    for (size_t count : {1u, 4u, 8u, 9u, 16u, 230u}) {
      const Bytes data = Sequence(count);
      uint8_t mac[kMacSize] = {};
      ASSERT_TRUE(MacOfData(desfireState.Slot(), data.data(), count, mac));
      EXPECT_EQ(Bytes(mac, mac + 4), oracle.Mac(data)) << count;
      EXPECT_TRUE(MacMatches(desfireState.Slot(), data.data(), count, mac));
      // One bit in the fourth byte is changed, so a comparison that stopped after three bytes
      // would fail the next check.
      mac[3] ^= 0x01;
      EXPECT_FALSE(MacMatches(desfireState.Slot(), data.data(), count, mac));
    }
    // Eight bytes are one block: an extra block of padding would change the MAC.
    const Bytes eight = Sequence(8);
    uint8_t mac[kMacSize];
    MacOfData(desfireState.Slot(), eight.data(), 8, mac);
    EXPECT_NE(Bytes(mac, mac + 4), oracle.Mac(Concat({eight, Bytes(8, 0)})));
  }
  // Single DES uses the first half only.
  UseSession(kSingleKey, true);
  uint8_t single[kMacSize];
  MacOfData(desfireState.Slot(), Sequence(8).data(), 8, single);
  UseSession(kSingleKey, false);
  uint8_t triple[kMacSize];
  MacOfData(desfireState.Slot(), Sequence(8).data(), 8, triple);
  // With equal halves, encrypt-decrypt-encrypt collapses to one encryption, so both settings must
  // agree. With kTripleKey they would not be expected to.
  EXPECT_EQ(Bytes(single, single + 4), Bytes(triple, triple + 4));
}

TEST_F(SecureExchangeTest, MacRefusesNothingAndTooMuch) {
  uint8_t mac[kMacSize] = {9, 9, 9, 9};
  // One byte longer than the limit, so that the oversized call below has real memory behind its
  // count.
  const Bytes data(kMaxSecureData + 1, 0x11);
  EXPECT_FALSE(MacOfData(desfireState.Slot(), data.data(), 0, mac));
  EXPECT_FALSE(MacOfData(desfireState.Slot(), data.data(), kMaxSecureData + 1, mac));
  EXPECT_EQ(mac[0], 9);
}

TEST_F(SecureExchangeTest, EncipherForCardIsDataCrcAndPaddingInSendMode) {
  for (bool singleDes : {true, false}) {
    const Bytes& key = singleDes ? kSingleKey : kTripleKey;
    UseSession(key, singleDes);
    const Cipher oracle = Cipher::ForSession(key, singleDes);
    // The length is the count plus two CRC bytes, rounded up to whole blocks. 6 + 2 fills one
    // block exactly, 7 + 2 = 9 spills into a second, and 230 + 2 = 232 needs no padding.
    struct Case {
      size_t count;
      size_t length;
    } cases[] = {{1, 8}, {4, 8}, {6, 8}, {7, 16}, {14, 16}, {15, 24}, {230, 232}};
    for (const Case& c : cases) {
      const Bytes data = Sequence(c.count);
      uint8_t cryptogram[kMaxSecureData];
      ASSERT_EQ(EncipherForCard(desfireState.Slot(), data.data(), c.count, cryptogram), c.length)
          << c.count;
      const Bytes sent(cryptogram, cryptogram + c.length);
      EXPECT_EQ(sent, oracle.SendMode(PadZero(Concat({data, CrcA(data)})))) << c.count;
      // What the card recovers from it.
      EXPECT_EQ(oracle.ReadSendMode(sent), PadZero(Concat({data, CrcA(data)}))) << c.count;
    }
    // Seven bytes take two blocks, the second chained to the first.
    const Bytes seven = Sequence(7);
    uint8_t cryptogram[16];
    EncipherForCard(desfireState.Slot(), seven.data(), 7, cryptogram);
    const Bytes second = PadZero(Concat({seven, CrcA(seven)}));
    // The block that is compared against is the second one deciphered on its own. Without chaining
    // the two would be equal.
    EXPECT_NE(Bytes(cryptogram + 8, cryptogram + 16),
              oracle.Decrypt(Bytes(second.begin() + 8, second.end())));
  }
  uint8_t cryptogram[kMaxSecureData];
  // The data alone would fit, but with its CRC it comes to kMaxSecureData + 1, so the limit has to
  // be applied to the sum.
  const Bytes tooLong(kMaxSecureData - 1, 0);
  EXPECT_EQ(EncipherForCard(desfireState.Slot(), tooLong.data(), tooLong.size(), cryptogram), 0u);
  EXPECT_EQ(EncipherForCard(desfireState.Slot(), tooLong.data(), 0, cryptogram), 0u);
}

TEST_F(SecureExchangeTest, DecipherFromCardChecksTheCrc) {
  for (bool singleDes : {true, false}) {
    const Bytes& key = singleDes ? kSingleKey : kTripleKey;
    UseSession(key, singleDes);
    const Cipher oracle = Cipher::ForSession(key, singleDes);
    for (size_t count : {4u, 6u, 7u, 22u, 230u}) {
      const Bytes data = Sequence(count, 0x30);
      // The card enciphers by CBC encryption, so the host decrypts here, whereas EncipherForCard
      // also uses the decrypt direction for sending. The caller passes the data length because it
      // alone tells where the CRC starts: at 7 bytes the CRC straddles the two blocks.
      const Bytes cryptogram = oracle.CbcEncrypt(PadZero(Concat({data, CrcA(data)})));
      uint8_t plain[kMaxSecureData] = {};
      ASSERT_TRUE(
          DecipherFromCard(desfireState.Slot(), cryptogram.data(), cryptogram.size(), count, plain))
          << count;
      EXPECT_EQ(Bytes(plain, plain + count), data);

      Bytes tampered = cryptogram;
      // In CBC a changed cryptogram bit garbles the whole block it is in, so the data recovered
      // from the first block no longer fits its CRC.
      tampered[0] ^= 0x80;
      EXPECT_FALSE(
          DecipherFromCard(desfireState.Slot(), tampered.data(), tampered.size(), count, plain))
          << count;
    }
  }
}

TEST_F(SecureExchangeTest, DecipherFromCardRefusesMalformedCryptograms) {
  UseSession(kTripleKey, false);
  const Cipher oracle(kTripleKey);
  const Bytes data = Sequence(6);
  // Six data bytes and the CRC fill exactly one block. Each refused call below spoils one thing
  // about this cryptogram or its lengths.
  const Bytes good = oracle.CbcEncrypt(PadZero(Concat({data, CrcA(data)})));
  uint8_t plain[kMaxSecureData];
  // The pattern shows afterwards that the refused calls left the first output byte alone.
  std::memset(plain, 0x5A, sizeof plain);
  EXPECT_FALSE(
      DecipherFromCard(desfireState.Slot(), good.data(), 7, 6, plain));  // not whole blocks
  EXPECT_FALSE(
      DecipherFromCard(desfireState.Slot(), good.data(), 8, 7, plain));  // no room for the CRC
  EXPECT_FALSE(
      DecipherFromCard(desfireState.Slot(), good.data(), 8, 0, plain));  // nothing to check
  EXPECT_FALSE(DecipherFromCard(desfireState.Slot(), good.data(), 0, 6, plain));
  const Bytes huge(kMaxSecureData + 8, 0);
  EXPECT_FALSE(DecipherFromCard(desfireState.Slot(), huge.data(), huge.size(), 4, plain));
  EXPECT_EQ(plain[0], 0x5A);
  // Padding past the CRC is not checked.
  const Bytes padded = oracle.CbcEncrypt(Concat({data, CrcA(data), Bytes(8, 0x77)}));
  EXPECT_TRUE(DecipherFromCard(desfireState.Slot(), padded.data(), padded.size(), 6, plain));
}

}  // namespace
}  // namespace rdr::test
