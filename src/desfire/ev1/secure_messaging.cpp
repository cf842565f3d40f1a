/*
 * Keeps one authenticated card session, from the random exchange through the messages protected
 * with its session key. A Begin call answers the card's cryptogram and leaves the session pending;
 * FinishAuthentication checks the card's proof and derives the key, after which the EV1 or the
 * legacy calls are open, according to the scheme. The EV1 calls share iv_, which runs on from
 * message to message, so they must be made once each and in the order of the exchange with the
 * card. The legacy calls do not use it. Failures of cipher, MAC or CRC go through Fail, which
 * wipes the whole session, whereas a bad argument or a short buffer in a messaging call leaves it
 * open.
 */
#include "desfire/ev1/secure_messaging.h"

#include <cstring>

#include "crypto/constant_time.h"
#include "crypto/crc32.h"
#include "crypto/random_byte.h"
#include "crypto/secure_wipe.h"
#include "desfire/ev1/key_version.h"
#include "desfire/ev1/legacy_authentication.h"
#include "desfire/secure_exchange.h"
#include "desfire/session_key.h"

namespace rdr {
namespace {

constexpr uint8_t kStatusOk = 0x00;
constexpr uint8_t kStatusMoreFrames = 0xAF;
constexpr uint8_t kCommandChangeKey = 0xC4;

// The longest ChangeKey plaintext: a 24-byte key and two CRCs.
constexpr size_t kMaxChangeKeyPlain = 32;

// Rounds up to whole blocks: 9 bytes become 16 with blocks of 8, and 16 stay 16.
size_t Padded(size_t count, size_t block) {
  return (count + block - 1) / block * block;
}

// DES ignores bit 0 of every key byte; a session key is written with them clear.
void ClearParity(uint8_t* key, size_t size) {
  for (size_t i = 0; i < size; ++i) key[i] &= 0xFE;
}

// Four bytes of RndA, four of RndB, at each of the offsets.
size_t Interleave(const uint8_t* rndA, const uint8_t* rndB, const size_t* offsets, size_t count,
                  uint8_t* key) {
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(key + at, rndA + offsets[i], 4);
    std::memcpy(key + at + 4, rndB + offsets[i], 4);
    at += 8;
  }
  return at;
}

}  // namespace

// The switch has no default, so a compiler that checks enumerations can point out a status added
// without a text. The strings are literals and are not to be freed.
const char* Ev1StatusName(Ev1Status status) {
  switch (status) {
    case Ev1Status::kOk:
      return "success";
    case Ev1Status::kBadArgument:
      return "bad argument";
    case Ev1Status::kBufferTooSmall:
      return "buffer too small";
    case Ev1Status::kNotAuthenticated:
      return "not authenticated";
    case Ev1Status::kCryptoFailed:
      return "cipher failed";
    case Ev1Status::kAuthenticationFailed:
      return "authentication failed";
    case Ev1Status::kMacFailed:
      return "MAC check failed";
    case Ev1Status::kCrcFailed:
      return "CRC check failed";
    case Ev1Status::kPaddingFailed:
      return "padding check failed";
    case Ev1Status::kLengthFailed:
      return "cryptogram of the wrong length";
    case Ev1Status::kCardStatus:
      return "card status";
  }
  return "unknown";
}

// `out` needs room for the longest key, 24 bytes, though a shorter form fills only its own size. A
// DES key is doubled to 16 bytes before the version goes in, because the version is written to
// both halves. For AES the version does not enter the key bytes; ChangeKeyCryptogram appends it
// instead.
size_t CardFormOf(const Ev1Key& key, uint8_t out[kMaxKeySize]) {
  const size_t size = KeySize(key.type);
  std::memcpy(out, key.bytes, size);
  if (key.type == KeyType::kDes) std::memcpy(out + size, key.bytes, size);
  SetKeyVersionBits(key.type, out, key.version);
  return CardKeySize(key.type);
}

// ---- Authentication ------------------------------------------------------------------------

Ev1Status Ev1Crypto::BeginAuthentication(KeyType type, uint8_t keyNo, const uint8_t* key,
                                         const uint8_t* cardCryptogram, size_t count,
                                         uint8_t* reply, size_t capacity, size_t* replyLength) {
  return BeginSteps(AuthScheme::kEv1, type, keyNo, key, cardCryptogram, count, reply, capacity,
                    replyLength);
}

Ev1Status Ev1Crypto::BeginAuthentication(const Ev1Key& key, uint8_t keyNo,
                                         const uint8_t* cardCryptogram, size_t count,
                                         uint8_t* reply, size_t capacity, size_t* replyLength) {
  uint8_t form[kMaxKeySize];
  // The expanded key is needed only until BeginSteps has loaded it into the cipher, so the copy is
  // wiped on return.
  WipeOnExit wipe(form, sizeof form);
  CardFormOf(key, form);
  return BeginSteps(AuthScheme::kEv1, key.type, keyNo, form, cardCryptogram, count, reply, capacity,
                    replyLength);
}

Ev1Status Ev1Crypto::BeginLegacyAuthentication(uint8_t keyNo, const uint8_t key[16],
                                               const uint8_t* cardCryptogram, size_t count,
                                               uint8_t* reply, size_t capacity,
                                               size_t* replyLength) {
  // The type is always given as two-key Triple DES; BeginSteps finds out from the halves whether
  // the key is really single DES.
  return BeginSteps(AuthScheme::kLegacy, KeyType::k2K3Des, keyNo, key, cardCryptogram, count, reply,
                    capacity, replyLength);
}

Ev1Status Ev1Crypto::BeginSteps(AuthScheme scheme, KeyType type, uint8_t keyNo, const uint8_t* key,
                                const uint8_t* cardCryptogram, size_t count, uint8_t* reply,
                                size_t capacity, size_t* replyLength) {
  // Any earlier session is dropped first, even when the arguments are then refused, so old and new
  // state cannot mix.
  End();
  if (key == nullptr || cardCryptogram == nullptr || reply == nullptr || replyLength == nullptr) {
    return Ev1Status::kBadArgument;
  }
  const bool legacy = scheme == AuthScheme::kLegacy;
  const bool longRandom = !legacy && (type == KeyType::kAes128 || type == KeyType::k3K3Des);
  // AES and three-key Triple DES exchange 16-byte randoms, the others and the legacy scheme 8. The
  // reply carries two of them, so it takes 32 or 16 bytes.
  randomSize_ = longRandom ? 16 : 8;
  if (count != randomSize_) return Fail(Ev1Status::kLengthFailed);
  if (capacity < 2 * randomSize_) return Fail(Ev1Status::kBufferTooSmall);

  type_ = type;
  keyNo_ = keyNo;
  // A two-key Triple DES key with equal halves is DES, and so is its session.
  singleDes_ =
      type == KeyType::kDes || (type == KeyType::k2K3Des && std::memcmp(key, key + 8, 8) == 0);
  for (size_t i = 0; i < randomSize_; ++i) rndA_[i] = RandomByte();

  if (legacy) {
    // FinishAuthentication needs the key again for the card's proof, and the legacy path does not
    // load keyCipher_, so the key itself is kept until the session is derived.
    std::memcpy(legacyKey_, key, kLegacyKeySize);
    LegacyAuthenticationReply(key, cardCryptogram, rndA_, rndB_, reply);
  } else {
    if (!keyCipher_.SetKey(CipherOf(type), key)) return Fail(Ev1Status::kCryptoFailed);
    // IV zero for the card's cryptogram, then each step chains from the last block before.
    uint8_t plain[2 * kMaxRandomSize];
    WipeOnExit wipe(plain, sizeof plain);
    std::memset(iv_, 0, sizeof iv_);
    std::memcpy(plain, rndA_, randomSize_);
    if (!keyCipher_.DecryptCbc(iv_, cardCryptogram, randomSize_, rndB_)) {
      return Fail(Ev1Status::kCryptoFailed);
    }
    // The reply's plaintext is RndA followed by RndB rotated left by one byte. Encryption
    // continues from the card's cryptogram, which the decryption just above left in iv_.
    RotateLeft(rndB_, plain + randomSize_, randomSize_);
    if (!keyCipher_.EncryptCbc(iv_, plain, 2 * randomSize_, reply)) {
      return Fail(Ev1Status::kCryptoFailed);
    }
  }
  // Set last, so FinishAuthentication accepts only an exchange whose reply was fully made.
  pending_ = scheme;
  *replyLength = 2 * randomSize_;
  return Ev1Status::kOk;
}

Ev1Status Ev1Crypto::FinishAuthentication(const uint8_t* cardCryptogram, size_t count) {
  // Without a pending Begin this is refused, and Fail also ends a session that was already open.
  if (pending_ == AuthScheme::kNone || cardCryptogram == nullptr)
    return Fail(Ev1Status::kBadArgument);
  if (count != randomSize_) return Fail(Ev1Status::kLengthFailed);
  bool proven = false;
  if (pending_ == AuthScheme::kLegacy) {
    proven = LegacyAuthenticationProof(legacyKey_, cardCryptogram, rndA_);
  } else {
    uint8_t check[2][kMaxRandomSize];  // the card's RndA', ours
    WipeOnExit wipe(check, sizeof check);
    // iv_ still holds the last block of the reply, and the card's answer is chained to it. Using
    // iv_ for anything between Begin and Finish would spoil this check.
    if (!keyCipher_.DecryptCbc(iv_, cardCryptogram, randomSize_, check[0])) {
      return Fail(Ev1Status::kCryptoFailed);
    }
    RotateLeft(rndA_, check[1], randomSize_);
    proven = ConstantTimeEqual(check[0], check[1], randomSize_);
  }
  // The key is derived only after the card has returned RndA rotated, which shows that it holds
  // the same key.
  if (!proven) return Fail(Ev1Status::kAuthenticationFailed);
  if (!DeriveSession()) return Fail(Ev1Status::kCryptoFailed);
  return Ev1Status::kOk;
}

// Turns the two randoms into the session key and opens the session. It reports failure only after
// the secrets are wiped, and FinishAuthentication then clears the rest through Fail.
bool Ev1Crypto::DeriveSession() {
  const AuthScheme scheme = pending_;
  CipherKind kind = CipherKind::kNone;
  if (scheme == AuthScheme::kLegacy) {
    MakeSessionKey(rndA_, rndB_, sessionKey_);
    sessionKeySize_ = 16;
    kind = singleDes_ ? CipherKind::kDes : CipherKind::kTripleDes2;
  } else if (type_ == KeyType::kAes128) {
    // Bytes 0-3 and 12-15 of each random are taken, alternating RndA and RndB, which makes 16
    // bytes.
    constexpr size_t kOffsets[] = {0, 12};
    sessionKeySize_ = Interleave(rndA_, rndB_, kOffsets, 2, sessionKey_);
    kind = CipherKind::kAes128;
  } else if (type_ == KeyType::k3K3Des) {
    // Three groups, from bytes 0, 6 and 12 of each random, give the 24 bytes of a three-key
    // session.
    constexpr size_t kOffsets[] = {0, 6, 12};
    sessionKeySize_ = Interleave(rndA_, rndB_, kOffsets, 3, sessionKey_);
    kind = CipherKind::kTripleDes3;
  } else if (singleDes_) {
    // One group gives 8 bytes, which is all a single DES key needs.
    constexpr size_t kOffsets[] = {0};
    sessionKeySize_ = Interleave(rndA_, rndB_, kOffsets, 1, sessionKey_);
    kind = CipherKind::kDes;
  } else {
    // The randoms are 8 bytes long here, so offsets 0 and 4 use them up completely and give 16
    // bytes.
    constexpr size_t kOffsets[] = {0, 4};
    sessionKeySize_ = Interleave(rndA_, rndB_, kOffsets, 2, sessionKey_);
    kind = CipherKind::kTripleDes2;
  }
  // AES uses every bit of its key, so clearing bit 0 there would produce a different key from the
  // card's. The legacy key is left as MakeSessionKey wrote it.
  if (scheme == AuthScheme::kEv1 && kind != CipherKind::kAes128) {
    ClearParity(sessionKey_, sessionKeySize_);
  }
  // The authentication's secrets are spent.
  keyCipher_.Clear();
  SecureWipe(rndA_, sizeof rndA_);
  SecureWipe(rndB_, sizeof rndB_);
  SecureWipe(legacyKey_, sizeof legacyKey_);
  pending_ = AuthScheme::kNone;
  // The first protected message starts from a zero IV, not from the last block of the
  // authentication.
  std::memset(iv_, 0, sizeof iv_);
  if (!cipher_.SetKey(kind, sessionKey_)) return false;
  // The CMAC works through cipher_, so the session key must be loaded before this call.
  if (scheme == AuthScheme::kEv1 && !cmac_.Init(&cipher_)) return false;
  // The messaging calls test scheme_, so it is set only once cipher and CMAC are both ready.
  scheme_ = scheme;
  return true;
}

// ---- EV1 secure messaging ------------------------------------------------------------------

Ev1Status Ev1Crypto::MacCommand(uint8_t command, const uint8_t* params, size_t count,
                                uint8_t mac[kEv1MacSize]) {
  return MacCommand(command, params, count, nullptr, 0, mac);
}

// Header and data are MACed as one string after the command byte; they are separate only to save
// the caller from joining them.
Ev1Status Ev1Crypto::MacCommand(uint8_t command, const uint8_t* header, size_t headerCount,
                                const uint8_t* data, size_t dataCount, uint8_t mac[kEv1MacSize]) {
  if (!Ev1Open()) return Ev1Status::kNotAuthenticated;
  if ((header == nullptr && headerCount != 0) || (data == nullptr && dataCount != 0) ||
      mac == nullptr) {
    return Ev1Status::kBadArgument;
  }
  // The CMAC starts from iv_ and its full result goes back there, while only the first bytes are
  // handed out. The answer's MAC builds on that value, so skipping or repeating this call makes
  // CheckAnswerMac fail.
  if (!cmac_.Begin(iv_) || !cmac_.Update(&command, 1) || !cmac_.Update(header, headerCount) ||
      !cmac_.Update(data, dataCount) || !cmac_.Finish(iv_)) {
    return Fail(Ev1Status::kCryptoFailed);
  }
  std::memcpy(mac, iv_, kEv1MacSize);
  return Ev1Status::kOk;
}

Ev1Status Ev1Crypto::CheckAnswerMac(const uint8_t* answer, size_t count, uint8_t status,
                                    size_t* dataLength) {
  if (!Ev1Open()) return Ev1Status::kNotAuthenticated;
  // With more frames to come the MAC cannot be checked yet: the caller joins the frames first and
  // calls once with the final status. The session stays open in this case.
  if (status == kStatusMoreFrames || dataLength == nullptr) return Ev1Status::kBadArgument;
  if (status != kStatusOk) return Fail(Ev1Status::kCardStatus);
  if (answer == nullptr || count < kEv1MacSize) return Fail(Ev1Status::kLengthFailed);
  const size_t length = count - kEv1MacSize;
  // The status byte is MACed after the data although it is passed separately. An answer of nothing
  // but a MAC is valid and yields a data length of 0.
  if (!cmac_.Begin(iv_) || !cmac_.Update(answer, length) || !cmac_.Update(&status, 1) ||
      !cmac_.Finish(iv_)) {
    return Fail(Ev1Status::kCryptoFailed);
  }
  if (!ConstantTimeEqual(iv_, answer + length, kEv1MacSize)) return Fail(Ev1Status::kMacFailed);
  *dataLength = length;
  return Ev1Status::kOk;
}

Ev1Status Ev1Crypto::EncipherCommand(uint8_t command, const uint8_t* header, size_t headerCount,
                                     const uint8_t* data, size_t dataCount, uint8_t* out,
                                     size_t capacity, size_t* outLength) {
  if (!Ev1Open()) return Ev1Status::kNotAuthenticated;
  if ((header == nullptr && headerCount != 0) || (data == nullptr && dataCount != 0) ||
      out == nullptr || outLength == nullptr) {
    return Ev1Status::kBadArgument;
  }
  // Five data bytes and the 4 of the CRC make 9, so the cryptogram has 16 bytes and 7 of them are
  // zero padding.
  const size_t length = Padded(dataCount + kCrc32Size, BlockSize());
  if (length > kMaxCryptogram) return Ev1Status::kBadArgument;
  if (capacity < length) return Ev1Status::kBufferTooSmall;
  // The CRC runs over command, header and data, though only the data and the CRC are enciphered.
  // It is finished before `out` is written, so `data` may overlap `out`, which is also why memmove
  // is used.
  uint32_t crc = ComputeCrc32(&command, 1);
  crc = ComputeCrc32(header, headerCount, crc);
  crc = ComputeCrc32(data, dataCount, crc);
  // Laid out in place and enciphered there: no clear copy is left behind.
  if (dataCount > 0) std::memmove(out, data, dataCount);
  StoreCrc32(crc, out + dataCount);
  std::memset(out + dataCount + kCrc32Size, 0, length - dataCount - kCrc32Size);
  if (!cipher_.EncryptCbc(iv_, out, length, out)) {
    // At this point `out` may still hold clear data, which must not be left with the caller after
    // a failure.
    SecureWipe(out, length);
    return Fail(Ev1Status::kCryptoFailed);
  }
  *outLength = length;
  return Ev1Status::kOk;
}

Ev1Status Ev1Crypto::DecipherAnswer(const uint8_t* cryptogram, size_t count, uint8_t status,
                                    size_t expectedLength, uint8_t* plain, size_t capacity,
                                    size_t* plainLength) {
  if (!Ev1Open()) return Ev1Status::kNotAuthenticated;
  if (status == kStatusMoreFrames || plainLength == nullptr || (plain == nullptr && capacity)) {
    return Ev1Status::kBadArgument;
  }
  if (status != kStatusOk) return Fail(Ev1Status::kCardStatus);
  const size_t block = BlockSize();
  if (cryptogram == nullptr || count == 0 || count % block != 0 || count > kMaxCryptogram) {
    return Fail(Ev1Status::kLengthFailed);
  }
  // Data, CRC and fewer than a block of padding: the data's length lies in [lowest, highest].
  const size_t highest = count - kCrc32Size;
  // With 32 bytes and 16-byte blocks the data has 13 to 28 bytes, since 12 + 4 would have fitted
  // in one block. A single AES block gives 0 to 12.
  const size_t lowest = count >= kCrc32Size + block ? count - kCrc32Size - (block - 1) : 0;
  // An expected length of 0 means that the length is unknown, and the whole range is then
  // searched.
  if (expectedLength > 0 && (expectedLength > highest || expectedLength < lowest)) {
    return Fail(Ev1Status::kLengthFailed);
  }
  uint8_t clear[kMaxCryptogram];
  WipeOnExit wipe(clear, sizeof clear);
  if (!cipher_.DecryptCbc(iv_, cryptogram, count, clear)) return Fail(Ev1Status::kCryptoFailed);

  // Each candidate length, shortest first: the CRC of data ‖ status where the data ends, and
  // zero bytes after it. The CRC runs on from one candidate to the next.
  const size_t first = expectedLength > 0 ? expectedLength : lowest;
  const size_t last = expectedLength > 0 ? expectedLength : highest;
  uint32_t running = ComputeCrc32(clear, first);
  bool crcMatched = false;
  size_t found = 0;
  bool foundAny = false;
  for (size_t length = first; length <= last; ++length) {
    if (length > first) running = ComputeCrc32(clear + length - 1, 1, running);
    uint8_t expected[kCrc32Size];
    // The status is added to a copy of the CRC, so `running` covers data alone and can take in the
    // next byte for the next candidate.
    StoreCrc32(ComputeCrc32(&status, 1, running), expected);
    const bool crcOk = ConstantTimeEqual(expected, clear + length, kCrc32Size);
    const size_t after = length + kCrc32Size;
    const bool paddingOk = ConstantTimeIsZero(clear + after, count - after);
    crcMatched = crcMatched || crcOk;
    // The first match is kept, but the loop goes on to the end, so the number of rounds does not
    // tell where the data stopped.
    if (crcOk && paddingOk && !foundAny) {
      found = length;
      foundAny = true;
    }
  }
  // A CRC that matched somewhere without zeros behind it is reported as a padding fault, and no
  // match at all as a CRC fault.
  if (!foundAny) return Fail(crcMatched ? Ev1Status::kPaddingFailed : Ev1Status::kCrcFailed);
  if (capacity < found) return Ev1Status::kBufferTooSmall;
  if (found > 0) std::memcpy(plain, clear, found);
  *plainLength = found;
  return Ev1Status::kOk;
}

Ev1Status Ev1Crypto::ChangeKeyCryptogram(uint8_t keyNumber, const Ev1Key& newKey,
                                         const Ev1Key* oldKey, uint8_t* out, size_t capacity,
                                         size_t* outLength) {
  if (!Ev1Open()) return Ev1Status::kNotAuthenticated;
  if (out == nullptr || outLength == nullptr) return Ev1Status::kBadArgument;
  // Only the low four bits name the key; the upper ones can carry the key type. Number 0x80 is
  // thus the same key as 0 in a session opened with key 0.
  const bool sameKey = (keyNumber & 0x0F) == keyNo_;
  if (!sameKey && oldKey == nullptr) return Ev1Status::kBadArgument;

  // newKey form, oldKey form, plaintext
  uint8_t keys[2][kMaxKeySize] = {};
  uint8_t plain[kMaxChangeKeyPlain] = {};
  WipeOnExit wipeKeys(keys, sizeof keys);
  WipeOnExit wipePlain(plain, sizeof plain);
  const size_t size = CardFormOf(newKey, keys[0]);
  // The old key as the card holds it: its parity bits are its own, and setting a version of
  // 0 into them would change a Triple DES key's second half. A shorter old key reads as
  // zeros after it.
  if (!sameKey) {
    const size_t oldSize = KeySize(oldKey->type);
    std::memcpy(keys[1], oldKey->bytes, oldSize);
    if (oldKey->type == KeyType::kDes) std::memcpy(keys[1] + oldSize, oldKey->bytes, oldSize);
  }
  // For the authenticated key keys[1] is still all zeros, so the XOR leaves the new key unchanged.
  for (size_t i = 0; i < size; ++i) plain[i] = static_cast<uint8_t>(keys[0][i] ^ keys[1][i]);
  size_t at = size;
  // Only AES sends its version as a separate byte, and it goes in before the CRC so that it is
  // covered. The longest plaintexts still fit in 32 bytes: 24 + 4 + 4 for three-key Triple DES,
  // and 16 + 1 + 4 + 4 = 25, padded to 32, for AES.
  if (newKey.type == KeyType::kAes128) plain[at++] = newKey.version;
  const uint8_t head[2] = {kCommandChangeKey, keyNumber};
  // Command and key number enter the CRC first although they travel in clear, which ties the
  // cryptogram to this key number.
  StoreCrc32(ComputeCrc32(plain, at, ComputeCrc32(head, sizeof head)), plain + at);
  at += kCrc32Size;
  if (!sameKey) {
    // The first CRC covers the XOR of both keys, so the new key gets a CRC of its own whenever an
    // old key was mixed in.
    StoreCrc32(ComputeCrc32(keys[0], size), plain + at);
    at += kCrc32Size;
  }
  const size_t length = Padded(at, BlockSize());
  // Tested before enciphering, so iv_ has not moved and the call can be repeated with a larger
  // buffer.
  if (capacity < length) return Ev1Status::kBufferTooSmall;
  if (!cipher_.EncryptCbc(iv_, plain, length, out)) return Fail(Ev1Status::kCryptoFailed);
  *outLength = length;
  return Ev1Status::kOk;
}

// ---- Legacy secure messaging ---------------------------------------------------------------

Ev1Status Ev1Crypto::LegacyMac(const uint8_t* data, size_t count, uint8_t mac[kLegacyMacSize]) {
  if (scheme_ != AuthScheme::kLegacy) return Ev1Status::kNotAuthenticated;
  if (data == nullptr || mac == nullptr) return Ev1Status::kBadArgument;
  const LegacyKey key{sessionKey_, singleDes_};
  // The legacy calls hand over the raw session key with its DES flag and do not touch iv_, so one
  // message does not depend on the one before.
  return MacOfData(key, data, count, mac) ? Ev1Status::kOk : Ev1Status::kBadArgument;
}

Ev1Status Ev1Crypto::LegacyEncipher(const uint8_t* data, size_t count, uint8_t* out,
                                    size_t capacity, size_t* outLength) {
  if (scheme_ != AuthScheme::kLegacy) return Ev1Status::kNotAuthenticated;
  if (data == nullptr || out == nullptr || outLength == nullptr) return Ev1Status::kBadArgument;
  const size_t length = Padded(count + kCrcSize, kCipherBlock);
  // Empty data is refused, and the limit applies to the padded length with its CRC, not to the
  // data alone.
  if (count == 0 || length > kMaxSecureData) return Ev1Status::kBadArgument;
  if (capacity < length) return Ev1Status::kBufferTooSmall;
  const LegacyKey key{sessionKey_, singleDes_};
  *outLength = EncipherForCard(key, data, count, out);
  return Ev1Status::kOk;
}

Ev1Status Ev1Crypto::LegacyChangeKeyCryptogram(const uint8_t newKey[16], const uint8_t* oldKey,
                                               uint8_t* out, size_t capacity, size_t* outLength) {
  if (scheme_ != AuthScheme::kLegacy) return Ev1Status::kNotAuthenticated;
  if (newKey == nullptr || out == nullptr || outLength == nullptr) return Ev1Status::kBadArgument;
  if (capacity < kLegacyChangeKeyBlock) return Ev1Status::kBufferTooSmall;
  uint8_t block[kLegacyChangeKeyBlock];
  WipeOnExit wipe(block, sizeof block);
  LegacyChangeKeyBlock(newKey, oldKey, block);
  const LegacyKey key{sessionKey_, singleDes_};
  // The block already contains its CRCs and padding, so the plain block chain is used;
  // EncipherForCard would add another CRC.
  EncipherBlocksForCard(key, block, sizeof block, out);
  *outLength = kLegacyChangeKeyBlock;
  return Ev1Status::kOk;
}

Ev1Status Ev1Crypto::LegacyDecipher(const uint8_t* cryptogram, size_t count, size_t expectedLength,
                                    uint8_t* plain) {
  if (scheme_ != AuthScheme::kLegacy) return Ev1Status::kNotAuthenticated;
  if (cryptogram == nullptr || plain == nullptr) return Ev1Status::kBadArgument;
  const LegacyKey key{sessionKey_, singleDes_};
  if (!DecipherFromCard(key, cryptogram, count, expectedLength, plain)) {
    // Whatever made DecipherFromCard refuse is reported as a CRC failure and ends the session.
    return Fail(Ev1Status::kCrcFailed);
  }
  return Ev1Status::kOk;
}

// ---- State ---------------------------------------------------------------------------------

bool Ev1Crypto::NoteStatus(uint8_t status) {
  // Success and a request for more frames keep the session; any other status from the card closes
  // it here too, so both sides agree that a new authentication is needed.
  if (status != kStatusOk && status != kStatusMoreFrames) End();
  return Authenticated();
}

// Lets a failing call end the session and return its status in one statement.
Ev1Status Ev1Crypto::Fail(Ev1Status status) {
  End();
  return status;
}

// Returns to the unauthenticated state and wipes keys, randoms and IV. Every Begin and every Fail
// comes through here, so a new member that holds a secret has to be cleared here as well.
void Ev1Crypto::End() {
  scheme_ = AuthScheme::kNone;
  pending_ = AuthScheme::kNone;
  singleDes_ = false;
  keyNo_ = 0;
  keyCipher_.Clear();
  cipher_.Clear();
  cmac_.Clear();
  SecureWipe(rndA_, sizeof rndA_);
  SecureWipe(rndB_, sizeof rndB_);
  SecureWipe(legacyKey_, sizeof legacyKey_);
  SecureWipe(sessionKey_, sizeof sessionKey_);
  SecureWipe(iv_, sizeof iv_);
  randomSize_ = 0;
  sessionKeySize_ = 0;
}

}  // namespace rdr
