// Operations 2 to 5: the keys of the selected application (or of the card).
//
//   change key settings   54 | E(settings, CRC, 5 zero bytes)                    8 bytes
//   change key            C4 | keyNo | E(P)                                     24 bytes
//     same key as authenticated:  P = new key | CRC(new) | 6 zero bytes
//     another key:                P = new ^ old | CRC(new ^ old) | CRC(new) | 4 zero bytes
//
// E is the send mode under the session key (host_cryptography.h); CRCs low byte first. When the
// SAM keeps the session (samMode 1) it enciphers instead; a SAM that authenticated the card
// (samMode 1 or 2) also builds the change-key cryptogram from its own key entries.
#include <cstring>

#include "crypto/secure_wipe.h"
#include "desfire/card/card_frame.h"
#include "desfire/card/card_operations.h"
#include "desfire/ev1/legacy_authentication.h"
#include "desfire/sam/apdu.h"
#include "desfire/sam/card_session_steps.h"
#include "desfire/session/host_cryptography.h"
#include "desfire/session/session_cryptography.h"

namespace rdr {

namespace {

constexpr uint8_t kCommandChangeKeySettings = 0x54;
constexpr uint8_t kCommandGetKeySettings = 0x45;
constexpr uint8_t kCommandChangeKey = 0xC4;
constexpr uint8_t kCommandGetKeyVersion = 0x64;

constexpr size_t kKeySize = 16;
constexpr size_t kKeyBlockSize = 24;
// Input: key number, key settings, old key, new key.
constexpr size_t kChangeKeyHostForm = 2 + 2 * kKeySize;
// Input: key number and the request of the SAM's change-key command, with or without its
// diversification input.
constexpr size_t kChangeKeySamForm = 6;
constexpr size_t kChangeKeySamFormDiversified = 13;

// The change-key access right (high nibble of the key settings): 0xE means only the key
// itself may change itself.
constexpr uint8_t kChangeKeyItself = 0xE;

static_assert(kKeyBlockSize == kLegacyChangeKeyBlock, "one layout of the ChangeKey block");

// The key number leaves the host's buffer, which the host sees afterwards: the text loses its
// first two characters, the binary input its first byte.
void DropKeyNumberFromHostInput(DesfireCall& call) {
  if (call.in == nullptr || call.inputCount < 1) return;
  const size_t count = *call.inputCount;
  if (call.ascii) {
    std::memmove(call.in, call.in + 2, 2 * count - 2);
    call.in[2 * count - 2] = 0;
    return;
  }
  std::memmove(call.in + 1, call.in + 2, count - 1);
  call.in[0] = static_cast<uint8_t>(count - 1);
}

static_assert(kSamCardKeyCryptogram == kKeyBlockSize, "the SAM builds the whole cryptogram");

void SendChangeKey(DesfireCall& call, uint8_t keyNo, const uint8_t* cryptogram) {
  CardFrame frame(kCommandChangeKey);
  frame.Add(keyNo);
  frame.Add(cryptogram, kKeyBlockSize);
  RunSimpleFrame(call, frame);
}

// Input: key number, then the request of the SAM's change-key command.
void ChangeKeyWithSam(DesfireCall& call) {
  const uint8_t samMode = call.Slot().SamMode();
  if (samMode != RDR_SAM_SESSION && samMode != RDR_SAM_KEY_TO_HOST) {
    WriteLetter(call, RDR_RESULT_NO_SAM_SESSION);
    return;
  }
  const uint8_t keyNo = call.input[0];
  const uint8_t* request = call.input + 1;
  const size_t count = *call.inputCount - 1;
  if (CheckChangeCardKey(request, count) != ApduCheck::kOk) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  DropKeyNumberFromHostInput(call);
  uint8_t cryptogram[kSamCardKeyCryptogram];
  if (!SamChangeCardKey(call, request, count, cryptogram)) return;
  SendChangeKey(call, keyNo, cryptogram);
}

}  // namespace

void ChangeKeySettings(DesfireCall& call) {
  if (call.inputCount != 1) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  uint8_t cryptogram[kCipherBlock];
  size_t length = 0;
  if (!SessionEncipher(call, call.input, 1, kCipherBlock, cryptogram, sizeof cryptogram, &length)) {
    return;
  }
  CardFrame frame(kCommandChangeKeySettings);
  frame.Add(cryptogram, sizeof cryptogram);
  RunSimpleFrame(call, frame);
}

void GetKeySettings(DesfireCall& call) {
  RunCommandWithInput(call, kCommandGetKeySettings, 0);
}

void ChangeKey(DesfireCall& call) {
  const bool undiversifiedSamForm = call.inputCount == kChangeKeySamForm;
  if (undiversifiedSamForm || call.inputCount == kChangeKeySamFormDiversified) {
    ChangeKeyWithSam(call);
    return;
  }
  if (call.inputCount != kChangeKeyHostForm) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  const SlotView slot = call.Slot();
  const uint8_t keyNo = call.input[0];
  if (slot.SamMode() == RDR_SAM_SESSION) {
    // The SAM enciphers the new key under its session; the session stays as it is.
    uint8_t cryptogram[kKeyBlockSize];
    size_t length = 0;
    if (!SamEncipher(call, call.input + 2 + kKeySize, kKeySize, kKeyBlockSize, cryptogram,
                     sizeof cryptogram, &length)) {
      return;
    }
    SendChangeKey(call, keyNo, cryptogram);
    return;
  }
  const uint8_t keySettings = call.input[1];
  const uint8_t* oldKey = call.input + 2;
  const uint8_t* newKey = call.input + 2 + kKeySize;
  const bool authenticatedKey = keyNo == slot.AuthKeyNo();

  uint8_t block[kKeyBlockSize] = {};
  WipeOnExit wipe(block, sizeof block);
  const bool xorForm = (keySettings >> 4) != kChangeKeyItself && keyNo != 0 && !authenticatedKey;
  LegacyChangeKeyBlock(newKey, xorForm ? oldKey : nullptr, block);
  uint8_t cryptogram[kKeyBlockSize];
  EncipherBlocksForCard(call.Slot(), block, sizeof block, cryptogram);

  CardFrame frame(kCommandChangeKey);
  frame.Add(keyNo);
  frame.Add(cryptogram, sizeof cryptogram);
  CardAnswer answer;
  if (!SendCardFrame(call, frame, &answer)) {
    WriteLetter(call, RDR_RESULT_NO_ANSWER);
    return;
  }
  // A card that accepts a new value for the key it was authenticated with ends the
  // session; a change of any other key leaves it open.
  if (authenticatedKey && answer.HasStatus() && answer.Status() == kStatusOk) {
    slot.EndCardSession();
  }
  FinishCardStatus(call, answer);
}

void GetKeyVersion(DesfireCall& call) {
  RunCommandWithInput(call, kCommandGetKeyVersion, 1);
}

}  // namespace rdr
