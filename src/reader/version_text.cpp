/*
 * Lower-cases a reader's version text in place, after cutting it to fit kVersionTextSize with its
 * terminator.
 */
#include <cctype>
#include <cstring>

#include "reader/reader_class.h"

namespace rdr {

void CReaderClass::LowerVersionText() {
  const size_t length = strnlen(versionText, kVersionTextSize - 1);
  versionText[length] = 0;
  for (size_t i = 0; i < length; ++i) {
    // Without the unsigned char cast, bytes above 0x7F could reach tolower as negative values,
    // which is undefined.
    versionText[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(versionText[i])));
  }
}

}  // namespace rdr
