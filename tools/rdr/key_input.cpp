#include "key_input.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace rdrtool {

std::optional<Bytes> ReadKey(const std::string& hex, const std::string& file,
                             std::initializer_list<size_t> sizes, const char* what) {
  std::string text = hex;
  if (text.empty() && !file.empty()) {
    std::ifstream in(file);
    if (!in || !std::getline(in, text)) {
      std::fprintf(stderr, "rdr: cannot read the %s from %s\n", what, file.c_str());
      return std::nullopt;
    }
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  }
  auto key = ParseHex(text);
  for (size_t size : sizes) {
    if (key && key->size() == size) return key;
  }
  std::string allowed;
  for (size_t size : sizes) allowed += (allowed.empty() ? "" : " or ") + std::to_string(size);
  std::fprintf(stderr, "rdr: the %s must be %s bytes in hexadecimal\n", what, allowed.c_str());
  return std::nullopt;
}

}  // namespace rdrtool
