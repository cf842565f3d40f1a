// Operation 0: powers the current slot's SAM up (modes 1 to 3) or down (any other mode) and
// records the slot's samMode.
//
//   activate        "e" 00 | 09 | samTimeout | 11          marker reader: 00 | 21 | 00 | 00
//   deactivate      "e" 00 | 02 | samTimeout | 11          marker reader: 00 | 22 | 00 | 00
//   before retrying "e" 00 | 02 | 00 | 00
//   PPS             "e" 04 | 08 | samTimeout | 11 | FF 11 samSpeed PCK
//   IFS request     "e" 05 | 08 | samTimeout | samSpeed | 00 C1 01 FE 3E   S(IFS request), IFSD 254
//
// A SAM whose ATR does not announce the specific mode at samSpeed is asked for that speed
// with a PPS, after one deactivation and fresh activation when its ATR looked wrong.
#include <cctype>
#include <cstring>

#include "comm/hex.h"
#include "desfire/desfire_context.h"
#include "desfire/sam/answer_check.h"
#include "desfire/sam/atr_speed.h"
#include "desfire/sam/sam_operations.h"
#include "desfire/sam/slot_command.h"
#include "desfire/sam/t1_block.h"
#include "platform/clock.h"

namespace rdr {

namespace {

constexpr uint8_t kActivationSpeed = 0x11;
constexpr uint8_t kSpeedDefault = 0x84;
constexpr uint8_t kSpeedPolyband1 = 0x86;
constexpr char kMarkerReader[] = "vanta";
constexpr char kPolyband1[] = "polyband 1";

constexpr uint8_t kIfsRequest[] = {0x00, 0xC1, 0x01, 0xFE, 0x3E};
constexpr size_t kIfsResponseSize = 5;
constexpr uint8_t kIfsResponsePcb = 0xE1;
// A reader that keeps answering the IFS request with nothing is given up on after five
// tries 100 ms apart (each also waits out the channel's time-out), as if it never answered.
constexpr int kIfsRequestTries = 5;
constexpr uint32_t kIfsRetryMs = 100;

// An ATR shorter than this, or whose TA1 has a clock rate conversion other than 1, is taken
// as a SAM that did not come up cleanly: it gets one more activation.
constexpr size_t kShortAtrChars = 5;
constexpr size_t kShortAtrBytes = 5;

bool IsSessionMode(uint8_t mode) {
  return mode >= RDR_SAM_SESSION && mode <= RDR_SAM_HOST_KEYS;
}

// "vanta" anywhere in the version text, in any case. The text is turned to lower case in
// place and stays so: hosts read it that way after the activation.
bool LowerVersionAndFindMarker(CReaderClass* reader) {
  reader->LowerVersionText();
  return std::strstr(reader->versionText, kMarkerReader) != nullptr;
}

bool IsPolyband1(const CReaderClass* reader) {
  for (size_t i = 0; i < sizeof kPolyband1 - 1; ++i) {
    if (std::tolower(static_cast<unsigned char>(reader->versionText[i])) != kPolyband1[i]) {
      return false;
    }
  }
  return true;
}

// "C", "F" or "N": the reader could not bring the SAM up.
bool IsFailureLetter(const DesfireCall& call, const SamSlotAnswer& answer) {
  const uint8_t first = answer.raw[0];
  const bool single = call.ascii || answer.rawLength == 1;
  return answer.rawLength >= 1 && single && (first == 'C' || first == 'F' || first == 'N');
}

// The ATR as bytes; an ascii text is read pair by pair, whatever it holds.
size_t AtrBytes(const DesfireCall& call, const SamSlotAnswer& answer, uint8_t* atr) {
  if (!call.ascii) {
    std::memcpy(atr, answer.bytes, answer.rawLength);
    return answer.rawLength;
  }
  const size_t count = answer.rawLength / 2;
  HexPairsToBytes(answer.Text(), count, atr);
  return count;
}

bool NeedsFreshActivation(const DesfireCall& call, const SamSlotAnswer& answer) {
  if (call.ascii) {
    if (answer.rawLength < kShortAtrChars) return true;
    const bool hasTa1 = (HexPairToByte(answer.Text() + 2) & 0x10) != 0;
    return hasTa1 && answer.Text()[4] != '1';
  }
  if (answer.count < kShortAtrBytes) return true;
  const bool hasTa1 = (answer.bytes[1] & 0x10) != 0;
  return hasTa1 && (answer.bytes[2] >> 4) != 1;
}

// The SAM must echo the request unchanged: in ascii the very text that was sent.
bool PpsEchoed(const DesfireCall& call, const SamSlotAnswer& answer, const uint8_t* pps) {
  if (call.ascii) {
    char sent[2 * kPpsSize + 1];
    EncodeHex(pps, kPpsSize, sent);
    return answer.rawLength == 2 * kPpsSize && std::memcmp(answer.Text(), sent, 2 * kPpsSize) == 0;
  }
  return answer.count == kPpsSize && std::memcmp(answer.bytes, pps, kPpsSize) == 0;
}

bool SendIfsRequest(DesfireCall& call, SamSlotAnswer* answer) {
  const SamSlotCommand command = {kSlotBlock, call.Context().samTimeout, call.Context().samSpeed};
  for (int tries = 0; tries < kIfsRequestTries; ++tries) {
    if (tries > 0) platform::SleepMs(kIfsRetryMs);
    if (SendSamSlotCommand(call, command, kIfsRequest, sizeof kIfsRequest, answer)) return true;
  }
  return false;
}

// Agrees the block size with the SAM; the result is the slot's samMode, or a letter.
void NegotiateBlockSize(DesfireCall& call, const SlotView& slot) {
  SamSlotAnswer answer;
  if (!SendIfsRequest(call, &answer)) {
    WriteLetter(call, RDR_RESULT_NO_ANSWER);
    return;
  }
  const size_t expected = call.ascii ? 2 * kIfsResponseSize : kIfsResponseSize;
  if (answer.rawLength != expected) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  const uint8_t* inf = nullptr;
  size_t infLength = 0;
  if (answer.count != kIfsResponseSize || answer.bytes[1] != kIfsResponsePcb ||
      CheckT1Block(answer.bytes, kIfsResponseSize, &inf, &infLength) != T1Check::kOk ||
      infLength != 1) {
    WriteLetter(call, RDR_RESULT_WRONG_FORM);
    return;
  }
  WriteSamBytes(call, &slot.SamMode(), 1);
}

}  // namespace

void ActivateSam(DesfireCall& call) {
  const SlotView slot = call.Slot();
  const bool marker = LowerVersionAndFindMarker(call.reader);
  bool retried = false;
  for (;;) {
    slot.T1Sequence() = 0;
    if (call.inputCount != 1) {
      WriteLetter(call, RDR_RESULT_INVALID_INPUT);
      return;
    }
    const uint8_t mode = call.input[0];
    SamSlotCommand command;
    if (IsSessionMode(mode)) {
      slot.SamMode() = mode;
      call.Context().samSpeed = IsPolyband1(call.reader) ? kSpeedPolyband1 : kSpeedDefault;
      command = marker ? SamSlotCommand{kSlotMarkerActivate, 0x00, 0x00}
                       : SamSlotCommand{kSlotActivate, call.Context().samTimeout, kActivationSpeed};
    } else {
      slot.SamMode() = RDR_SAM_OFF;
      command = marker
                    ? SamSlotCommand{kSlotMarkerDeactivate, 0x00, 0x00}
                    : SamSlotCommand{kSlotDeactivate, call.Context().samTimeout, kActivationSpeed};
    }
    SamSlotAnswer answer;
    if (!SendSamSlotCommand(call, command, nullptr, 0, &answer)) {
      WriteLetter(call, RDR_RESULT_NO_ANSWER);
      return;
    }
    if (call.Context().samSpeedOverride != 0)
      call.Context().samSpeed = call.Context().samSpeedOverride;
    if (slot.SamMode() == RDR_SAM_OFF || IsFailureLetter(call, answer)) {
      slot.SamMode() = RDR_SAM_OFF;
      WriteSamBytes(call, &slot.SamMode(), 1);
      return;
    }

    uint8_t atr[kAnswerMaxBytes];
    if (AtrSpeed(atr, AtrBytes(call, answer, atr)) == call.Context().samSpeed) break;
    if (!retried) {
      retried = true;
      if (NeedsFreshActivation(call, answer)) {
        SamSlotAnswer ignored;
        if (!SendSamSlotCommand(call, {kSlotDeactivate, 0x00, 0x00}, nullptr, 0, &ignored)) {
          WriteLetter(call, RDR_RESULT_NO_ANSWER);
          return;
        }
        continue;
      }
    }

    uint8_t pps[kPpsSize];
    PpsRequest(call.Context().samSpeed, pps);
    if (!SendSamSlotCommand(call, {kSlotBlock, call.Context().samTimeout, kActivationSpeed}, pps,
                            kPpsSize, &answer)) {
      WriteLetter(call, RDR_RESULT_NO_ANSWER);
      return;
    }
    if (!PpsEchoed(call, answer, pps)) {
      slot.SamMode() = RDR_SAM_OFF;
      WriteLetter(call, RDR_RESULT_WRONG_FORM);
      return;
    }
    break;
  }
  NegotiateBlockSize(call, slot);
}

}  // namespace rdr
