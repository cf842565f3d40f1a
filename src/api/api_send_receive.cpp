// Exports: sending commands and receiving answers (see reader/send_receive.h for the two buffer
// conventions). A null handle or output buffer gives an emptied output and length 0.
#include <cstring>

#include "api/handles.h"
#include "reader/keywords.h"
#include "reader/send_receive.h"

namespace {

using rdr::CReaderClass;

// Callers come here because one of their pointers is null, so each is tested on its own. Only the
// first byte is cleared, which is enough for an empty string.
uint8_t* Empty(uint8_t* out, int32_t* outLength) {
  if (out != nullptr) out[0] = 0;
  if (outLength != nullptr) *outLength = 0;
  return out;
}

// Shared by both abort exports. The suspend object stays alive until the function returns, so it
// spans the whole stop sequence, including its drains. The channel's own `commTimeout` bounds the
// wait for the reader's reply.
void AbortContinuousRead(rdr::CCommSerial* comm) {
  if (comm == nullptr) return;
  rdr::ContRcvSuspend suspend(comm);
  comm->StopContinuousRead(comm->commTimeout);
}

}  // namespace

extern "C" {

RDR_API int32_t RDR_CALL RDR_ResetReader(RDR_READER handle) {
  CReaderClass* reader = rdr::AsReader(handle);
  // A null handle gives 0 without anything being sent. The command goes out with no data and
  // length 0.
  return reader == nullptr ? 0 : reader->SendCommand("reset", nullptr, 0);
}

// No length is passed, so the conventional form has to find the extent of `data` itself;
// RDR_SendCommand2 takes it from the host instead.
RDR_API int32_t RDR_CALL RDR_SendCommand(RDR_READER handle, const char* command,
                                         const uint8_t* data) {
  CReaderClass* reader = rdr::AsReader(handle);
  return reader == nullptr ? 0 : rdr::SendConventional(reader, command, data);
}

RDR_API int32_t RDR_CALL RDR_SendCommand2(RDR_READER handle, const char* command,
                                          const uint8_t* data, int32_t length) {
  CReaderClass* reader = rdr::AsReader(handle);
  return reader == nullptr ? 0 : rdr::SendExplicit(reader, command, data, length);
}

RDR_API uint8_t* RDR_CALL RDR_SendCommandGetData(RDR_READER handle, const char* command,
                                                 const uint8_t* data, uint8_t* out) {
  CReaderClass* reader = rdr::AsReader(handle);
  if (reader == nullptr || out == nullptr) return Empty(out, nullptr);
  // The null last argument says that the host gave no time-out of its own. The time-out variants
  // pass the address of their parameter in the same place.
  return rdr::SendGetConventional(reader, command, data, out, nullptr);
}

RDR_API uint8_t* RDR_CALL RDR_SendCommandGetData2(RDR_READER handle, const char* command,
                                                  const uint8_t* data, int32_t length, uint8_t* out,
                                                  int32_t* outLength) {
  CReaderClass* reader = rdr::AsReader(handle);
  // The explicit form reports its result through `outLength`, so a missing length pointer is
  // refused before anything is sent. Whichever output is present is still emptied.
  if (reader == nullptr || out == nullptr || outLength == nullptr) return Empty(out, outLength);
  return rdr::SendGetExplicit(reader, command, data, length, out, outLength, nullptr);
}

RDR_API uint8_t* RDR_CALL RDR_SendCommandGetDataTimeout(RDR_READER handle, const char* command,
                                                        const uint8_t* data, uint8_t* out,
                                                        int32_t timeoutMs) {
  CReaderClass* reader = rdr::AsReader(handle);
  if (reader == nullptr || out == nullptr) return Empty(out, nullptr);
  // Passing a pointer keeps a time-out of 0 distinct from no time-out given. It points at this
  // call's own parameter, so it must not be kept beyond the call.
  return rdr::SendGetConventional(reader, command, data, out, &timeoutMs);
}

RDR_API uint8_t* RDR_CALL RDR_SendCommandGetDataTimeout2(RDR_READER handle, const char* command,
                                                         const uint8_t* data, int32_t length,
                                                         uint8_t* out, int32_t* outLength,
                                                         int32_t timeoutMs) {
  CReaderClass* reader = rdr::AsReader(handle);
  if (reader == nullptr || out == nullptr || outLength == nullptr) return Empty(out, outLength);
  return rdr::SendGetExplicit(reader, command, data, length, out, outLength, &timeoutMs);
}

// Receives without sending first, for answers still to come after an earlier command. The four
// GetData exports differ just in whether they report a length and whether they carry a time-out.
RDR_API uint8_t* RDR_CALL RDR_GetData(RDR_READER handle, uint8_t* out) {
  CReaderClass* reader = rdr::AsReader(handle);
  if (reader == nullptr || out == nullptr) return Empty(out, nullptr);
  return rdr::GetConventional(reader, out, nullptr);
}

RDR_API uint8_t* RDR_CALL RDR_GetData2(RDR_READER handle, uint8_t* out, int32_t* outLength) {
  CReaderClass* reader = rdr::AsReader(handle);
  if (reader == nullptr || out == nullptr || outLength == nullptr) return Empty(out, outLength);
  return rdr::GetExplicit(reader, out, outLength, nullptr);
}

RDR_API uint8_t* RDR_CALL RDR_GetDataTimeout(RDR_READER handle, uint8_t* out, int32_t timeoutMs) {
  CReaderClass* reader = rdr::AsReader(handle);
  if (reader == nullptr || out == nullptr) return Empty(out, nullptr);
  return rdr::GetConventional(reader, out, &timeoutMs);
}

RDR_API uint8_t* RDR_CALL RDR_GetDataTimeout2(RDR_READER handle, uint8_t* out, int32_t* outLength,
                                              int32_t timeoutMs) {
  CReaderClass* reader = rdr::AsReader(handle);
  if (reader == nullptr || out == nullptr || outLength == nullptr) return Empty(out, outLength);
  return rdr::GetExplicit(reader, out, outLength, &timeoutMs);
}

// Takes the channel itself, while RDR_AbortContinuousReadExt starts from a reader and looks up its
// channel. A null handle does nothing in either.
RDR_API void RDR_CALL RDR_AbortContinuousRead(RDR_COMM handle) {
  AbortContinuousRead(rdr::AsComm(handle));
}

RDR_API void RDR_CALL RDR_AbortContinuousReadExt(RDR_READER handle) {
  AbortContinuousRead(rdr::CommOf(handle));
}

RDR_API uint8_t RDR_CALL RDR_IsCommandAvailable(RDR_READER handle, const char* keyword) {
  CReaderClass* reader = rdr::AsReader(handle);
  // A keyword the lookup does not know ends here, before any translation. The null reader is
  // tested first because the translation below runs on that object.
  if (reader == nullptr || rdr::LookupKeyword(keyword) == rdr::kKeywordNone) return 0;
  // Availability follows the translation exactly: run it on a scratch copy.
  char command[rdr::kCommandBufferSize] = {};
  uint8_t data[rdr::kCommandBufferSize] = {};
  // At most one byte less than the buffer is copied. As the buffer starts zeroed, a longer keyword
  // is cut but still terminated.
  std::strncpy(command, keyword, sizeof command - 1);
  int32_t length = 0;
  // The translation rewrites its arguments in place, which is why the host's keyword is not handed
  // over. A command it leaves empty counts as not available; nothing is sent.
  reader->TranslateCommand(command, data, &length);
  return command[0] != 0 ? 1 : 0;
}

// Reads the length held by the channel, not by the reader, so readers sharing one channel see the
// same value. A null handle gives 0.
RDR_API int32_t RDR_CALL RDR_GetResponseLength(RDR_READER handle) {
  const rdr::CCommSerial* comm = rdr::CommOf(handle);
  return comm == nullptr ? 0 : comm->responseLength;
}

}  // extern "C"
