/*
 * Carries out single SAM steps of a card session. A step builds its APDU, gives it to SamStep with
 * the status word and data length the answer must have, and copies the data out once both fit; a
 * length the command cannot take is refused before the SAM is asked. Authentication spans two
 * exchanges: the first must end in kSwMoreSteps, and the second step or the abandoning one then
 * closes it.
 */
#include "desfire/sam/card_session_steps.h"

#include <cstring>

#include "crypto/secure_wipe.h"
#include "desfire/sam/answer_check.h"
#include "desfire/sam/apdu.h"

namespace rdr {

namespace {

constexpr size_t kMacBytes = 4;
constexpr size_t kSessionKeyBytes = 16;
constexpr uint8_t kOptionDiversify = 0x01;

}  // namespace

bool SamVerifyMac(DesfireCall& call, const uint8_t* dataAndMac, size_t count) {
  SamApdu apdu;
  // These bytes came from the card, so a length that is too short or too long gives the one letter
  // for a failed check, not the "?" or "R" of ApduCheckLetter.
  if (BuildVerifyMac(dataAndMac, count, &apdu) != ApduCheck::kOk) {
    WriteLetter(call, RDR_RESULT_CHECK_FAILED);
    return false;
  }
  SamAnswer answer;
  return SamStep(call, apdu, kSwOk, 0, &answer);
}

bool SamDecipher(DesfireCall& call, const uint8_t* cryptogram, size_t count, size_t expectedLength,
                 uint8_t* plain) {
  SamApdu apdu;
  // Besides a cryptogram outside 8 to 238 bytes, this refuses an expectedLength above 230.
  if (BuildDecipher(expectedLength, cryptogram, count, &apdu) != ApduCheck::kOk) {
    WriteLetter(call, RDR_RESULT_CHECK_FAILED);
    return false;
  }
  SamAnswer answer;
  if (!SamStep(call, apdu, kSwOk, expectedLength, &answer)) return false;
  std::memcpy(plain, answer.inf, expectedLength);
  return true;
}

bool SamMac(DesfireCall& call, const uint8_t* data, size_t count, uint8_t mac[4]) {
  SamApdu apdu;
  const ApduCheck check = BuildGenerateMac(data, count, &apdu);
  // The refusal keeps its cause here: no data gives "?", 231 bytes give "R".
  if (check != ApduCheck::kOk) {
    WriteLetter(call, ApduCheckLetter(check));
    return false;
  }
  SamAnswer answer;
  if (!SamStep(call, apdu, kSwOk, kMacBytes, &answer)) return false;
  std::memcpy(mac, answer.inf, kMacBytes);
  return true;
}

bool SamEncipher(DesfireCall& call, const uint8_t* data, size_t count, size_t expectedLength,
                 uint8_t* cryptogram, size_t capacity, size_t* length) {
  SamApdu apdu;
  const ApduCheck check = BuildEncipher(data, count, &apdu);
  if (check != ApduCheck::kOk) {
    WriteLetter(call, ApduCheckLetter(check));
    return false;
  }
  SamAnswer answer;
  if (!SamStep(call, apdu, kSwOk, expectedLength, &answer)) return false;
  const size_t got = answer.DataLength();
  // With kAnyLength SamStep has not looked at the length, so it is bounded here before the copy;
  // with an exact length this still protects a buffer smaller than expectedLength.
  if (got == 0 || got > capacity) {
    WriteLetter(call, RDR_RESULT_WRONG_FORM);
    return false;
  }
  std::memcpy(cryptogram, answer.inf, got);
  *length = got;
  return true;
}

bool SamChangeCardKey(DesfireCall& call, const uint8_t* request, size_t count,
                      uint8_t cryptogram[kSamCardKeyCryptogram]) {
  SamApdu apdu;
  const ApduCheck check = BuildChangeCardKey(request, count, &apdu);
  if (check != ApduCheck::kOk) {
    WriteLetter(call, ApduCheckLetter(check));
    return false;
  }
  SamAnswer answer;
  if (!SamStep(call, apdu, kSwOk, kSamCardKeyCryptogram, &answer)) return false;
  std::memcpy(cryptogram, answer.inf, kSamCardKeyCryptogram);
  return true;
}

bool SamAuthenticateFirst(DesfireCall& call, const uint8_t* request, size_t count,
                          const uint8_t cardCryptogram[kAuthenticationBlock],
                          uint8_t reply[2 * kAuthenticationBlock]) {
  // P1 | SAM key number | SAM key version | card cryptogram (8) | [0x88 | diversification (7)]
  constexpr size_t kPlain = 3;
  // An empty request counts as not diversified and is then refused below, since 0 is not 3;
  // request[0] is not read for it.
  const bool diversified = count >= 1 && (request[0] & kOptionDiversify) != 0;
  if (count != kPlain + (diversified ? kDiversificationBytes : 0)) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return false;
  }
  // Room for the diversified form, 3 + 8 + 1 + 7 = 19 bytes; the plain form uses 11. The card's
  // cryptogram goes between the key version and the diversification bytes, so the request cannot
  // be copied in one piece.
  uint8_t built[kPlain + kAuthenticationBlock + 1 + kDiversificationBytes];
  size_t length = 0;
  std::memcpy(built, request, kPlain);
  length += kPlain;
  std::memcpy(built + length, cardCryptogram, kAuthenticationBlock);
  length += kAuthenticationBlock;
  if (diversified) {
    built[length++] = kDiversificationTag;
    std::memcpy(built + length, request + kPlain, kDiversificationBytes);
    length += kDiversificationBytes;
  }
  SamApdu apdu;
  if (BuildAuthenticateCardFirst(built, length, &apdu) != ApduCheck::kOk) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return false;
  }
  SamAnswer answer;
  // The SAM is only halfway here, so any status other than kSwMoreSteps, kSwOk included, fails the
  // step.
  if (!SamStep(call, apdu, kSwMoreSteps, 2 * kAuthenticationBlock, &answer)) return false;
  std::memcpy(reply, answer.inf, 2 * kAuthenticationBlock);
  return true;
}

bool SamAuthenticateSecond(DesfireCall& call, const uint8_t cardCryptogram[kAuthenticationBlock]) {
  SamApdu apdu;
  BuildAuthenticateCardSecond(cardCryptogram, &apdu);
  SamAnswer answer;
  return SamStep(call, apdu, kSwOk, 0, &answer);
}

void SamAbandonAuthentication(DesfireCall& call) {
  const uint8_t zero[kAuthenticationBlock] = {};
  SamApdu apdu;
  BuildAuthenticateCardSecond(zero, &apdu);
  SamAnswer answer;
  // SamTransceive is called directly because SamStep would write a letter or status over a result
  // already in place.
  SamTransceive(call, apdu, &answer);
}

bool SamDumpSessionKey(DesfireCall& call, uint8_t key[16]) {
  SamApdu apdu;
  BuildDumpSessionKey(&apdu);
  SamAnswer answer;
  // An answer of any length but 16 is refused, so key is either filled completely or left as it
  // was.
  if (!SamStep(call, apdu, kSwOk, kSessionKeyBytes, &answer)) return false;
  std::memcpy(key, answer.inf, kSessionKeyBytes);
  return true;
}

}  // namespace rdr
