// The exchanges behind the send and receive exports, in the two buffer conventions.
//
// Convention (export names without 2): ascii data and answers are zero-terminated texts;
// binary ones are length-prefixed, byte 0 the count (answers: the length modulo 256).
// Explicit (names ending in 2): int32 lengths, buffers as they are.
// The send-and-receive forms wait in normal receive mode whatever the channel's mode; the
// receive-only forms keep the mode, so raw and continuous polls return at once.
#pragma once

#include <cstdint>

#include "reader/reader_class.h"

namespace rdr {

// Every send first reads away what arrived since the last answer (in normal receive mode;
// the send-and-receive forms always): what waits then cannot be taken for the answer.
int32_t SendConventional(CReaderClass* reader, const char* command, const uint8_t* data);
int32_t SendExplicit(CReaderClass* reader, const char* command, const uint8_t* data,
                     int32_t length);
uint8_t* SendGetConventional(CReaderClass* reader, const char* command, const uint8_t* data,
                             uint8_t* out, const int32_t* timeoutMs);
uint8_t* SendGetExplicit(CReaderClass* reader, const char* command, const uint8_t* data,
                         int32_t length, uint8_t* out, int32_t* outLength,
                         const int32_t* timeoutMs);
uint8_t* GetConventional(CReaderClass* reader, uint8_t* out, const int32_t* timeoutMs);
uint8_t* GetExplicit(CReaderClass* reader, uint8_t* out, int32_t* outLength,
                     const int32_t* timeoutMs);

}  // namespace rdr
