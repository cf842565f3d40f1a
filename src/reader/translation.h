// Turning a command keyword into the command of one reader model.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr {

// Size of the command and the data buffer that TranslateCommand rewrites in place.
inline constexpr size_t kTranslateBufferSize = 1024;

enum class ReaderModel { kBootloader01, kBrio20, kTav10, kCobalt10, kPolyband10, kUnknown };

// Rewrites a keyword in `command` (kTranslateBufferSize bytes, zero-terminated) as the model's
// command; any other text passes unchanged. Protocol 0 selects the ascii forms (data is a
// zero-terminated text of hexadecimal digits), any other value the binary forms (data is
// `*length` raw bytes). `data` holds kTranslateBufferSize bytes. Returns true when data and
// `*length` were rewritten (an ISO keyword), false when they stay as they were.
//  - plain keyword: the command text is replaced; data and length stay.
//  - keyword the model lacks: the command becomes empty; data and length stay.
//  - ISO keyword: the command becomes "t" and data is rebuilt as its transfer block, with
//    `*length` its byte count (binary) or text length (ascii).
//  - ISO request whose block cannot be framed (its payload would pass 255 bytes): command and
//    data become empty and `*length` 0, so that nothing at all is sent.
bool TranslateCommand(ReaderModel model, uint8_t protocol, char* command, uint8_t* data,
                      size_t* length);

}  // namespace rdr
