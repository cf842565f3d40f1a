// Keys for the tool: given as hex on the command line or, kept out of the process list and the
// shell history, read from a file. Keys are never printed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hex.h"

namespace rdrtool {

// A key of one of `sizes` bytes from `hex` or else from `file` ("-": standard input): its first
// line that is not blank or a "#" comment. Nothing, and the run's failure saying what is wrong
// (no such file, no key in it, not hex, the wrong length), when neither gives one.
std::optional<Bytes> ReadKey(const std::string& hex, const std::string& file,
                             const std::vector<size_t>& sizes, const char* what);

}  // namespace rdrtool
