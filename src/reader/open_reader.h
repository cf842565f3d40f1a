// Creating reader objects: the version query, model selection and the reader's own
// configuration.
#pragma once

#include <cstdint>

#include "reader/reader_class.h"

namespace rdr {

// How often the version command is sent before the type argument's default text decides.
inline constexpr int kVersionQueries = 3;
inline constexpr int32_t kVersionTimeoutMs = 350;

// The decimal number of the version text's digits ("Brio 2.03 X5" is 203); collecting
// stops at a space after the first digit. Saturates instead of overflowing.
int32_t ParseVersionNumber(const char* text);

// The model a version answer names (kUnknown when none).
ReaderModel SelectModel(const char* versionText);

// The version text the type argument stands for, used when the reader never answers.
const char* DefaultVersionText(int32_t type);

// Opens a reader on `comm`: null when the object cannot be made, or when the reader never
// answered the version command and the type argument names no model.
CReaderClass* OpenReader(CCommSerial* comm, uint8_t station, int32_t type);

// Reconfigures the reader and follows it on the host side; `config` is normalised in place.
void SetReaderConfig(CReaderClass* reader, ReaderConfig* config);

}  // namespace rdr
