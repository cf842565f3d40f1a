// Exports: response timing, trace and the binary protocol details, on a reader's channel.
#include "api/handles.h"

using rdr::CommOf;

extern "C" {

RDR_API void RDR_CALL RDR_StartTimer(RDR_READER handle) {
  if (rdr::CCommSerial* comm = CommOf(handle)) comm->EnableTiming();
}

// A null handle gives 0.0, so the result alone does not show whether anything was timed.
RDR_API float RDR_CALL RDR_GetTiming(RDR_READER handle) {
  rdr::CCommSerial* comm = CommOf(handle);
  return comm == nullptr ? 0.0f : comm->Timing();
}

RDR_API void RDR_CALL RDR_SetDebugOutputState(RDR_READER handle, uint8_t state) {
  // Any nonzero state turns the trace on, not just 1.
  if (rdr::CCommSerial* comm = CommOf(handle)) comm->SetTrace(state != 0);
}

RDR_API uint8_t RDR_CALL RDR_GetDebugOutputState(RDR_READER handle) {
  rdr::CCommSerial* comm = CommOf(handle);
  // 0xFF sets a missing channel apart from the two real states, 0 and 1.
  if (comm == nullptr) return 0xFF;
  return comm->debugOutputState == 1 ? 1 : 0;
}

RDR_API char* RDR_CALL RDR_GetDebugOutput(RDR_READER handle, char* out) {
  if (out == nullptr) return nullptr;
  rdr::CCommSerial* comm = CommOf(handle);
  if (comm == nullptr) {
    out[0] = 0;
    return out;
  }
  return comm->TakeDebugOutput(out);
}

RDR_API uint8_t RDR_CALL RDR_GetBinFlag(RDR_READER handle) {
  rdr::CCommSerial* comm = CommOf(handle);
  // Reading consumes the flag: the channel puts it back to 0xFF, so a second call with no new flag
  // in between gives the same value as a null handle.
  return comm == nullptr ? 0xFF : comm->TakeBinFlag();
}

RDR_API uint8_t RDR_CALL RDR_GetBinProtocol(RDR_READER handle) {
  rdr::CCommSerial* comm = CommOf(handle);
  // 0 stands both for a missing channel and for one that does not use the binary protocol.
  return comm == nullptr ? 0 : comm->BinProtocol();
}

}  // extern "C"
