/*
 * Runs one SAM exchange and judges its answer, or writes the answer out as the operation's result.
 * SamStep tests the exchange's letter first, then that a status word is there, then its value, and
 * the data length last, so a SAM that refuses is reported with its own status and not as a
 * malformed answer.
 */
#include "desfire/sam/answer_check.h"

#include <cstring>

#include "comm/hex.h"

namespace rdr {

bool SamStep(DesfireCall& call, const SamApdu& apdu, uint16_t statusWord, size_t dataLength,
             SamAnswer* answer) {
  const char letter = SamTransceive(call, apdu, answer);
  if (letter != 0) {
    WriteLetter(call, letter);
    return false;
  }
  if (!answer->HasStatusWord()) {
    WriteLetter(call, RDR_RESULT_WRONG_FORM);
    return false;
  }
  if (answer->StatusWord() != statusWord) {
    WriteSamStatus(call, *answer);
    return false;
  }
  if (dataLength != kAnyLength && answer->DataLength() != dataLength) {
    WriteLetter(call, RDR_RESULT_WRONG_FORM);
    return false;
  }
  return true;
}

void SamPassOn(DesfireCall& call, const SamApdu& apdu) {
  SamAnswer answer;
  const char letter = SamTransceive(call, apdu, &answer);
  if (letter != 0) {
    WriteLetter(call, letter);
    return;
  }
  WriteSamBytes(call, answer.inf, answer.length);
}

void WriteSamStatus(DesfireCall& call, const SamAnswer& answer) {
  if (!answer.HasStatusWord()) {
    WriteLetter(call, RDR_RESULT_WRONG_FORM);
    return;
  }
  // The status word is the answer's last two bytes, high byte first. For 91 AE the ascii result is
  // "S91AE" and a closing zero, the binary one 03 'S' 91 AE.
  const uint8_t sw1 = answer.inf[answer.length - 2];
  const uint8_t sw2 = answer.inf[answer.length - 1];
  if (call.ascii) {
    char* text = reinterpret_cast<char*>(call.out);
    text[0] = RDR_RESULT_SAM_ERROR;
    ByteToHex(sw1, text + 1);
    ByteToHex(sw2, text + 3);
    text[5] = 0;
    return;
  }
  call.out[0] = 3;
  call.out[1] = RDR_RESULT_SAM_ERROR;
  call.out[2] = sw1;
  call.out[3] = sw2;
}

void WriteSamBytes(DesfireCall& call, const uint8_t* bytes, size_t count) {
  if (count > kResultMaxCount) count = kResultMaxCount;
  if (call.ascii) {
    char* text = reinterpret_cast<char*>(call.out);
    BytesToHex(bytes, count, text);
    text[2 * count] = 0;
    return;
  }
  call.out[0] = static_cast<uint8_t>(count);
  // An empty result is the count 0 alone; bytes may then be null, which memcpy must not be given.
  if (count > 0) std::memcpy(call.out + 1, bytes, count);
}

}  // namespace rdr
