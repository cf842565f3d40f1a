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
#include "desfire/card_frame.h"
#include "desfire/ev1/legacy_authentication.h"
#include "desfire/operations.h"
#include "desfire/sam_session.h"
#include "desfire/session_key.h"

namespace rdr {

namespace {

constexpr uint8_t kCommandAuthenticate = 0x0A;
constexpr size_t kKeySize = 16;
constexpr size_t kRandomSize = kRandomBlock;
// Reader byte, PCB, status and a cryptogram of 8 bytes.
constexpr int32_t kCryptogramAnswer = 3 + kRandomSize;
constexpr int32_t kStatusOnlyAnswer = 3;

// Input: card key number and the 16-byte key.
constexpr int32_t kHostFormBytes = 1 + kKeySize;
// Input: card key number, option, SAM key number, SAM key version, and with option bit 0
// seven bytes of diversification input.
constexpr int32_t kSamFormBytes = 4;
constexpr int32_t kSamFormDiversifiedBytes = 11;
constexpr uint8_t kOptionDiversify = 0x01;

// The card did not open the authentication; only an error status or a reader's letter is a
// refusal, anything else (a status 00 among them) is an answer of the wrong form.
void RefuseFirstStep(DesfireCall& call, const CardAnswer& answer) {
  if (answer.readerLetter) {
    FinishCardStatus(call, answer);
  } else if (answer.HasStatus() && answer.Status() != kStatusOk) {
    WriteStatus(call, answer.Status(), nullptr, 0);
  } else {
    WriteLetter(call, 'F');
  }
}

// The card's challenge; false, with the result written, when the card did not give one.
bool OpenAuthentication(DesfireCall& call, CardAnswer* answer) {
  CardFrame first(kCommandAuthenticate);
  first.Add(desfireState.authKeyNo[call.Slot()]);
  if (!Exchange(call, first, answer)) {
    WriteLetter(call, 'T');
    return false;
  }
  if (answer->count != kCryptogramAnswer || answer->Status() != kStatusMoreFrames) {
    RefuseFirstStep(call, *answer);
    return false;
  }
  return true;
}

void AuthenticateWithHostKey(DesfireCall& call, const uint8_t* key) {
  const uint8_t slot = call.Slot();
  CardAnswer answer;
  if (!OpenAuthentication(call, &answer)) return;

  // rndA, rndB
  uint8_t secrets[2][kRandomSize];
  WipeOnExit wipe(secrets, sizeof secrets);
  uint8_t* rndA = secrets[0];
  uint8_t* rndB = secrets[1];

  desfireState.singleDes[slot] = std::memcmp(key, key + 8, 8) == 0 ? 1 : 0;
  for (size_t i = 0; i < kRandomSize; ++i) rndA[i] = RandomByte();
  uint8_t reply[2 * kRandomSize];
  LegacyAuthenticationReply(key, answer.Data(), rndA, rndB, reply);
  MakeSessionKey(rndA, rndB, desfireState.sessionKey[slot]);

  CardFrame second(kStatusMoreFrames);
  second.Add(reply, sizeof reply);
  if (!Exchange(call, second, &answer)) {
    WriteLetter(call, 'T');
    return;
  }
  // Whatever the slot's mode, the SAM's second step gets eight zero bytes here, so no SAM in
  // the slot is left halfway through an authentication.
  if (answer.count != kStatusOnlyAnswer && answer.count != kCryptogramAnswer) {
    SamAbandonAuthentication(call);
    WriteLetter(call, 'F');
    return;
  }
  if (answer.Status() != kStatusOk) {
    SamAbandonAuthentication(call);
    WriteStatus(call, answer.Status(), nullptr, 0);
    return;
  }
  if (answer.count != kCryptogramAnswer) {
    WriteLetter(call, 'X');
    return;
  }
  if (!LegacyAuthenticationProof(key, answer.Data(), rndA)) {
    WriteLetter(call, 'X');
    return;
  }
  desfireState.authenticated[slot] = 1;
  WriteStatus(call, kStatusOk, nullptr, 0);
}

// Request: option, SAM key number, SAM key version and the diversification input.
void AuthenticateWithSamKey(DesfireCall& call, const uint8_t* request, size_t count) {
  const uint8_t slot = call.Slot();
  CardAnswer answer;
  if (!OpenAuthentication(call, &answer)) return;
  uint8_t reply[2 * kRandomSize];
  if (!SamAuthenticateFirst(call, request, count, answer.Data(), reply)) return;

  CardFrame second(kStatusMoreFrames);
  second.Add(reply, sizeof reply);
  if (!Exchange(call, second, &answer)) {
    WriteLetter(call, 'T');
    return;
  }
  // The SAM waits for the card's answer; one that proves nothing is not passed on.
  if (answer.count != kStatusOnlyAnswer && answer.count != kCryptogramAnswer) {
    SamAbandonAuthentication(call);
    WriteLetter(call, 'F');
    return;
  }
  if (answer.Status() != kStatusOk) {
    SamAbandonAuthentication(call);
    WriteStatus(call, answer.Status(), nullptr, 0);
    return;
  }
  if (answer.count != kCryptogramAnswer) {
    SamAbandonAuthentication(call);
    WriteLetter(call, 'X');
    return;
  }
  if (!SamAuthenticateSecond(call, answer.Data())) return;

  if (desfireState.samMode[slot] == 2) {
    uint8_t key[kKeySize];
    WipeOnExit wipe(key, sizeof key);
    if (!SamDumpSessionKey(call, key)) return;
    std::memcpy(desfireState.sessionKey[slot], key, kKeySize);
    desfireState.singleDes[slot] = std::memcmp(key, key + 8, 8) == 0 ? 1 : 0;
  }
  desfireState.authenticated[slot] = 1;
  WriteStatus(call, kStatusOk, nullptr, 0);
}

// The host-key or SAM-key form, as the input's length and the slot's SAM mode tell.
void AuthenticateWithForm(DesfireCall& call) {
  const uint8_t slot = call.Slot();
  const uint8_t samMode = desfireState.samMode[slot];
  if (call.inputCount == kHostFormBytes) {
    desfireState.authKeyNo[slot] = call.input[0];
    if (samMode != 0 && samMode != 3) {
      WriteLetter(call, '?');
      return;
    }
    AuthenticateWithHostKey(call, call.input + 1);
    return;
  }

  if (call.inputCount < 2) {
    WriteLetter(call, '?');
    return;
  }
  desfireState.authKeyNo[slot] = call.input[0];
  const int32_t samFormBytes =
      (call.input[1] & kOptionDiversify) != 0 ? kSamFormDiversifiedBytes : kSamFormBytes;
  if ((samMode != 1 && samMode != 2) || call.inputCount != samFormBytes) {
    WriteLetter(call, '?');
    return;
  }
  AuthenticateWithSamKey(call, call.input + 1, static_cast<size_t>(call.inputCount) - 1);
}

}  // namespace

void Authenticate(DesfireCall& call) {
  const uint8_t slot = call.Slot();
  // A new authentication ends the session before it; one that fails leaves no key behind.
  EndCardSession(slot);
  AuthenticateWithForm(call);
  if (desfireState.authenticated[slot] != 1) EndCardSession(slot);
}

}  // namespace rdr
