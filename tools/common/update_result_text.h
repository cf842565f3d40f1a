// What each result of RDR_UpdateFirmware means, in the words the tools show: the rdr tool's
// firmware command and the demo's firmware step say the same thing for the same answer.
#pragma once

#include <cstdint>

#include "rdr/rdr.h"

namespace rdrtools {

inline const char* UpdateResultText(uint8_t result) {
  switch (result) {
    case RDR_UPDATE_ACCEPTED:
      return "chunk accepted";
    case RDR_UPDATE_COMPLETE:
      return "image complete";
    case RDR_UPDATE_ANSWER_E:
      return "the bootloader answered E: it refused the chunk";
    case RDR_UPDATE_ANSWER_F:
      return "the bootloader answered F: it failed to take the chunk";
    case RDR_UPDATE_ANSWER_X:
      return "the bootloader answered X: it refused the image";
    case RDR_UPDATE_NO_ANSWER:
      return "no answer from the bootloader to six sendings of the chunk";
    case RDR_UPDATE_NOT_BOOTLOADER:
      return "the reader is not in its bootloader (its version answer says otherwise)";
    case RDR_UPDATE_NO_READER:
      return "no reader";
    case RDR_UPDATE_OTHER_ANSWER:
      return "the bootloader gave an answer that is none of R, W, E, F, X";
    case RDR_UPDATE_ANSWER_W:
      return "the bootloader answered W";
    default:
      return "unknown result";
  }
}

}  // namespace rdrtools
