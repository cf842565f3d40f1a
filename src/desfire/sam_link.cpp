/*
 * Answers either call with the letter '?', whatever its input.
 */
#include "desfire/sam_link.h"

namespace rdr {

void RunSamOperation(DesfireCall& call) {
  WriteLetter(call, '?');
}

void SamStepUnavailable(DesfireCall& call) {
  WriteLetter(call, '?');
}

}  // namespace rdr
