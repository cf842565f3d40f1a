// Operations 47 and 68: the block number, and a card command that the host gives whole.
#include "desfire/card/card_frame.h"
#include "desfire/card/card_operations.h"

namespace rdr {

// After the host activates a card, its first frame carries block number 0.
void ResetBlockNumber(DesfireCall& call) {
  call.Context().numbering = {0, 1};
  WriteStatus(call, kStatusOk, nullptr, 0);
}

// Command code and data as the host gives them; what fits one frame. An ascii text goes out
// as the host wrote it, once it is known to be whole hexadecimal pairs.
void SendCardCommand(DesfireCall& call) {
  if (call.inputCount < 1 || call.inputCount > kMaxFrameBody) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  CardFrame frame;
  frame.Add(call.input, *call.inputCount);
  if (call.ascii) frame.KeepWrittenText(reinterpret_cast<const char*>(call.in));
  RunSimpleFrame(call, frame);
}

}  // namespace rdr
