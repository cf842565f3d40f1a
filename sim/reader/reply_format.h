// The shapes of the models' answers, the same for every command in each protocol.
#pragma once

#include <optional>
#include <string_view>

#include "reader_state.h"

namespace rdrsim {

inline constexpr char kNoCard = 'N';    // no card answered
inline constexpr char kUnusable = 'F';  // data the command cannot use

// Ascii "OK" CR LF; binary the byte 0x00.
Reply OkReply(const ReaderState& reader);
// The letter (ascii with CR LF).
Reply LetterReply(const ReaderState& reader, char letter);
// Ascii the bytes in upper-case hex digits and CR LF; binary the bytes.
Reply DataReply(const ReaderState& reader, const Bytes& bytes);
// Ascii the text and CR LF; binary the text's bytes.
Reply TextReply(const ReaderState& reader, std::string_view text);

// A command's data as bytes: ascii hex digits decoded (nothing unless all are hex pairs),
// binary as it came.
std::optional<Bytes> DataBytes(const ReaderState& reader, const Bytes& data);
// The same, when it is exactly `size` bytes long.
std::optional<Bytes> DataBytes(const ReaderState& reader, const Bytes& data, size_t size);

}  // namespace rdrsim
