// The AES seam and the CMAC against the examples of NIST SP 800-38B and FIPS 197, and the
// CRC32 of DESFire EV1 against its published check values.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto/aes.h"
#include "crypto/block_cipher.h"
#include "crypto/cmac.h"
#include "crypto/crc32.h"
#include "crypto_test_util.h"

namespace rdr {
namespace {

using test::Bytes;
using test::HexBytes;

const Bytes kNistKey = HexBytes("2B7E151628AED2A6ABF7158809CF4F3C");
const Bytes kNistMessage = HexBytes(
    "6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51"
    "30C81C46A35CE411E5FBC1191A0A52EFF69F2445DF4F9B17AD2B417BE66C3710");

// The MAC is one cipher block long, so the buffer is sized from the cipher in use. With a null
// first argument the result is the standard CMAC, as the published values below require.
Bytes Mac(Cmac& cmac, const Bytes& message, size_t count) {
  Bytes mac(cmac.BlockSize());
  EXPECT_TRUE(cmac.Compute(nullptr, message.data(), count, mac.data()));
  return mac;
}

TEST(AesKnownAnswer, Fips197Block) {
  Aes128 aes;
  ASSERT_TRUE(aes.SetKey(HexBytes("000102030405060708090A0B0C0D0E0F").data()));
  const Bytes plain = HexBytes("00112233445566778899AABBCCDDEEFF");
  Bytes out(16);
  ASSERT_TRUE(aes.EncryptBlock(plain.data(), out.data()));
  EXPECT_EQ(out, HexBytes("69C4E0D86A7B0430D8CDB78070B4C55A"));
}

// SP 800-38A F.2.1 / F.2.2: CBC both ways, in one call and chained across calls, in place.
TEST(AesKnownAnswer, Sp80038aCbcBothWaysAndChained) {
  const Bytes iv = HexBytes("000102030405060708090A0B0C0D0E0F");
  const Bytes cipher = HexBytes(
      "7649ABAC8119B246CEE98E9B12E9197D5086CB9B507219EE95DB113A917678B2"
      "73BED6B8E3C1743B7116E69E222295163FF1CAA1681FAC09120ECA307586E1A7");
  Aes128 aes;
  ASSERT_TRUE(aes.SetKey(kNistKey.data()));
  // EncryptCbc writes the chaining value back through its first argument, so the calls work on a
  // copy and iv stays usable for the later runs.
  Bytes chain = iv;
  Bytes out(64);
  ASSERT_TRUE(aes.EncryptCbc(chain.data(), kNistMessage.data(), 64, out.data()));
  EXPECT_EQ(out, cipher);
  // After a call the chain holds the last cipher block, here bytes 48 to 63, which is what the
  // next call needs to continue the message.
  EXPECT_EQ(chain, test::Slice(cipher, 48, 16));

  Bytes inPlace = kNistMessage;
  chain = iv;
  ASSERT_TRUE(aes.EncryptCbc(chain.data(), inPlace.data(), 32, inPlace.data()));
  // This call continues from the chain the first one left, cipher bytes 16 to 31. Resetting it to
  // iv here would change everything from the third block on.
  ASSERT_TRUE(aes.EncryptCbc(chain.data(), inPlace.data() + 32, 32, inPlace.data() + 32));
  EXPECT_EQ(inPlace, cipher);

  // An IV other than where the last call left off, in both directions.
  Bytes again(64);
  chain = iv;
  ASSERT_TRUE(aes.EncryptCbc(chain.data(), kNistMessage.data(), 64, again.data()));
  EXPECT_EQ(again, cipher);
  // CBC decryption of a block needs the cipher block before it. To start at offset 32 the chain is
  // therefore loaded with cipher bytes 16 to 31, and the result is plaintext bytes 32 to 47.
  chain = test::Slice(cipher, 16, 16);
  ASSERT_TRUE(aes.DecryptCbc(chain.data(), cipher.data() + 32, 16, again.data()));
  EXPECT_EQ(test::Slice(again, 0, 16), test::Slice(kNistMessage, 32, 16));

  chain = iv;
  ASSERT_TRUE(aes.DecryptCbc(chain.data(), inPlace.data(), 16, inPlace.data()));
  // Decrypting in place overwrites the ciphertext, yet the chain must still end as the last cipher
  // block. An implementation has to save that block before it writes the plaintext over it.
  ASSERT_TRUE(aes.DecryptCbc(chain.data(), inPlace.data() + 16, 48, inPlace.data() + 16));
  EXPECT_EQ(inPlace, kNistMessage);
  EXPECT_EQ(chain, test::Slice(cipher, 48, 16));
}

TEST(AesKnownAnswer, RefusesPartialBlocksAndNoKey) {
  Aes128 aes;
  uint8_t iv[16] = {};
  uint8_t data[32] = {};
  EXPECT_FALSE(aes.EncryptCbc(iv, data, 16, data));  // no key yet
  ASSERT_TRUE(aes.SetKey(kNistKey.data()));
  // Lengths must be multiples of 16, and there is no padding: 17 and 8 are refused even though a
  // key is set.
  EXPECT_FALSE(aes.EncryptCbc(iv, data, 17, data));
  EXPECT_FALSE(aes.DecryptCbc(iv, data, 8, data));
  aes.Clear();
  EXPECT_FALSE(aes.HasKey());
  EXPECT_FALSE(aes.EncryptBlock(data, data));
  // A new key goes into the kept context.
  ASSERT_TRUE(aes.SetKey(kNistKey.data()));
  EXPECT_TRUE(aes.EncryptBlock(data, data));
}

TEST(CmacKnownAnswer, Sp80038bAes128) {
  BlockCipher aes;
  ASSERT_TRUE(aes.SetKey(CipherKind::kAes128, kNistKey.data()));
  Cmac cmac;
  ASSERT_TRUE(cmac.Init(&aes));
  // The second subkey is the first shifted left by one bit. Its top bit was set (FB), so the last
  // byte is also XORed with 87: DE becomes BC, and BC ^ 87 = 3B.
  EXPECT_EQ(Bytes(cmac.Subkey1(), cmac.Subkey1() + 16),
            HexBytes("FBEED618357133667C85E08F7236A8DE"));
  EXPECT_EQ(Bytes(cmac.Subkey2(), cmac.Subkey2() + 16),
            HexBytes("F7DDAC306AE266CCF90BC11EE46D513B"));
  // The lengths cover both subkeys. 16 and 64 end on a whole block and use the first; 0 and 40 are
  // padded with 80 and zeros and use the second.
  const struct {
    size_t count;
    const char* mac;
  } kCases[] = {
      {0, "BB1D6929E95937287FA37D129B756746"},
      {16, "070A16B46B4D4144F79BDD9DD04A287C"},
      {40, "DFA66747DE9AE63030CA32611497C827"},
      {64, "51F0BEBF7E3B9D92FC49741779363CFE"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(Mac(cmac, kNistMessage, c.count), HexBytes(c.mac));
  }
}

// Any cut of the message into pieces gives the one-call MAC.
TEST(CmacKnownAnswer, PiecesGiveTheWholeMessagesMac) {
  BlockCipher aes;
  ASSERT_TRUE(aes.SetKey(CipherKind::kAes128, kNistKey.data()));
  Cmac cmac;
  ASSERT_TRUE(cmac.Init(&aes));
  const Bytes whole = Mac(cmac, kNistMessage, 64);
  for (size_t cut = 0; cut <= 64; ++cut) {
    // The pieces are cut, second - cut and 64 - second bytes long, and any of them may be empty:
    // cut 64 gives 64, 0, 0. A full block can't be processed as the last one before Finish,
    // because more data may follow and the subkey belongs to the final block alone.
    for (size_t second = cut; second <= 64; second += 7) {
      SCOPED_TRACE(std::to_string(cut) + "/" + std::to_string(second));
      uint8_t mac[16];
      ASSERT_TRUE(cmac.Begin(nullptr));
      ASSERT_TRUE(cmac.Update(kNistMessage.data(), cut));
      ASSERT_TRUE(cmac.Update(kNistMessage.data() + cut, second - cut));
      ASSERT_TRUE(cmac.Update(kNistMessage.data() + second, 64 - second));
      ASSERT_TRUE(cmac.Finish(mac));
      ASSERT_EQ(Bytes(mac, mac + 16), whole);
    }
  }
}

TEST(CmacKnownAnswer, NotReadyWithoutAKeyedCipher) {
  BlockCipher none;
  Cmac cmac;
  // Init fails when the cipher has no key, since the subkeys are derived by encrypting with it,
  // and Compute then fails even for an empty message.
  EXPECT_FALSE(cmac.Init(&none));
  uint8_t mac[16];
  EXPECT_FALSE(cmac.Compute(nullptr, mac, 0, mac));
}

TEST(Crc32, CheckValuesOfThePresetWithoutFinalXor) {
  const std::string digits = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(digits.data());
  // The common CRC-32 of "123456789" is CBF43926, with a final XOR this one leaves out.
  EXPECT_EQ(ComputeCrc32(bytes, digits.size()) ^ 0xFFFFFFFFu, 0xCBF43926u);
  EXPECT_EQ(ComputeCrc32(bytes, 0), kCrc32Initial);
  // Pieces continue one another.
  EXPECT_EQ(ComputeCrc32(bytes + 4, 5, ComputeCrc32(bytes, 4)), ComputeCrc32(bytes, 9));
  uint8_t out[4];
  StoreCrc32(0x1B860F0A, out);  // travels low byte first
  EXPECT_EQ(Bytes(out, out + 4), HexBytes("0A0F861B"));
}

}  // namespace
}  // namespace rdr
