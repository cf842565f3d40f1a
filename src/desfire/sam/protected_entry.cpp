// Operations 49 and 51: entries written into the SAM under the host's session with it.
//
//   input  M | P1 | P2 | entry
//   SAM    80 C1 P1 P2 Lc data     (49: Lc 0x40 or 0x48)
//          80 CC P1 P2 Lc data     (51: Lc 0x08 or 0x10)
//   data   E(entry | CRC (2, low first) | zero bytes up to Lc)   CBC from zero, hostSessionKey
//          M = 0xFE: the same, not enciphered; 49 in pass-through: the host's 72 bytes as they are
//
// An entry holds keys, so it never goes plain unless the host asks for that with 0xFE: without
// a host session with the SAM the library refuses it ("?") instead of sending it in the clear
// or under a key the SAM never agreed.
#include <cstring>

#include "crypto/crc_a.h"
#include "crypto/des.h"
#include "crypto/secure_wipe.h"
#include "desfire/desfire_context.h"
#include "desfire/sam/answer_check.h"
#include "desfire/sam/apdu.h"
#include "desfire/sam/sam_operations.h"

namespace rdr {

namespace {

constexpr uint8_t kModePlain = 0xFE;
constexpr int32_t kPassThroughValue = 100;
constexpr size_t kHeaderBytes = 3;  // M, P1, P2
constexpr size_t kLargestEntry = 0x48;

// Input lengths of operation 49.
constexpr size_t kEntryPlainInput = 70;
constexpr size_t kEntryPassThroughInput = 75;
constexpr size_t kEntryInput = 63;
constexpr size_t kEntryDiversifiedInput = 71;
// And of operation 51.
constexpr size_t kCounterInput = 9;
constexpr size_t kCounterDiversifiedInput = 16;

size_t Padded(size_t count) {
  return (count + 7) / 8 * 8;
}

// Entry, CRC and padding, enciphered unless `plain`, then sent.
void SendEntry(DesfireCall& call, uint8_t ins, bool plain) {
  const uint8_t* input = call.input;
  const size_t entryLength = *call.inputCount - kHeaderBytes;
  const size_t length = Padded(entryLength + 2);
  uint8_t data[kLargestEntry] = {};
  WipeOnExit wipe(data, sizeof data);
  std::memcpy(data, input + kHeaderBytes, entryLength);
  const uint16_t crc = ComputeCrcA(data, entryLength);
  data[entryLength] = static_cast<uint8_t>(crc & 0xFF);
  data[entryLength + 1] = static_cast<uint8_t>(crc >> 8);
  if (!plain) {
    const SlotView slot = call.Slot();
    const uint8_t flags = slot.HostSingleDes() == 1 ? 0 : RDR_DES_TRIPLE;
    DesCbcEncrypt(flags, slot.HostSessionKey(), data, length, data);
  }
  SamApdu apdu;
  apdu.Start(ins, input[1], input[2]);
  apdu.AddData(data, length);
  SamPassOn(call, apdu);
}

bool HostSession(const DesfireCall& call) {
  return call.Slot().HostAuthenticated() == 1;
}

}  // namespace

void ChangeSamEntry(DesfireCall& call) {
  const uint8_t mode = call.inputCount >= 1 ? call.input[0] : 0;
  const bool passThrough = call.Context().passThrough == kPassThroughValue;
  size_t expected = call.Context().hostOption == 0 ? kEntryInput : kEntryDiversifiedInput;
  if (mode == kModePlain) {
    expected = kEntryPlainInput;
  } else if (passThrough) {
    expected = kEntryPassThroughInput;
  }
  if (call.inputCount < 1 || call.inputCount != expected) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  if (mode != kModePlain && passThrough) {
    // The host enciphered the entry itself.
    SamApdu apdu;
    apdu.Start(kInsChangeEntry, call.input[1], call.input[2]);
    apdu.AddData(call.input + kHeaderBytes, *call.inputCount - kHeaderBytes);
    SamPassOn(call, apdu);
    return;
  }
  if (mode != kModePlain && !HostSession(call)) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  SendEntry(call, kInsChangeEntry, mode == kModePlain);
}

void ChangeSamCounterEntry(DesfireCall& call) {
  const size_t expected = call.Context().hostOption == 0 ? kCounterInput : kCounterDiversifiedInput;
  if (call.inputCount != expected) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  const bool plain = call.input[0] == kModePlain;
  if (!plain && !HostSession(call)) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  SendEntry(call, kInsChangeCounterEntry, plain);
}

}  // namespace rdr
