// Exports of the SAM time-out: RDR_SetDESFireSAMTimeout, RDR_GetDESFireSAMTimeout.
#include <cstdint>

#include "api/process_desfire_context.h"
#include "desfire/sam/sam_operations.h"
#include "rdr/rdr.h"

extern "C" {

RDR_API uint8_t RDR_CALL RDR_SetDESFireSAMTimeout(int32_t value) {
  return rdr::SetSamTimeout(rdr::ProcessDesfireContext(), value);
}

RDR_API uint8_t RDR_CALL RDR_GetDESFireSAMTimeout(void) {
  return rdr::GetSamTimeout(rdr::ProcessDesfireContext());
}

}  // extern "C"
