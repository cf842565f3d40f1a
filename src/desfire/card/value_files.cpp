// Operations 25 to 31: value files and the card's transactions.
//
//   get value       6C | fileNo                    answer: value (4), or 8 protected bytes
//   credit, debit,  0C, DC, 1C | fileNo | value (4)            plain
//   limited credit  0C, DC, 1C | fileNo | value (4) | MAC (4)  MACed
//                   0C, DC, 1C | fileNo | E(value, CRC, 2 zero bytes)
//   clear records   EB | fileNo from the host
//   commit, abort   C7, A7
//
// Values are 4 bytes, low byte first, passed through as they are.
#include "desfire/card/card_frame.h"
#include "desfire/card/card_operations.h"
#include "desfire/session/host_cryptography.h"
#include "desfire/session/session_cryptography.h"

namespace rdr {

namespace {

constexpr uint8_t kCommandGetValue = 0x6C;
constexpr uint8_t kCommandCredit = 0x0C;
constexpr uint8_t kCommandDebit = 0xDC;
constexpr uint8_t kCommandLimitedCredit = 0x1C;
constexpr uint8_t kCommandClearRecordFile = 0xEB;
constexpr uint8_t kCommandCommitTransaction = 0xC7;
constexpr uint8_t kCommandAbortTransaction = 0xA7;

constexpr size_t kValueSize = 4;

void ChangeValue(DesfireCall& call, uint8_t command, uint8_t accessSet, bool authenticationTest) {
  if (call.inputCount != kValueSize) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  const SlotView slot = call.Slot();
  const uint8_t* value = call.input;
  CardFrame frame(command);
  frame.Add(slot.FileNo());
  switch (SelectCommMode(call.Slot(), accessSet, authenticationTest)) {
    case CommMode::kPlain:
      frame.Add(value, kValueSize);
      break;
    case CommMode::kMaced: {
      uint8_t mac[kMacSize];
      if (!SessionMac(call, value, kValueSize, mac)) return;
      frame.Add(value, kValueSize);
      frame.Add(mac, sizeof mac);
      break;
    }
    case CommMode::kEnciphered: {
      uint8_t cryptogram[kCipherBlock];
      size_t length = 0;
      if (!SessionEncipher(call, value, kValueSize, kCipherBlock, cryptogram, sizeof cryptogram,
                           &length)) {
        return;
      }
      frame.Add(cryptogram, sizeof cryptogram);
      break;
    }
  }
  RunSimpleFrame(call, frame);
}

}  // namespace

void GetValue(DesfireCall& call) {
  if (call.inputCount != 0) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  const SlotView slot = call.Slot();
  CardFrame frame(kCommandGetValue);
  frame.Add(slot.FileNo());
  CardAnswer answer;
  if (!SendCardFrame(call, frame, &answer)) {
    WriteLetter(call, RDR_RESULT_NO_ANSWER);
    return;
  }
  if (!answer.HasStatus()) {
    WriteLetter(call, RDR_RESULT_WRONG_FORM);
    return;
  }
  if (answer.Status() != kStatusOk) {
    WriteStatus(call, answer.Status(), nullptr, 0);
    return;
  }
  // The value alone, or 8 bytes: value and MAC, or the value's cryptogram.
  const size_t rest = answer.DataLength();
  if (rest != kValueSize && rest != 2 * kValueSize) {
    WriteLetter(call, RDR_RESULT_WRONG_FORM);
    return;
  }
  const uint8_t* data = answer.Data();
  const bool protectedLength = rest == 2 * kValueSize;
  switch (SelectCommMode(call.Slot(), kAccessRead | kAccessWrite | kAccessReadWrite, true)) {
    case CommMode::kPlain:
      WriteStatus(call, kStatusOk, data, kValueSize);
      return;
    case CommMode::kMaced:
      if (!protectedLength) {
        WriteLetter(call, RDR_RESULT_CHECK_FAILED);
        return;
      }
      if (!SessionMacMatches(call, data, 2 * kValueSize)) return;
      WriteStatus(call, kStatusOk, data, kValueSize);
      return;
    case CommMode::kEnciphered: {
      if (!protectedLength) {
        WriteLetter(call, RDR_RESULT_CHECK_FAILED);
        return;
      }
      uint8_t value[kValueSize];
      if (!SessionDecipher(call, data, kCipherBlock, kValueSize, value)) return;
      WriteStatus(call, kStatusOk, value, kValueSize);
      return;
    }
  }
}

// A credit needs only the read-and-write key, whether or not the slot is authenticated.
void Credit(DesfireCall& call) {
  ChangeValue(call, kCommandCredit, kAccessReadWrite, false);
}

void Debit(DesfireCall& call) {
  ChangeValue(call, kCommandDebit, kAccessRead | kAccessWrite | kAccessReadWrite, true);
}

void LimitedCredit(DesfireCall& call) {
  ChangeValue(call, kCommandLimitedCredit, kAccessWrite | kAccessReadWrite, true);
}

void ClearRecordFile(DesfireCall& call) {
  RunCommandWithInput(call, kCommandClearRecordFile, 1);
}

void CommitTransaction(DesfireCall& call) {
  RunCommandWithInput(call, kCommandCommitTransaction, 0);
}

void AbortTransaction(DesfireCall& call) {
  RunCommandWithInput(call, kCommandAbortTransaction, 0);
}

}  // namespace rdr
