/*
 * Carries one APDU to the current slot's SAM and brings back its INF. The APDU is copied, marked
 * with the slot and wrapped in a T=1 block; the reply passes the hexadecimal and block checks
 * before its INF is copied out.
 */
#include "desfire/sam/transceive.h"

#include <cstring>

#include "crypto/secure_wipe.h"
#include "desfire/desfire_context.h"
#include "desfire/sam/slot_command.h"

namespace rdr {

static_assert(kSamApduMax + kT1Overhead <= kSlotBytesMax, "a block of the longest APDU");

SamAnswer::~SamAnswer() {
  SecureWipe(inf, sizeof inf);
}

char SamTransceive(DesfireCall& call, const SamApdu& apdu, SamAnswer* answer) {
  answer->length = 0;
  const SlotView slot = call.Slot();

  uint8_t inf[kSamApduMax];
  uint8_t block[kSamApduMax + kT1Overhead];
  WipeOnExit wipeInf(inf, sizeof inf);
  WipeOnExit wipeBlock(block, sizeof block);
  const size_t count = apdu.Length();
  std::memcpy(inf, apdu.Bytes(), count);
  // Changes the copy only, so the caller's APDU stays free of the slot: in slot 1, class 0x80 goes
  // out as 0x81.
  if (count > 0) inf[0] |= slot.Index();
  uint8_t& sequence = slot.T1Sequence();
  const size_t length = BuildT1Block(sequence, inf, count, block);
  // Flipped before the exchange, so a failed one also uses up its sequence bit.
  sequence = sequence == 0 ? kT1SequenceBit : 0x00;

  SamSlotAnswer reply;
  const SamSlotCommand command = {kSlotBlock, call.Context().samTimeout, call.Context().samSpeed};
  if (!SendSamSlotCommand(call, command, block, length, &reply)) return RDR_RESULT_NO_ANSWER;
  if (reply.malformed) return RDR_RESULT_WRONG_FORM;
  const uint8_t* data = nullptr;
  size_t dataLength = 0;
  switch (CheckT1Block(reply.bytes, reply.count, &data, &dataLength)) {
    case T1Check::kOk:
      break;
    case T1Check::kBadLrc:
      return RDR_RESULT_CHECK_FAILED;
    case T1Check::kShort:
    case T1Check::kTooLong:
      return RDR_RESULT_WRONG_FORM;
  }
  // Fits: kOk limits dataLength to kT1InfMax, the size of answer->inf.
  std::memcpy(answer->inf, data, dataLength);
  answer->length = dataLength;
  return 0;
}

}  // namespace rdr
