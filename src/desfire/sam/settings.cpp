#include "desfire/sam/sam_operations.h"

#include "desfire/desfire_context.h"
#include "desfire/sam/answer_check.h"

namespace rdr {

// A slot that does not exist selects slot 0.
void SelectSamSlot(DesfireCall& call) {
  if (call.inputCount != 1) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  call.Context().slot = call.input[0] < kSlotCount ? call.input[0] : 0;
  WriteSamBytes(call, &call.Context().slot, 1);
}

// 0 lets the next activation negotiate the speed again.
void SetSamSpeedOverride(DesfireCall& call) {
  if (call.inputCount != 1) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  call.Context().samSpeedOverride = call.input[0];
  WriteSamBytes(call, &call.Context().samSpeedOverride, 1);
}

uint8_t SetSamTimeout(DesfireContext& context, int32_t value) {
  context.samTimeout = static_cast<uint8_t>(value & 0xFF);
  return context.samTimeout;
}

uint8_t GetSamTimeout(const DesfireContext& context) {
  return context.samTimeout;
}

}  // namespace rdr
