// Keys for the tool: given as hex on the command line or, kept out of the process list and the
// shell history, read from a file. Keys are never printed.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "hex.h"

namespace rdrtool {

// A key of one of `sizes` bytes from `hex` or else from the first line of `file`; nothing (and
// a message on stderr) when neither gives one.
std::optional<Bytes> ReadKey(const std::string& hex, const std::string& file,
                             std::initializer_list<size_t> sizes, const char* what);

}  // namespace rdrtool
