/*
 * Gets a key's hex text from the option or a file, decodes it and checks its length. ReadKey takes
 * the text from FirstKeyLine when it reads a file or standard input, then passes it to ParseHex.
 * Each way out without a key goes through Fail first, and the messages name the source and the
 * sizes but not the key's text.
 */
#include "key_input.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "exit_codes.h"
#include "report.h"

namespace rdrtool {

namespace {

// The first line that holds more than a comment ("# ...", also after the key) or blanks.
std::optional<std::string> FirstKeyLine(std::istream& in) {
  std::string line;
  while (std::getline(in, line)) {
    // The comment is cut before trimming, so "A0 A1 # note" yields "A0 A1" and a line holding only
    // a comment counts as blank.
    const size_t comment = line.find('#');
    if (comment != std::string::npos) line.erase(comment);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    const size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
  }
  return std::nullopt;
}

std::string Sizes(const std::vector<size_t>& sizes) {
  std::string allowed;
  // Sizes 16 and 24 become "16 or 24".
  for (size_t size : sizes) allowed += (allowed.empty() ? "" : " or ") + std::to_string(size);
  return allowed;
}

}  // namespace

std::optional<Bytes> ReadKey(const std::string& hex, const std::string& file,
                             const std::vector<size_t>& sizes, const char* what) {
  std::string text = hex;
  std::string source = "--key";
  // Hex text wins when both are given, and the file is then not opened. With neither, the empty
  // text decodes to zero bytes and is left to the length check below.
  if (text.empty() && !file.empty()) {
    source = file == "-" ? "the key on standard input" : "the key file " + file;
    std::ifstream opened;
    if (file != "-") {
      opened.open(file);
      if (!opened) {
        Fail(
            kExitUsage, "usage",
            "cannot read the " + std::string(what) + " file " + file + ": " + std::strerror(errno));
        return std::nullopt;
      }
    }
    const auto line = FirstKeyLine(file == "-" ? std::cin : opened);
    if (!line) {
      Fail(kExitUsage, "usage", source + " holds no key (only blank lines or # comments)");
      return std::nullopt;
    }
    text = *line;
  }
  const auto key = ParseHex(text);
  if (!key) {
    Fail(kExitUsage, "usage",
         source + ": the " + what + " is not hexadecimal (" + Sizes(sizes) +
             " bytes, two digits each)");
    return std::nullopt;
  }
  for (size_t size : sizes) {
    if (key->size() == size) return key;
  }
  Fail(kExitUsage, "usage",
       source + ": the " + what + " has " + std::to_string(key->size()) + " bytes; it must have " +
           Sizes(sizes));
  return std::nullopt;
}

}  // namespace rdrtool
