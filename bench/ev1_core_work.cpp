/*
 * Runs one AES session of host-side EV1 operations against card answers worked out earlier. Steps
 * holds the whole sequence: given a Card, it computes each answer from the host's current state
 * and stores it in `prepared`; given null, it feeds the stored answers back. The replay works only
 * because FixedRandom makes the host draw the same bytes in each session, so the session key and
 * IVs repeat. PrepareEv1Core has to succeed before RunEv1Core, and both use the same file-level
 * state, so sessions must not overlap.
 */
#include "ev1_core_work.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/block_cipher.h"
#include "crypto/cmac.h"
#include "crypto/crc32.h"
#include "crypto/random_byte.h"
#include "desfire/ev1/secure_messaging.h"

namespace rdrbench {
namespace {

using rdr::Ev1Status;

constexpr size_t kReadSize = 230;
// 230 + 4 = 234, and the next multiple of 16 is 240, which leaves six padding bytes.
constexpr size_t kReadCryptogram = 240;  // 230 bytes, CRC32, padding to whole blocks

struct Prepared {
  uint8_t key[16] = {};
  uint8_t rndA[16] = {};
  uint8_t cardFirst[16] = {};
  uint8_t cardLast[16] = {};
  uint8_t versionAnswer[9] = {};  // key version and the card's MAC
  uint8_t read[kReadCryptogram] = {};
  uint8_t write[32] = {};
};

Prepared prepared;
rdr::Ev1Crypto* crypto = nullptr;
// Session rewinds this to 0; starting elsewhere would give the host a rotated rndA that no longer
// fits the recorded cardLast.
size_t randomAt = 0;

bool FixedRandom(uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = prepared.rndA[randomAt++ % 16];
  return true;
}

// The card's side, from the host's state at each step: the card runs the same IV.
struct Card {
  rdr::BlockCipher cipher;
  rdr::Cmac cmac;
  // Moves the cipher from the authentication key to the session key, so it can run only after the
  // host's FinishAuthentication.
  bool Session(const rdr::Ev1Crypto& host) {
    return cipher.SetKey(rdr::CipherKind::kAes128, host.SessionKey()) && cmac.Init(&cipher);
  }
};

// One session. With a card, the card's answers are written into `prepared` as they fall due.
bool Steps(Card* card);

bool Session(Card* card) {
  randomAt = 0;
  rdr::SetRandomSource(FixedRandom);
  const bool ok = Steps(card);
  rdr::SetRandomSource(nullptr);
  return ok;
}

bool Steps(Card* card) {
  uint8_t reply[32];
  size_t length = 0;
  if (card != nullptr) {
    uint8_t rndB[16];
    for (size_t i = 0; i < 16; ++i) rndB[i] = static_cast<uint8_t>(0x5A ^ i);
    uint8_t iv[16] = {};
    if (!card->cipher.SetKey(rdr::CipherKind::kAes128, prepared.key) ||
        !card->cipher.EncryptCbc(iv, rndB, 16, prepared.cardFirst)) {
      return false;
    }
  }
  if (crypto->BeginAuthentication(rdr::KeyType::kAes128, 0, prepared.key, prepared.cardFirst, 16,
                                  reply, sizeof reply, &length) != Ev1Status::kOk) {
    return false;
  }
  if (card != nullptr) {
    uint8_t rotated[16];
    // Rotated left by one byte: C0 C3 ... ED becomes C3 ... ED C0.
    for (size_t i = 0; i < 16; ++i) rotated[i] = prepared.rndA[(i + 1) % 16];
    uint8_t iv[16];
    // The card's CBC chain goes on from the last block the host sent, the second half of its
    // 32-byte reply.
    std::memcpy(iv, reply + 16, 16);
    if (!card->cipher.EncryptCbc(iv, rotated, 16, prepared.cardLast)) return false;
  }
  if (crypto->FinishAuthentication(prepared.cardLast, 16) != Ev1Status::kOk) return false;
  if (card != nullptr && !card->Session(*crypto)) return false;

  // GetKeyVersion 0, plain: the command's CMAC only moves the IV; the answer carries one.
  uint8_t mac[rdr::kEv1MacSize];
  const uint8_t keyNo = 0;
  if (crypto->MacCommand(0x64, &keyNo, 1, mac) != Ev1Status::kOk) return false;
  if (card != nullptr) {
    // The MAC covers the key version and then the status 0x00. The stored answer is the version
    // byte and the first 8 of the 16 MAC bytes, 9 in all.
    uint8_t data[2] = {0x10, 0x00};
    uint8_t full[16];
    if (!card->cmac.Compute(crypto->Iv(), data, 2, full)) return false;
    prepared.versionAnswer[0] = 0x10;
    std::memcpy(prepared.versionAnswer + 1, full, 8);
  }
  size_t dataLength = 0;
  if (crypto->CheckAnswerMac(prepared.versionAnswer, 9, 0x00, &dataLength) != Ev1Status::kOk) {
    return false;
  }

  // WriteData of 20 bytes, enciphered.
  const uint8_t header[7] = {0x01, 0, 0, 0, 20, 0, 0};
  uint8_t data[20] = {};
  if (crypto->EncipherCommand(0x3D, header, sizeof header, data, sizeof data, prepared.write,
                              sizeof prepared.write, &length) != Ev1Status::kOk) {
    return false;
  }

  // ReadData of 230 bytes, enciphered answer.
  if (crypto->MacCommand(0xBD, header, sizeof header, mac) != Ev1Status::kOk) return false;
  if (card != nullptr) {
    uint8_t plain[kReadCryptogram] = {};
    for (size_t i = 0; i < kReadSize; ++i) plain[i] = static_cast<uint8_t>(i);
    const uint8_t status = 0x00;
    // The CRC runs over the 230 data bytes and on over the status byte. It lands at offsets 230 to
    // 233; 234 to 239 stay zero as padding.
    rdr::StoreCrc32(rdr::ComputeCrc32(&status, 1, rdr::ComputeCrc32(plain, kReadSize)),
                    plain + kReadSize);
    uint8_t iv[16];
    // Encrypting from a copy leaves the host's IV as MacCommand left it, which DecipherAnswer
    // depends on.
    std::memcpy(iv, crypto->Iv(), 16);
    if (!card->cipher.EncryptCbc(iv, plain, kReadCryptogram, prepared.read)) return false;
  }
  uint8_t out[kReadCryptogram];
  if (crypto->DecipherAnswer(prepared.read, kReadCryptogram, 0x00, kReadSize, out, sizeof out,
                             &length) != Ev1Status::kOk) {
    return false;
  }

  rdr::Ev1Key newKey;
  rdr::Ev1Key oldKey;
  newKey.version = 1;
  if (crypto->ChangeKeyCryptogram(0x01, newKey, &oldKey, reply, sizeof reply, &length) !=
      Ev1Status::kOk) {
    return false;
  }
  crypto->End();
  return true;
}

}  // namespace

bool PrepareEv1Core() {
  static rdr::Ev1Crypto session;
  crypto = &session;
  for (size_t i = 0; i < 16; ++i) {
    prepared.key[i] = static_cast<uint8_t>(0x30 + i);
    prepared.rndA[i] = static_cast<uint8_t>(0xC0 + 3 * i);
  }
  Card card;
  // The first pass records the answers; the second shows that they replay without a card.
  return Session(&card) && Session(nullptr);
}

bool RunEv1Core() {
  return Session(nullptr);
}

}  // namespace rdrbench
