// Our seam against OpenSSL's own implementations: CMAC (EVP_MAC "CMAC") over AES-128 and
// Triple DES for messages of every length around the block edges, and three-key Triple DES
// in CBC on our DES engine against DES_ede3_cbc_encrypt.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/core_names.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

#include "crypto/block_cipher.h"
#include "crypto/cmac.h"
#include "crypto_test_util.h"

namespace rdr {
namespace {

using test::Bytes;

// Computes the reference MAC through OpenSSL's provider interface. The underlying cipher is chosen
// by name in a parameter list that must finish with the end marker; a length of 0 lets OpenSSL
// measure the string itself.
Bytes OpenSslCmac(const char* cipher, const Bytes& key, const Bytes& message) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
  EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>(cipher), 0),
      OSSL_PARAM_construct_end()};
  Bytes out(16);
  size_t length = 0;
  EXPECT_EQ(EVP_MAC_init(context, key.data(), key.size(), params), 1);
  EXPECT_EQ(EVP_MAC_update(context, message.data(), message.size()), 1);
  EXPECT_EQ(EVP_MAC_final(context, out.data(), &length, out.size()), 1);
  EVP_MAC_CTX_free(context);
  EVP_MAC_free(mac);
  // The buffer has room for an AES block. Triple DES yields only 8 bytes, so the result is cut to
  // the reported length before it is compared.
  out.resize(length);
  return out;
}

TEST(CmacAgainstOpenSsl, EveryLengthAroundTheBlocks) {
  // A fixed seed gives the same keys and messages in every run, so a failure can be repeated.
  std::mt19937 generator(19);
  const struct {
    CipherKind kind;
    const char* openssl;
  } kCiphers[] = {
      {CipherKind::kAes128, "AES-128-CBC"},
      {CipherKind::kTripleDes3, "DES-EDE3-CBC"},
      {CipherKind::kTripleDes2, "DES-EDE-CBC"},
  };
  for (const auto& c : kCiphers) {
    SCOPED_TRACE(c.openssl);
    // The key size follows the cipher kind and must match what the named OpenSSL cipher expects:
    // 16 bytes for AES-128, 24 for three-key and 16 for two-key Triple DES.
    const Bytes key = test::RandomBytesForTest(generator, CipherKeySize(c.kind));
    BlockCipher cipher;
    ASSERT_TRUE(cipher.SetKey(c.kind, key.data()));
    Cmac cmac;
    ASSERT_TRUE(cmac.Init(&cipher));
    // Lengths across the bulk chunk (1024 bytes) too.
    for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 1023u, 1024u,
                          1025u, 1040u, 2049u, 4096u}) {
      SCOPED_TRACE(length);
      const Bytes message = test::RandomBytesForTest(generator, length);
      Bytes ours(cipher.BlockSize());
      ASSERT_TRUE(cmac.Compute(nullptr, message.data(), message.size(), ours.data()));
      ASSERT_EQ(ours, OpenSslCmac(c.openssl, key, message));
    }
  }
}

// A DES key is two-key Triple DES with equal halves; OpenSSL 3 keeps single DES out of its
// default provider, so that is the reference.
TEST(CmacAgainstOpenSsl, DesIsTwoKeyWithEqualHalves) {
  std::mt19937 generator(8);
  const Bytes key = test::RandomBytesForTest(generator, 8);
  // Triple DES encrypts, decrypts and encrypts again. With equal halves the decryption undoes the
  // first step, which leaves a single DES encryption under that key.
  Bytes doubled = key;
  doubled.insert(doubled.end(), key.begin(), key.end());
  BlockCipher des;
  ASSERT_TRUE(des.SetKey(CipherKind::kDes, key.data()));
  Cmac cmac;
  ASSERT_TRUE(cmac.Init(&des));
  for (size_t length : {0u, 5u, 8u, 24u, 61u}) {
    const Bytes message = test::RandomBytesForTest(generator, length);
    Bytes ours(8);
    ASSERT_TRUE(cmac.Compute(nullptr, message.data(), message.size(), ours.data()));
    EXPECT_EQ(ours, OpenSslCmac("DES-EDE-CBC", doubled, message));
  }
}

TEST(ThreeKeyTripleDes, CbcAgainstOpenSsl) {
  std::mt19937 generator(3);
  for (int round = 0; round < 20; ++round) {
    const Bytes key = test::RandomBytesForTest(generator, 24);
    const Bytes iv = test::RandomBytesForTest(generator, 8);
    // The round number sets the length, from 8 to 48 bytes, so one block as well as several
    // chained blocks are covered.
    const Bytes plain =
        test::RandomBytesForTest(generator, static_cast<size_t>(8 * (1 + round % 6)));
    DES_key_schedule k[3];
    for (int i = 0; i < 3; ++i) {
      DES_cblock block;
      std::memcpy(block, key.data() + 8 * i, 8);
      // Random keys seldom have correct parity bits. The unchecked call skips the parity and
      // weak-key tests, so it accepts whatever the generator produced.
      DES_set_key_unchecked(&block, &k[i]);
    }
    Bytes expected(plain.size());
    DES_cblock chain;
    // OpenSSL updates the initial value in place, so it gets its own copy and iv stays intact for
    // our engine.
    std::memcpy(chain, iv.data(), 8);
    DES_ede3_cbc_encrypt(plain.data(), expected.data(), static_cast<long>(plain.size()), &k[0],
                         &k[1], &k[2], &chain, DES_ENCRYPT);

    DesCipher des;
    ASSERT_TRUE(des.SetKey(key.data(), 24));
    Bytes ours(plain.size());
    Bytes ourIv = iv;
    ASSERT_TRUE(des.EncryptCbc(ourIv.data(), plain.data(), plain.size(), ours.data()));
    ASSERT_EQ(ours, expected);
    // Our engine must also leave the last cipher block as the next initial value, here the final 8
    // bytes of the output.
    EXPECT_EQ(ourIv, test::Slice(expected, expected.size() - 8, 8));
    // Encryption has moved ourIv on to the last cipher block, so decryption from the start needs
    // the original value again. Input and output are the same buffer, which tests decryption in
    // place.
    ourIv = iv;
    ASSERT_TRUE(des.DecryptCbc(ourIv.data(), ours.data(), ours.size(), ours.data()));
    ASSERT_EQ(ours, plain);
  }
}

TEST(ThreeKeyTripleDes, RefusesOtherKeySizesAndPartialBlocks) {
  DesCipher des;
  uint8_t key[24] = {};
  uint8_t iv[8] = {};
  uint8_t data[16] = {};
  EXPECT_FALSE(des.SetKey(key, 12));
  // A refused key size leaves the cipher without a key, so the encryption that follows fails
  // although its length is valid.
  EXPECT_FALSE(des.HasKey());
  EXPECT_FALSE(des.EncryptCbc(iv, data, 8, data));
  ASSERT_TRUE(des.SetKey(key, 24));
  // With a key set, 12 bytes are refused because they aren't a multiple of the 8-byte block.
  EXPECT_FALSE(des.EncryptCbc(iv, data, 12, data));
  des.Clear();
  EXPECT_FALSE(des.HasKey());
}

}  // namespace
}  // namespace rdr
