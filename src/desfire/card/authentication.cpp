// Operation 1: authentication to the card, native DESFire with DES or two-key Triple DES.
//
//   host -> card   0A keyNo
//   card -> host   AF E(RndB)                              8 bytes
//   host -> card   AF D(RndA) D(D(RndA) ^ RndB')           RndB' = RndB rotated left a byte
//   card -> host   00 E(RndA')                             RndA' = RndA rotated left a byte
//
//   sessionKey = RndA[0..3] RndB[0..3] RndA[4..7] RndB[4..7]
//
// The host deciphers what it sends (the card's send mode). A key with equal halves is single
// DES, and so is the session: the first 8 bytes of sessionKey.
//
// With a SAM key (samMode 1 or 2) the SAM answers the card's challenge and checks the card's
// answer; in mode 2 it hands the session key over afterwards, in mode 1 it keeps it.
#include <cstring>

#include "crypto/random_byte.h"
#include "crypto/secure_wipe.h"
#include "desfire/card/card_frame.h"
#include "desfire/card/card_operations.h"
#include "desfire/ev1/legacy_authentication.h"
#include "desfire/sam/card_session_steps.h"
#include "desfire/session/session_key.h"

namespace rdr {

namespace {

constexpr uint8_t kCommandAuthenticate = 0x0A;
constexpr size_t kKeySize = 16;
constexpr size_t kRandomSize = kRandomBlock;
// Reader byte, PCB, status and a cryptogram of 8 bytes.
constexpr size_t kCryptogramAnswer = 3 + kRandomSize;
constexpr size_t kStatusOnlyAnswer = 3;

// Input: card key number and the 16-byte key.
constexpr size_t kHostFormBytes = 1 + kKeySize;
// Input: card key number, option, SAM key number, SAM key version, and with option bit 0
// seven bytes of diversification input.
constexpr size_t kSamFormBytes = 4;
constexpr size_t kSamFormDiversifiedBytes = 11;
constexpr uint8_t kOptionDiversify = 0x01;

// The card did not open the authentication; only an error status or a reader's letter is a
// refusal, anything else (a status 00 among them) is an answer of the wrong form.
void RefuseFirstStep(DesfireCall& call, const CardAnswer& answer) {
  if (answer.readerLetter) {
    FinishCardStatus(call, answer);
  } else if (answer.HasStatus() && answer.Status() != kStatusOk) {
    WriteStatus(call, answer.Status(), nullptr, 0);
  } else {
    WriteLetter(call, RDR_RESULT_WRONG_FORM);
  }
}

// The card's challenge; false, with the result written, when the card did not give one.
bool OpenAuthentication(DesfireCall& call, CardAnswer* answer) {
  CardFrame first(kCommandAuthenticate);
  first.Add(call.Slot().AuthKeyNo());
  if (!SendCardFrame(call, first, answer)) {
    WriteLetter(call, RDR_RESULT_NO_ANSWER);
    return false;
  }
  if (answer->count != kCryptogramAnswer || answer->Status() != kStatusMoreFrames) {
    RefuseFirstStep(call, *answer);
    return false;
  }
  return true;
}

// Sends the card the second step and takes its final answer: true when it carries the card's
// cryptogram, else false with the result written. An answer of the wrong size or a refusal
// sends the SAM's second step eight zero bytes, whatever the slot's mode, so no SAM in the slot
// is left halfway through an authentication; with `samWaits` (the SAM holds the other half)
// so does a status-only answer, which proves nothing and is not passed on.
bool FinishWithCard(DesfireCall& call, const uint8_t reply[2 * kRandomSize], bool samWaits,
                    CardAnswer* answer) {
  CardFrame second(kStatusMoreFrames);
  second.Add(reply, 2 * kRandomSize);
  if (!SendCardFrame(call, second, answer)) {
    WriteLetter(call, RDR_RESULT_NO_ANSWER);
    return false;
  }
  const bool sized = answer->count == kStatusOnlyAnswer || answer->count == kCryptogramAnswer;
  const bool refused = sized && answer->Status() != kStatusOk;
  const bool proofless = sized && !refused && answer->count != kCryptogramAnswer;
  if (!sized || refused || (proofless && samWaits)) SamAbandonAuthentication(call);
  if (!sized) {
    WriteLetter(call, RDR_RESULT_WRONG_FORM);
  } else if (refused) {
    WriteStatus(call, answer->Status(), nullptr, 0);
  } else if (proofless) {
    WriteLetter(call, RDR_RESULT_NO_PROOF);
  } else {
    return true;
  }
  return false;
}

void AuthenticateWithHostKey(DesfireCall& call, const uint8_t* key) {
  const SlotView slot = call.Slot();
  CardAnswer answer;
  if (!OpenAuthentication(call, &answer)) return;

  // rndA, rndB
  uint8_t secrets[2][kRandomSize];
  WipeOnExit wipe(secrets, sizeof secrets);
  uint8_t* rndA = secrets[0];
  uint8_t* rndB = secrets[1];

  slot.SingleDes() = std::memcmp(key, key + 8, 8) == 0 ? 1 : 0;
  for (size_t i = 0; i < kRandomSize; ++i) rndA[i] = RandomByte();
  uint8_t reply[2 * kRandomSize];
  LegacyAuthenticationReply(key, answer.Data(), rndA, rndB, reply);
  MakeSessionKey(rndA, rndB, slot.SessionKey());

  if (!FinishWithCard(call, reply, false, &answer)) return;
  if (!LegacyAuthenticationProof(key, answer.Data(), rndA)) {
    WriteLetter(call, RDR_RESULT_NO_PROOF);
    return;
  }
  slot.Authenticated() = 1;
  WriteStatus(call, kStatusOk, nullptr, 0);
}

// Request: option, SAM key number, SAM key version and the diversification input.
void AuthenticateWithSamKey(DesfireCall& call, const uint8_t* request, size_t count) {
  const SlotView slot = call.Slot();
  CardAnswer answer;
  if (!OpenAuthentication(call, &answer)) return;
  uint8_t reply[2 * kRandomSize];
  if (!SamAuthenticateFirst(call, request, count, answer.Data(), reply)) return;

  if (!FinishWithCard(call, reply, true, &answer)) return;
  if (!SamAuthenticateSecond(call, answer.Data())) return;

  if (slot.SamMode() == RDR_SAM_KEY_TO_HOST) {
    uint8_t key[kKeySize];
    WipeOnExit wipe(key, sizeof key);
    if (!SamDumpSessionKey(call, key)) return;
    std::memcpy(slot.SessionKey(), key, kKeySize);
    slot.SingleDes() = std::memcmp(key, key + 8, 8) == 0 ? 1 : 0;
  }
  slot.Authenticated() = 1;
  WriteStatus(call, kStatusOk, nullptr, 0);
}

// The host-key or SAM-key form, as the input's length and the slot's SAM mode tell.
void AuthenticateWithForm(DesfireCall& call) {
  const SlotView slot = call.Slot();
  const uint8_t samMode = slot.SamMode();
  if (call.inputCount == kHostFormBytes) {
    slot.AuthKeyNo() = call.input[0];
    if (samMode != RDR_SAM_OFF && samMode != RDR_SAM_HOST_KEYS) {
      WriteLetter(call, RDR_RESULT_INVALID_INPUT);
      return;
    }
    AuthenticateWithHostKey(call, call.input + 1);
    return;
  }

  if (call.inputCount < 2) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  slot.AuthKeyNo() = call.input[0];
  const size_t samFormBytes =
      (call.input[1] & kOptionDiversify) != 0 ? kSamFormDiversifiedBytes : kSamFormBytes;
  if ((samMode != RDR_SAM_SESSION && samMode != RDR_SAM_KEY_TO_HOST) ||
      call.inputCount != samFormBytes) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  AuthenticateWithSamKey(call, call.input + 1, *call.inputCount - 1);
}

}  // namespace

void Authenticate(DesfireCall& call) {
  const SlotView slot = call.Slot();
  // A new authentication ends the session before it; one that fails leaves no key behind.
  slot.EndCardSession();
  AuthenticateWithForm(call);
  if (slot.Authenticated() != 1) slot.EndCardSession();
}

}  // namespace rdr
