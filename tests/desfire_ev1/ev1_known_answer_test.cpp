// The published DESFire EV1 vectors, byte for byte: AES and ISO authentication with a fixed
// RndA through the random seam and their session keys, the CMACs of a GetKeyVersion
// exchange, and the two ChangeKey cryptograms with their CRC32s.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "crypto/crc32.h"
#include "desfire/ev1/secure_messaging.h"
#include "ev1_test_card.h"

namespace rdr {
namespace {

using test::Bytes;
using test::HexBytes;

// One full exchange as hex text. The reply is twice as long as RndA, because it carries RndA and
// the rotated RndB in one CBC run, and the session key can be shorter than the key it came from.
struct AuthenticationVector {
  const char* name;
  KeyType type;
  const char* key;
  const char* cardFirst;  // E(RndB)
  const char* rndA;
  const char* hostReply;  // E(RndA ‖ RndB')
  const char* cardLast;   // E(RndA')
  const char* sessionKey;
  size_t blockSize;
};

// The session keys are pieces of both randoms. For AES they are RndA 0-3, RndB 0-3, RndA 12-15 and
// RndB 12-15: C2A1E47B, D8100044, FE6D00A7, 4D7AB17C. The DES family clears the low bit of each
// byte, so 36C5F8BF enters as 36C4F8BE. The two-key form with equal halves gives the same 8-byte
// session key as the DES key, since it runs as single DES.
const AuthenticationVector kAuthentications[] = {
    {"AES, key zero", KeyType::kAes128, "00000000000000000000000000000000",
     "EDDAF0C5D9A7CF42B8808BE2013899A1", "C2A1E47B96A5589FAAE90C03FE6D00A7",
     "D8105F874E2CA57B76C354A8066B0D7880B0C4EC399DBF253438DB46D75F8F60",
     "459C76B71AB9F1736413F5ACD73E7DF9", "C2A1E47BD8100044FE6D00A74D7AB17C", 16},
    {"3K3DES, key zero", KeyType::k3K3Des, "000000000000000000000000000000000000000000000000",
     "BC1C570BC948156187132364E4DCE176", "36C5F8BF4A09AC239E8DA0C73251D4AB",
     "DDDC9A77597F03A40C7FAA362F45A8EADBE46A115D98198CBF36A6E51B39D87C",
     "7244D935ED9A1306CD8C841A7C1DE39A", "36C4F8BE306E6C76AC229E8CF824BA303250D4AA643656A2", 8},
    {"DES key in its two-key form", KeyType::k2K3Des, "00000000000000000000000000000000",
     "5D994CE085F24089", "849B36C5F8BF4A09", "21D0AD5F2FD97454A746CC80567F1B1C", "913C6DED84221C41",
     "849A36C44ED0B658", 8},
    {"DES key", KeyType::kDes, "0000000000000000", "5D994CE085F24089", "849B36C5F8BF4A09",
     "21D0AD5F2FD97454A746CC80567F1B1C", "913C6DED84221C41", "849A36C44ED0B658", 8},
};

TEST(Ev1KnownAnswer, AuthenticationByteForByte) {
  for (const auto& v : kAuthentications) {
    SCOPED_TRACE(v.name);
    // This must be in place before BeginAuthentication draws RndA, or the reply would differ from
    // the vector on each run.
    test::FixedRandom random(HexBytes(v.rndA));
    Ev1Crypto crypto;
    const Bytes key = HexBytes(v.key);
    const Bytes first = HexBytes(v.cardFirst);
    uint8_t reply[32];
    size_t replyLength = 0;
    ASSERT_EQ(crypto.BeginAuthentication(v.type, 0, key.data(), first.data(), first.size(), reply,
                                         sizeof reply, &replyLength),
              Ev1Status::kOk);
    EXPECT_EQ(Bytes(reply, reply + replyLength), HexBytes(v.hostReply));
    // The card has not yet proved that it knows the key. That takes its E(RndA'), checked in
    // FinishAuthentication.
    EXPECT_FALSE(crypto.Authenticated());
    const Bytes last = HexBytes(v.cardLast);
    ASSERT_EQ(crypto.FinishAuthentication(last.data(), last.size()), Ev1Status::kOk);
    EXPECT_TRUE(crypto.Authenticated());
    EXPECT_EQ(crypto.Scheme(), AuthScheme::kEv1);
    EXPECT_EQ(Bytes(crypto.SessionKey(), crypto.SessionKey() + crypto.SessionKeySize()),
              HexBytes(v.sessionKey));
    EXPECT_EQ(crypto.BlockSize(), v.blockSize);
    // The CBC chain of the authentication does not run on into the session, whose first MAC starts
    // from a zero IV.
    EXPECT_EQ(test::IvOf(crypto), Bytes(v.blockSize, 0));
  }
}

TEST(Ev1KnownAnswer, GetKeyVersionCmacsAndChangeOfTheAuthenticatedKey) {
  Ev1Crypto crypto;
  test::OpenAesSession(crypto, HexBytes("90F7A20191036845EC63DECD544B9931"));

  uint8_t mac[kEv1MacSize];
  const uint8_t keyNo = 0x00;
  // The CMAC covers the command byte and its parameter, 64 00. The full 16-byte result becomes the
  // IV, and the MAC is its first 8 bytes.
  ASSERT_EQ(crypto.MacCommand(0x64, &keyNo, 1, mac), Ev1Status::kOk);
  EXPECT_EQ(test::IvOf(crypto), HexBytes("257FC538618A944A3A20967B6F314348"));
  EXPECT_EQ(Bytes(mac, mac + 8), HexBytes("257FC538618A944A"));

  const Bytes answer = HexBytes("10 8A8FA36F55CD210D");  // key version 10, then the card's MAC
  size_t dataLength = 0;
  // The card's CMAC covers the data followed by the status and chains on the IV the command left.
  // Of the 9 bytes the last 8 are the MAC, which leaves 1 byte of data. The new IV in turn starts
  // the ChangeKey cryptogram below, so leaving out this step would change that cryptogram.
  ASSERT_EQ(crypto.CheckAnswerMac(answer.data(), answer.size(), 0x00, &dataLength), Ev1Status::kOk);
  EXPECT_EQ(dataLength, 1u);
  EXPECT_EQ(test::IvOf(crypto), HexBytes("8A8FA36F55CD210DD8054658AC70D99A"));

  // ChangeKey of key 0 to 16 zero bytes, version 00, in the same session.
  EXPECT_EQ(test::Crc32Bytes(HexBytes("C400 00000000000000000000000000000000 00")),
            HexBytes("0A0F861B"));
  Ev1Key key;
  key.type = KeyType::kAes128;
  uint8_t cryptogram[32];
  size_t length = 0;
  // Key 0 is the authenticated key, so no old key is passed. The plaintext is 16 key bytes, the
  // version and a 4-byte CRC, 21 bytes in all, padded to 32.
  ASSERT_EQ(crypto.ChangeKeyCryptogram(0x00, key, nullptr, cryptogram, sizeof cryptogram, &length),
            Ev1Status::kOk);
  EXPECT_EQ(Bytes(cryptogram, cryptogram + length),
            HexBytes("635375E4919F8AF2E9E86B1C1BA55B0C0807EAF484D7A7EF6E0C3084160F5A61"));
}

TEST(Ev1KnownAnswer, ChangeOfAnotherKey) {
  Ev1Crypto crypto;
  test::OpenAesSession(crypto, HexBytes("C2A1E47BD8100044FE6D00A74D7AB17C"));
  const Bytes newBytes = HexBytes("00102030405060708090A0B0B0A09080");
  EXPECT_EQ(test::Crc32Bytes(HexBytes("C401 00102030405060708090A0B0B0A09080 10")),
            HexBytes("3370B484"));
  EXPECT_EQ(test::Crc32Bytes(newBytes), HexBytes("BFE37919"));

  Ev1Key newKey;
  newKey.type = KeyType::kAes128;
  std::copy(newBytes.begin(), newBytes.end(), newKey.bytes);
  newKey.version = 0x10;
  // The old key's bytes stay zero, so the XOR with it leaves the new key unchanged and the first
  // CRC above is taken over the plain key bytes. The second CRC covers the new key without its
  // version. That makes 16 + 1 + 4 + 4 = 25 bytes, padded to 32.
  Ev1Key oldKey;
  oldKey.type = KeyType::kAes128;
  uint8_t cryptogram[32];
  size_t length = 0;
  ASSERT_EQ(
      crypto.ChangeKeyCryptogram(0x01, newKey, &oldKey, cryptogram, sizeof cryptogram, &length),
      Ev1Status::kOk);
  EXPECT_EQ(Bytes(cryptogram, cryptogram + length),
            HexBytes("E7ECCB6BD1CA64BC161A12B1C024F71430337408C8A87EACAB7A1FF18951FCA3"));
  // Another key's change needs the old key.
  EXPECT_EQ(
      crypto.ChangeKeyCryptogram(0x01, newKey, nullptr, cryptogram, sizeof cryptogram, &length),
      Ev1Status::kBadArgument);
}

}  // namespace
}  // namespace rdr
