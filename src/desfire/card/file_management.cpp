// Operations 12 to 20 and 32: the files of the selected application, and the slot's current
// file that the creation, change and data operations work with.
//
//   create:  command | fileNo | commSettings | rights low | rights high | the host's fields
//   change:  5F | fileNo | commSettings | rights low | rights high             plain
//            5F | fileNo | E(commSettings, rights low, rights high, CRC, 3 zero bytes)
//
// The current file's part comes from operation 32; sizes, limits and values follow in the
// byte order the host gives them (the card expects the low byte first).
#include "desfire/card/card_frame.h"
#include "desfire/card/card_operations.h"
#include "desfire/session/host_cryptography.h"
#include "desfire/session/session_cryptography.h"

namespace rdr {

namespace {

constexpr uint8_t kCommandGetFileIds = 0x6F;
constexpr uint8_t kCommandGetFileSettings = 0xF5;
constexpr uint8_t kCommandChangeFileSettings = 0x5F;
constexpr uint8_t kCommandCreateStdDataFile = 0xCD;
constexpr uint8_t kCommandCreateBackupDataFile = 0xCB;
constexpr uint8_t kCommandCreateValueFile = 0xCC;
constexpr uint8_t kCommandCreateLinearRecordFile = 0xC1;
constexpr uint8_t kCommandCreateCyclicRecordFile = 0xC0;
constexpr uint8_t kCommandDeleteFile = 0xDF;

// Communication setting and the two access-rights bytes.
constexpr size_t kSettingsBytes = 3;
constexpr uint8_t kKeyNever = 0xF;

uint16_t Rights(uint8_t low, uint8_t high) {
  return static_cast<uint16_t>((high << 8) | low);
}

void CreateFile(DesfireCall& call, uint8_t command, size_t inputBytes) {
  if (call.inputCount != inputBytes) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  const SlotView slot = call.Slot();
  const uint16_t rights = slot.FileAccessRights();
  CardFrame frame(command);
  frame.Add(slot.FileNo());
  frame.Add(slot.FileCommSettings());
  frame.Add(static_cast<uint8_t>(rights & 0xFF));
  frame.Add(static_cast<uint8_t>(rights >> 8));
  frame.Add(call.input, inputBytes);
  RunSimpleFrame(call, frame);
}

}  // namespace

void GetFileIds(DesfireCall& call) {
  RunCommandWithInput(call, kCommandGetFileIds, 0);
}

void GetFileSettings(DesfireCall& call) {
  RunCommandWithInput(call, kCommandGetFileSettings, 1);
}

void ChangeFileSettings(DesfireCall& call) {
  if (call.inputCount != kSettingsBytes) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  const SlotView slot = call.Slot();
  CardFrame frame(kCommandChangeFileSettings);
  frame.Add(slot.FileNo());
  // The new settings travel plain unless changing them takes a key.
  const uint8_t changeKey = slot.FileAccessRights() & 0xF;
  if (changeKey == kKeyFree || changeKey == kKeyNever) {
    frame.Add(call.input, kSettingsBytes);
  } else {
    uint8_t cryptogram[kCipherBlock];
    size_t length = 0;
    if (!SessionEncipher(call, call.input, kSettingsBytes, kCipherBlock, cryptogram,
                         sizeof cryptogram, &length)) {
      return;
    }
    frame.Add(cryptogram, sizeof cryptogram);
  }
  CardAnswer answer;
  if (!SendCardFrame(call, frame, &answer)) {
    WriteLetter(call, RDR_RESULT_NO_ANSWER);
    return;
  }
  if (answer.count == 3 && answer.Status() == kStatusOk) {
    slot.FileCommSettings() = call.input[0];
    slot.FileAccessRights() = Rights(call.input[1], call.input[2]);
  }
  FinishCardStatus(call, answer);
}

// File size (3).
void CreateStdDataFile(DesfireCall& call) {
  CreateFile(call, kCommandCreateStdDataFile, 3);
}

void CreateBackupDataFile(DesfireCall& call) {
  CreateFile(call, kCommandCreateBackupDataFile, 3);
}

// Lower limit (4), upper limit (4), value (4), limited credit enabled.
void CreateValueFile(DesfireCall& call) {
  CreateFile(call, kCommandCreateValueFile, 13);
}

// Record size (3), maximum number of records (3).
void CreateLinearRecordFile(DesfireCall& call) {
  CreateFile(call, kCommandCreateLinearRecordFile, 6);
}

void CreateCyclicRecordFile(DesfireCall& call) {
  CreateFile(call, kCommandCreateCyclicRecordFile, 6);
}

// The file number comes from the host; the current file stays.
void DeleteFile(DesfireCall& call) {
  RunCommandWithInput(call, kCommandDeleteFile, 1);
}

// File number, communication setting, access rights low and high byte.
void SetCurrentFile(DesfireCall& call) {
  if (call.inputCount != 4) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  const SlotView slot = call.Slot();
  slot.FileNo() = call.input[0];
  slot.FileCommSettings() = call.input[1];
  slot.FileAccessRights() = Rights(call.input[2], call.input[3]);
  WriteStatus(call, kStatusOk, nullptr, 0);
}

}  // namespace rdr
