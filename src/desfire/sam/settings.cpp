#include "desfire/sam/sam_operations.h"

#include "desfire/desfire_state.h"
#include "desfire/sam/answer_check.h"

namespace rdr {

// A slot that does not exist selects slot 0.
void SelectSamSlot(DesfireCall& call) {
  if (call.inputCount != 1) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  desfireState.slot = call.input[0] < kSlotCount ? call.input[0] : 0;
  WriteSamBytes(call, &desfireState.slot, 1);
}

// 0 lets the next activation negotiate the speed again.
void SetSamSpeedOverride(DesfireCall& call) {
  if (call.inputCount != 1) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  desfireState.samSpeedOverride = call.input[0];
  WriteSamBytes(call, &desfireState.samSpeedOverride, 1);
}

uint8_t SetSamTimeout(int32_t value) {
  desfireState.samTimeout = static_cast<uint8_t>(value & 0xFF);
  return desfireState.samTimeout;
}

uint8_t GetSamTimeout() {
  return desfireState.samTimeout;
}

}  // namespace rdr
