// The card's side of EV1 for the core's tests, on OpenSSL: its ciphers in CBC, a fixed RndA
// through the random seam, and sessions opened with chosen randoms so that a test can start
// from any session key.
#pragma once

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../crypto/crypto_test_util.h"
#include "crypto/crc32.h"
#include "crypto/random_byte.h"
#include "desfire/ev1/secure_messaging.h"

namespace rdr::test {

// CBC under OpenSSL; `iv` in and out as the core's ciphers chain.
inline Bytes CardCbc(KeyType type, const Bytes& key, Bytes& iv, const Bytes& in, bool encrypt) {
  Bytes k = key;
  const EVP_CIPHER* cipher = EVP_aes_128_cbc();
  if (type == KeyType::k3K3Des) {
    cipher = EVP_des_ede3_cbc();
  } else if (type != KeyType::kAes128) {
    cipher = EVP_des_ede_cbc();
    if (k.size() == 8) k.insert(k.end(), key.begin(), key.end());
  }
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EXPECT_EQ(EVP_CipherInit_ex(context, cipher, nullptr, k.data(), iv.data(), encrypt ? 1 : 0), 1);
  EVP_CIPHER_CTX_set_padding(context, 0);
  Bytes out(in.size());
  int written = 0;
  EXPECT_EQ(EVP_CipherUpdate(context, out.data(), &written, in.data(), static_cast<int>(in.size())),
            1);
  EVP_CIPHER_CTX_free(context);
  const Bytes& cryptogram = encrypt ? out : in;
  iv = Slice(cryptogram, cryptogram.size() - iv.size(), iv.size());
  return out;
}

inline Bytes Rotated(const Bytes& b) {
  Bytes r(b.begin() + 1, b.end());
  r.push_back(b[0]);
  return r;
}

// The random seam replaced by fixed bytes for one scope.
class FixedRandom {
 public:
  explicit FixedRandom(const Bytes& bytes) {
    bytes_ = bytes;
    at_ = 0;
    SetRandomSource(&Next);
  }
  ~FixedRandom() { SetRandomSource(nullptr); }

 private:
  static bool Next(uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = bytes_[at_++ % bytes_.size()];
    return true;
  }
  static inline Bytes bytes_;
  static inline size_t at_ = 0;
};

// Runs both steps of 0x1A / 0xAA against the card played here with rndB; returns the status
// of the second step.
inline Ev1Status Authenticate(Ev1Crypto& crypto, KeyType type, uint8_t keyNo, const Bytes& key,
                              const Bytes& rndA, const Bytes& rndB) {
  FixedRandom random(rndA);
  Bytes iv(BlockSize(type), 0);
  const Bytes first = CardCbc(type, key, iv, rndB, true);
  uint8_t reply[32];
  size_t replyLength = 0;
  Ev1Status status = crypto.BeginAuthentication(type, keyNo, key.data(), first.data(), first.size(),
                                                reply, sizeof reply, &replyLength);
  if (status != Ev1Status::kOk) return status;
  const Bytes plain = CardCbc(type, key, iv, Bytes(reply, reply + replyLength), false);
  EXPECT_EQ(Slice(plain, 0, rndA.size()), rndA);
  EXPECT_EQ(Slice(plain, rndA.size(), rndB.size()), Rotated(rndB));
  const Bytes last = CardCbc(type, key, iv, Rotated(rndA), true);
  return crypto.FinishAuthentication(last.data(), last.size());
}

// An AES session whose key is `sessionKey`: the randoms carry its bytes where the session key
// takes them from.
inline void OpenAesSession(Ev1Crypto& crypto, const Bytes& sessionKey) {
  Bytes rndA(16, 0x11);
  Bytes rndB(16, 0x22);
  std::memcpy(rndA.data(), sessionKey.data(), 4);
  std::memcpy(rndB.data(), sessionKey.data() + 4, 4);
  std::memcpy(rndA.data() + 12, sessionKey.data() + 8, 4);
  std::memcpy(rndB.data() + 12, sessionKey.data() + 12, 4);
  ASSERT_EQ(Authenticate(crypto, KeyType::kAes128, 0, Bytes(16, 0), rndA, rndB), Ev1Status::kOk);
  ASSERT_EQ(Bytes(crypto.SessionKey(), crypto.SessionKey() + crypto.SessionKeySize()), sessionKey);
}

inline Bytes IvOf(const Ev1Crypto& crypto) {
  return Bytes(crypto.Iv(), crypto.Iv() + crypto.BlockSize());
}

inline Bytes Crc32Bytes(const Bytes& data) {
  uint8_t out[kCrc32Size];
  StoreCrc32(ComputeCrc32(data.data(), data.size()), out);
  return Bytes(out, out + kCrc32Size);
}

}  // namespace rdr::test
