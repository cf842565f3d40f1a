// One command and its answer through the explicit-length exports, in either protocol.
#pragma once

#include <optional>
#include <string>

#include "hex.h"
#include "session.h"

namespace rdrtool {

// `data` and the answer are as the exports carry them: ascii, the characters of the text;
// binary, the bytes. A time-out is an empty answer.
Bytes Exchange(const Session& session, const std::string& command, const Bytes& data,
               std::optional<int32_t> timeoutMs = std::nullopt);

// Bytes as a command's data in the session's protocol: ascii, as hex digits.
Bytes WireData(const Session& session, const Bytes& bytes);
// An answer as bytes: ascii answers are hex digits (nothing when they are not).
std::optional<Bytes> AnswerBytes(const Session& session, const Bytes& answer);

}  // namespace rdrtool
