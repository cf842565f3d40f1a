// Operation 55: the host authenticates itself to the SAM with a host key K.
//
//   input     M | SAM key number | key version | K (16) | diversification input (7)
//   host->SAM 80 A4 M 00 Lc keyNo keyVersion [88 div(7)] 00
//   SAM->host E(RndB) 90 AF                                  (M bit 2: the SAM's answer ends it)
//   host->SAM 80 A4 00 00 10 E(RndA) E(E(RndA) ^ RndB') 00    CBC from zero, RndB' = RndB <<< 1
//   SAM->host E(RndA') 90 00                                  RndA' = RndA <<< 1
//
//   hostSessionKey = RndA[0..3] RndB[0..3] RndA[4..7] RndB[4..7]
//
// With M bit 0 the SAM knows K diversified: C1 = E(K[0..7] ^ (88 div)), C2 = E(K[8..15] ^ C1)
// under K, and K becomes C1 C2. All of it is two-key Triple DES.
#include <cstring>

#include "crypto/des.h"
#include "crypto/random_byte.h"
#include "crypto/secure_wipe.h"
#include "desfire/desfire_context.h"
#include "desfire/sam/answer_check.h"
#include "desfire/sam/apdu.h"
#include "desfire/sam/sam_operations.h"
#include "desfire/session/session_key.h"

namespace rdr {

namespace {

constexpr uint8_t kModeDiversify = 0x01;
constexpr uint8_t kModePassThrough = 0x04;
constexpr int32_t kPassThroughValue = 100;

constexpr size_t kBlock = 8;
constexpr size_t kKeyBytes = 16;
constexpr size_t kKeyOffset = 3;
constexpr size_t kDiversificationOffset = kKeyOffset + kKeyBytes;
constexpr size_t kReferenceInput = 3;  // M, key number, key version
constexpr size_t kKeyInput = 19;
constexpr size_t kDiversifiedInput = 26;

// The input each valid mode needs; 0 for a mode that is not one.
size_t InputNeeded(uint8_t mode) {
  if ((mode & kModeDiversify) != 0) return kDiversifiedInput;
  if ((mode & kModePassThrough) != 0) return kReferenceInput;
  return mode == 0 ? kKeyInput : 0;
}

void Diversify(const uint8_t* diversification, uint8_t* key) {
  uint8_t work[2 * kBlock];
  WipeOnExit wipe(work, sizeof work);
  work[0] = kDiversificationTag;
  std::memcpy(work + 1, diversification, kDiversificationBytes);
  for (size_t i = 0; i < kBlock; ++i) work[i] ^= key[i];
  DesCbcEncrypt(RDR_DES_TRIPLE, key, work, kBlock, work);
  for (size_t i = 0; i < kBlock; ++i) work[kBlock + i] = key[kBlock + i] ^ work[i];
  DesCbcEncrypt(RDR_DES_TRIPLE, key, work + kBlock, kBlock, work + kBlock);
  std::memcpy(key, work, sizeof work);
}

// The SAM's challenge answered, its answer checked; the result is written either way.
void ProveHostKey(DesfireCall& call, const SlotView& slot, uint8_t* key,
                  const SamAnswer& challenge) {
  // rndA, rndB, rotated, proof (2 blocks), check
  uint8_t secrets[6][kBlock];
  WipeOnExit wipe(secrets, sizeof secrets);
  uint8_t* rndA = secrets[0];
  uint8_t* rndB = secrets[1];
  uint8_t* rotated = secrets[2];
  uint8_t* proof = secrets[3];  // and secrets[4]
  uint8_t* check = secrets[5];

  DesCbcDecrypt(RDR_DES_TRIPLE, key, challenge.inf, kBlock, rndB);
  for (size_t i = 0; i < kBlock; ++i) rndA[i] = RandomByte();
  MakeSessionKey(rndA, rndB, slot.HostSessionKey());

  std::memcpy(proof, rndA, kBlock);
  RotateLeft(rndB, proof + kBlock);
  DesCbcEncrypt(RDR_DES_TRIPLE, key, proof, 2 * kBlock, proof);

  SamApdu apdu;
  apdu.Start(kInsAuthenticateHost, 0x00);
  apdu.AddData(proof, 2 * kBlock);
  apdu.AddLe();
  SamAnswer answer;
  if (!SamStep(call, apdu, kSwOk, kBlock, &answer)) return;
  DesCbcDecrypt(RDR_DES_TRIPLE, key, answer.inf, kBlock, check);
  RotateLeft(rndA, rotated);
  if (!ConstantTimeEqual(check, rotated, kBlock)) {
    WriteLetter(call, RDR_RESULT_NO_PROOF);
    return;
  }
  slot.HostAuthenticated() = 1;
  const uint8_t ok[] = {0x90, 0x00};
  WriteSamBytes(call, ok, sizeof ok);
}

}  // namespace

void AuthenticateHostToSam(DesfireCall& call) {
  const SlotView slot = call.Slot();
  slot.EndHostSession();
  const uint8_t mode = call.inputCount >= 1 ? call.input[0] : 0;
  const size_t needed = InputNeeded(mode);
  if (call.inputCount < 1 || needed == 0 || call.inputCount < needed) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  call.Context().hostOption = mode & kModeDiversify;
  const bool diversified = (mode & kModeDiversify) != 0;

  SamApdu apdu;
  apdu.Start(kInsAuthenticateHost, mode);
  apdu.Add(static_cast<uint8_t>(diversified ? 2 + 1 + kDiversificationBytes : 2));
  apdu.Add(call.input + 1, 2);
  if (diversified) {
    apdu.Add(kDiversificationTag);
    apdu.Add(call.input + kDiversificationOffset, kDiversificationBytes);
  }
  apdu.AddLe();

  SamAnswer answer;
  const char letter = SamTransceive(call, apdu, &answer);
  if (letter != 0) {
    WriteLetter(call, letter);
    return;
  }
  if ((mode & kModePassThrough) != 0) {
    // The host goes on with the SAM by itself.
    call.Context().passThrough = kPassThroughValue;
    if (!answer.HasStatusWord() || answer.StatusWord() != kSwOk) {
      WriteSamStatus(call, answer);
      return;
    }
    slot.HostAuthenticated() = 1;
    WriteSamBytes(call, answer.inf, answer.length);
    return;
  }

  call.Context().passThrough = 0;
  uint8_t key[kKeyBytes];
  WipeOnExit wipeKey(key, sizeof key);
  std::memcpy(key, call.input + kKeyOffset, kKeyBytes);
  slot.HostSingleDes() = std::memcmp(key, key + kBlock, kBlock) == 0 ? 1 : 0;
  if (!answer.HasStatusWord() || answer.StatusWord() != kSwMoreSteps) {
    WriteSamStatus(call, answer);
    return;
  }
  if (answer.DataLength() != kBlock) {
    WriteLetter(call, RDR_RESULT_WRONG_FORM);
    return;
  }
  if (diversified) Diversify(call.input + kDiversificationOffset, key);
  ProveHostKey(call, slot, key, answer);
  // A proof that failed leaves no session key behind.
  if (slot.HostAuthenticated() != 1) slot.EndHostSession();
}

}  // namespace rdr
