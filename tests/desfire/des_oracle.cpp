/*
 * Plays the card side of the DESFire cryptography with OpenSSL's DES block function, so that tests
 * can predict or check what the library sends and accepts. The chained modes and the MAC are built
 * from the one-block Encrypt and Decrypt by XOR with a chain block that starts at zero.
 * AuthenticatingCard uses the same cipher to answer the two authentication frames; it records RndA
 * and the key number, from which a test reads the expected session key afterwards. Buffer lengths
 * are the caller's duty, as the helpers copy 8 or 16 bytes without looking at the size.
 */
#include "des_oracle.h"

#include <cstring>

namespace rdr::test {

namespace {

// `b` must point to at least as many bytes as `a` holds.
Bytes Xor(const Bytes& a, const uint8_t* b) {
  Bytes out(a);
  for (size_t i = 0; i < out.size(); ++i) out[i] ^= b[i];
  return out;
}

Bytes Block(const Bytes& data, size_t offset) {
  return Bytes(data.begin() + static_cast<std::ptrdiff_t>(offset),
               data.begin() + static_cast<std::ptrdiff_t>(offset + 8));
}

}  // namespace

Bytes CrcA(const Bytes& data) {
  uint16_t crc = 0x6363;
  for (uint8_t byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      // The register shifts right because bits go in lowest first; 0x8408 is the polynomial 0x1021
      // with its bits mirrored for that direction.
      crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0x8408)
                           : static_cast<uint16_t>(crc >> 1);
    }
  }
  return {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
}

Bytes PadZero(Bytes data) {
  while (data.size() % 8 != 0) data.push_back(0);
  return data;
}

Cipher::Cipher(const Bytes& key16) {
  DES_cblock k1;
  DES_cblock k2;
  std::memcpy(k1, key16.data(), 8);
  std::memcpy(k2, key16.data() + 8, 8);
  DES_set_key_unchecked(&k1, &k1_);
  DES_set_key_unchecked(&k2, &k2_);
}

Cipher Cipher::ForSession(const Bytes& sessionKey, bool singleDes) {
  if (!singleDes) return Cipher(sessionKey);
  // Doubling the first half makes the two-key cipher behave as single DES, so the other methods
  // need no separate case. Bytes 8 to 15 of the session key play no part.
  Bytes doubled(sessionKey.begin(), sessionKey.begin() + 8);
  doubled.insert(doubled.end(), sessionKey.begin(), sessionKey.begin() + 8);
  return Cipher(doubled);
}

Bytes Cipher::Encrypt(const Bytes& block) const {
  DES_cblock in;
  DES_cblock out;
  std::memcpy(in, block.data(), 8);
  // The casts are needed because OpenSSL declares the schedules as non-const parameters.
  DES_ecb3_encrypt(&in, &out, const_cast<DES_key_schedule*>(&k1_),
                   const_cast<DES_key_schedule*>(&k2_), const_cast<DES_key_schedule*>(&k1_),
                   DES_ENCRYPT);
  return Bytes(out, out + 8);
}

Bytes Cipher::Decrypt(const Bytes& block) const {
  DES_cblock in;
  DES_cblock out;
  std::memcpy(in, block.data(), 8);
  DES_ecb3_encrypt(&in, &out, const_cast<DES_key_schedule*>(&k1_),
                   const_cast<DES_key_schedule*>(&k2_), const_cast<DES_key_schedule*>(&k1_),
                   DES_DECRYPT);
  return Bytes(out, out + 8);
}

Bytes Cipher::CbcEncrypt(const Bytes& data) const {
  Bytes out;
  Bytes chain(8, 0);
  // The condition stops before an incomplete last block, so up to 7 trailing bytes are dropped;
  // callers pad first.
  for (size_t offset = 0; offset + 8 <= data.size(); offset += 8) {
    chain = Encrypt(Xor(Block(data, offset), chain.data()));
    out.insert(out.end(), chain.begin(), chain.end());
  }
  return out;
}

Bytes Cipher::SendMode(const Bytes& data) const {
  Bytes out;
  Bytes chain(8, 0);
  for (size_t offset = 0; offset + 8 <= data.size(); offset += 8) {
    chain = Decrypt(Xor(Block(data, offset), chain.data()));
    out.insert(out.end(), chain.begin(), chain.end());
  }
  return out;
}

Bytes Cipher::ReadSendMode(const Bytes& data) const {
  Bytes out;
  Bytes chain(8, 0);
  for (size_t offset = 0; offset + 8 <= data.size(); offset += 8) {
    const Bytes block = Block(data, offset);
    // Undoes SendMode: from Yi = D(Xi ^ Yi-1) follows Xi = E(Yi) ^ Yi-1. The chain is therefore
    // the received block, not the recovered one.
    const Bytes plain = Xor(Encrypt(block), chain.data());
    out.insert(out.end(), plain.begin(), plain.end());
    chain = block;
  }
  return out;
}

Bytes Cipher::Mac(const Bytes& data) const {
  const Bytes chain = CbcEncrypt(PadZero(data));
  // The data must not be empty, since there would be no last block to take the bytes from.
  return Bytes(chain.end() - 8, chain.end() - 4);
}

Bytes RotateLeft(const Bytes& block) {
  Bytes out(block.begin() + 1, block.end());
  out.push_back(block[0]);
  return out;
}

Reply AuthenticatingCard::operator()(const Bytes& frame) {
  const Cipher cipher(key_);
  if (frame.size() == 5 && frame[3] == 0x0A) {
    keyNo = frame[4];
    return CardReply(0xAF, cipher.Encrypt(rndB_));
  }
  // The answer is a 4-byte head, whose last byte is AF, plus T1 and T2 of 8 bytes each: 20 in all.
  if (frame.size() != 20 || frame[3] != 0xAF) return CardReply(0x1C);
  const Bytes t1(frame.begin() + 4, frame.begin() + 12);
  const Bytes t2(frame.begin() + 12, frame.begin() + 20);
  rndA = cipher.Encrypt(t1);
  // The host sends T2 = D(RndB rotated ^ T1), so enciphering T2 and XORing T1 gives the rotated
  // RndB back, if both sides have the same key.
  hostProvedKey = Xor(cipher.Encrypt(t2), t1.data()) == RotateLeft(rndB_);
  if (!hostProvedKey || fault == Fault::kErrorStatus) return CardReply(0xAE);
  switch (fault) {
    case Fault::kWrongProof:
      // RndA goes back without the rotation, enciphered under the right key, so only a comparison
      // of the content can tell it from a valid proof.
      return CardReply(0x00, cipher.Encrypt(rndA));
    case Fault::kStatusOnly:
      return CardReply(0x00);
    case Fault::kWrongLength:
      return CardReply(0x00, Concat({cipher.Encrypt(RotateLeft(rndA)), {0x00}}));
    default:
      return CardReply(0x00, cipher.Encrypt(RotateLeft(rndA)));
  }
}

Bytes AuthenticatingCard::SessionKey() const {
  // The order is A0-3, B0-3, A4-7, B4-7. It is meaningful only after the second frame has filled
  // rndA.
  return Concat({Bytes(rndA.begin(), rndA.begin() + 4), Bytes(rndB_.begin(), rndB_.begin() + 4),
                 Bytes(rndA.begin() + 4, rndA.end()), Bytes(rndB_.begin() + 4, rndB_.end())});
}

}  // namespace rdr::test
