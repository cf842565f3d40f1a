// Exports: sending commands and receiving answers, in the two buffer conventions.
//
// Convention (names without 2): ascii data and answers are zero-terminated texts; binary
// ones are length-prefixed, byte 0 the count (answers: the length modulo 256).
// Names ending in 2: explicit int32 lengths, buffers as they are.
#include <cstring>

#include "api/handles.h"
#include "reader/keywords.h"

namespace {

using rdr::CReaderClass;

// Data and length of a conventional data argument.
void ConventionalData(const CReaderClass* reader, const uint8_t* data, const uint8_t** bytes,
                      int32_t* length) {
  // Binary data 03 41 42 43 gives a pointer to 41 and length 3, so one call can carry at most 255
  // bytes. Ascii data is measured up to its zero, and the search stops at kCommandBufferSize if
  // none is found. Null data means a command without data.
  if (data == nullptr) {
    *bytes = nullptr;
    *length = 0;
  } else if (reader->comm->commProtocol == rdr::kProtocolAscii) {
    *bytes = data;
    *length = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(data),
                                           rdr::kCommandBufferSize));
  } else {
    *bytes = data + 1;
    *length = data[0];
  }
}

// One answer into a conventional output: ascii into the buffer, binary after a count byte.
void ReceiveConventional(CReaderClass* reader, uint8_t* out, const int32_t* timeoutMs) {
  // Binary answers start one byte further on, which keeps out[0] free for the count.
  const bool ascii = reader->comm->commProtocol == rdr::kProtocolAscii;
  uint8_t* target = ascii ? out : out + 1;
  int32_t length = 0;
  // The pointer serves as an optional value: null picks the plain receive, while a pointer to 0
  // still counts as a time-out that was given.
  if (timeoutMs != nullptr) {
    reader->ReceiveDataTimeout(target, &length, *timeoutMs);
  } else {
    reader->ReceiveData(target, &length);
  }
  // Only the low byte fits: an answer of 300 bytes gets the count 0x2C, which is 44. Callers with
  // longer binary answers need the names ending in 2.
  if (!ascii) out[0] = static_cast<uint8_t>(length & 0xFF);
}

void ReceiveExplicit(CReaderClass* reader, uint8_t* out, int32_t* outLength,
                     const int32_t* timeoutMs) {
  // Received into a local, so the reader has somewhere to write the length even if the caller
  // passed no outLength.
  int32_t length = 0;
  if (timeoutMs != nullptr) {
    reader->ReceiveDataTimeout(out, &length, *timeoutMs);
  } else {
    reader->ReceiveData(out, &length);
  }
  if (outLength != nullptr) *outLength = length;
}

// One zero byte is the empty answer in both conventions, an empty text or a count of 0. Either
// pointer may be null.
uint8_t* Empty(uint8_t* out, int32_t* outLength) {
  if (out != nullptr) out[0] = 0;
  if (outLength != nullptr) *outLength = 0;
  return out;
}

uint8_t* SendGetConventional(RDR_READER handle, const char* command, const uint8_t* data,
                             uint8_t* out, const int32_t* timeoutMs) {
  CReaderClass* reader = rdr::AsReader(handle);
  if (reader == nullptr || out == nullptr) return Empty(out, nullptr);
  // Covers the send and the receive together, so continuous receiving stays suspended until the
  // answer to this command has been read.
  rdr::ContRcvSuspend suspend(reader->comm);
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  ConventionalData(reader, data, &bytes, &length);
  out[0] = 0;
  reader->SendCommand(command, bytes, length);
  ReceiveConventional(reader, out, timeoutMs);
  return out;
}

uint8_t* SendGetExplicit(RDR_READER handle, const char* command, const uint8_t* data,
                         int32_t length, uint8_t* out, int32_t* outLength,
                         const int32_t* timeoutMs) {
  CReaderClass* reader = rdr::AsReader(handle);
  // Runs before the null tests, so a null reader still leaves an empty answer and a length of 0.
  Empty(out, outLength);
  if (reader == nullptr || out == nullptr) return out;
  rdr::ContRcvSuspend suspend(reader->comm);
  reader->SendCommand(command, data, length);
  ReceiveExplicit(reader, out, outLength, timeoutMs);
  return out;
}

// Sends nothing: it fetches an answer to something sent earlier, for example through
// RDR_SendCommand.
uint8_t* GetConventional(RDR_READER handle, uint8_t* out, const int32_t* timeoutMs) {
  CReaderClass* reader = rdr::AsReader(handle);
  Empty(out, nullptr);
  if (reader == nullptr || out == nullptr) return out;
  ReceiveConventional(reader, out, timeoutMs);
  return out;
}

uint8_t* GetExplicit(RDR_READER handle, uint8_t* out, int32_t* outLength,
                     const int32_t* timeoutMs) {
  CReaderClass* reader = rdr::AsReader(handle);
  Empty(out, outLength);
  if (reader == nullptr || out == nullptr) return out;
  ReceiveExplicit(reader, out, outLength, timeoutMs);
  return out;
}

// Shared by the two exports, which reach the channel through different handles. The suspension is
// set up before the stop and lasts until it is done, with the channel's own time-out as its limit.
void AbortContinuousRead(rdr::CCommSerial* comm) {
  if (comm == nullptr) return;
  rdr::ContRcvSuspend suspend(comm);
  comm->StopContinuousRead(comm->commTimeout);
}

}  // namespace

extern "C" {

RDR_API int32_t RDR_CALL RDR_ResetReader(RDR_READER handle) {
  CReaderClass* reader = rdr::AsReader(handle);
  return reader == nullptr ? 0 : reader->SendCommand("reset", nullptr, 0);
}

RDR_API int32_t RDR_CALL RDR_SendCommand(RDR_READER handle, const char* command,
                                         const uint8_t* data) {
  CReaderClass* reader = rdr::AsReader(handle);
  // Has to come before ConventionalData, which reads the protocol through the reader.
  if (reader == nullptr) return 0;
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  ConventionalData(reader, data, &bytes, &length);
  // Returns without waiting for an answer; one of the RDR_GetData calls fetches it.
  return reader->SendCommand(command, bytes, length);
}

RDR_API int32_t RDR_CALL RDR_SendCommand2(RDR_READER handle, const char* command,
                                          const uint8_t* data, int32_t length) {
  CReaderClass* reader = rdr::AsReader(handle);
  // The data is passed with the length given, with no count byte or end mark looked for, so it may
  // contain zeros in either protocol.
  return reader == nullptr ? 0 : reader->SendCommand(command, data, length);
}

RDR_API uint8_t* RDR_CALL RDR_SendCommandGetData(RDR_READER handle, const char* command,
                                                 const uint8_t* data, uint8_t* out) {
  return SendGetConventional(handle, command, data, out, nullptr);
}

RDR_API uint8_t* RDR_CALL RDR_SendCommandGetData2(RDR_READER handle, const char* command,
                                                  const uint8_t* data, int32_t length,
                                                  uint8_t* out, int32_t* outLength) {
  return SendGetExplicit(handle, command, data, length, out, outLength, nullptr);
}

RDR_API uint8_t* RDR_CALL RDR_SendCommandGetDataTimeout(RDR_READER handle, const char* command,
                                                        const uint8_t* data, uint8_t* out,
                                                        int32_t timeoutMs) {
  // The address of the argument is enough, since it is used only while this call runs.
  return SendGetConventional(handle, command, data, out, &timeoutMs);
}

RDR_API uint8_t* RDR_CALL RDR_SendCommandGetDataTimeout2(RDR_READER handle,
                                                         const char* command,
                                                         const uint8_t* data, int32_t length,
                                                         uint8_t* out, int32_t* outLength,
                                                         int32_t timeoutMs) {
  return SendGetExplicit(handle, command, data, length, out, outLength, &timeoutMs);
}

RDR_API uint8_t* RDR_CALL RDR_GetData(RDR_READER handle, uint8_t* out) {
  return GetConventional(handle, out, nullptr);
}

RDR_API uint8_t* RDR_CALL RDR_GetData2(RDR_READER handle, uint8_t* out, int32_t* outLength) {
  return GetExplicit(handle, out, outLength, nullptr);
}

RDR_API uint8_t* RDR_CALL RDR_GetDataTimeout(RDR_READER handle, uint8_t* out,
                                             int32_t timeoutMs) {
  return GetConventional(handle, out, &timeoutMs);
}

RDR_API uint8_t* RDR_CALL RDR_GetDataTimeout2(RDR_READER handle, uint8_t* out,
                                              int32_t* outLength, int32_t timeoutMs) {
  return GetExplicit(handle, out, outLength, &timeoutMs);
}

RDR_API void RDR_CALL RDR_AbortContinuousRead(RDR_COMM handle) {
  AbortContinuousRead(rdr::AsComm(handle));
}

RDR_API void RDR_CALL RDR_AbortContinuousReadExt(RDR_READER handle) {
  AbortContinuousRead(rdr::CommOf(handle));
}

RDR_API uint8_t RDR_CALL RDR_IsCommandAvailable(RDR_READER handle, const char* keyword) {
  CReaderClass* reader = rdr::AsReader(handle);
  // A keyword the table does not know is answered here, before any translation is tried.
  if (reader == nullptr || rdr::LookupKeyword(keyword) == rdr::kKeywordNone) return 0;
  // Availability follows the translation exactly: run it on a scratch copy.
  char command[rdr::kCommandBufferSize] = {};
  uint8_t data[rdr::kCommandBufferSize] = {};
  // Copies at most one byte less than the buffer, which was zeroed, so the command ends in a zero
  // however long the keyword is.
  std::strncpy(command, keyword, sizeof command - 1);
  int32_t length = 0;
  reader->TranslateCommand(command, data, &length);
  // A translation that leaves the command empty means the reader does not have it; the translated
  // data and length are thrown away.
  return command[0] != 0 ? 1 : 0;
}

}  // extern "C"
