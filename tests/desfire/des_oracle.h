// DESFire cryptography computed with OpenSSL and a CRC_A of the tests' own: an oracle that
// shares no code with the library.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <cstdint>

#include "fake_reader.h"

namespace rdr::test {

// CRC_A of ISO/IEC 14443-3, bit by bit, as its two bytes low first.
Bytes CrcA(const Bytes& data);
// Zero bytes up to a multiple of 8 (none when it is one already).
Bytes PadZero(Bytes data);

// Two-key Triple DES, K1 = key[0..7], K2 = key[8..15]; a key with equal halves is DES.
class Cipher {
 public:
  explicit Cipher(const Bytes& key16);
  // A session key as the library uses it: DES on its first 8 bytes when singleDes.
  static Cipher ForSession(const Bytes& sessionKey, bool singleDes);

  Bytes Encrypt(const Bytes& block) const;
  Bytes Decrypt(const Bytes& block) const;
  // CBC encryption from zero: what a card sends enciphered.
  Bytes CbcEncrypt(const Bytes& data) const;
  // The host's send mode, Y1 = D(X1), Yi = D(Xi ^ Yi-1), and the card's reading of it.
  Bytes SendMode(const Bytes& data) const;
  Bytes ReadSendMode(const Bytes& data) const;
  // First 4 bytes of the last block of CbcEncrypt over the zero-padded data.
  Bytes Mac(const Bytes& data) const;

 private:
  DES_key_schedule k1_;
  DES_key_schedule k2_;
};

Bytes RotateLeft(const Bytes& block);

// A card that holds one key and takes the host through its authentication:
// 0A keyNo -> AF E(RndB); AF T1 T2 -> 00 E(RndA rotated) once T1, T2 prove the key.
class AuthenticatingCard {
 public:
  enum class Fault { kNone, kWrongProof, kStatusOnly, kWrongLength, kErrorStatus };

  AuthenticatingCard(const Bytes& key, const Bytes& rndB) : key_(key), rndB_(rndB) {}
  Reply operator()(const Bytes& frame);

  Fault fault = Fault::kNone;
  Bytes rndA;                  // as recovered from the host's answer
  bool hostProvedKey = false;  // T2 held RndB rotated
  uint8_t keyNo = 0xFF;

  Bytes SessionKey() const;

 private:
  Bytes key_;
  Bytes rndB_;
};

}  // namespace rdr::test
