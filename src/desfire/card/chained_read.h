// Card answers that come in several frames, each but the last with the status 0xAF.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desfire/card/card_frame.h"
#include "desfire/desfire_call.h"

namespace rdr {

inline constexpr size_t kChainedMax = 1024;
// A card sends up to 59 data bytes a frame; a chain far longer than the data it may carry
// is a card that does not stop.
inline constexpr int kMaxChainFrames = 64;

struct ChainedAnswer {
  uint8_t status = kStatusOk;  // of the last frame
  uint8_t data[kChainedMax];   // of all frames, in order
  size_t length = 0;
};

enum class ChainResult {
  kCollected,
  kWritten,  // the result is in the output already
  kTooLong,  // more than the caller's limit of data, or kMaxChainFrames frames
};

// Sends `first`, then the continuation frame while the card answers 0xAF, and collects
// status and data. An answer with a status and no data sets the status alone. Ends with
// kWritten on no answer ("T"), a reader's own letter (passed as FinishCardStatus passes it)
// or an answer without reader byte, PCB and status ("F").
ChainResult CollectChained(DesfireCall& call, const CardFrame& first, size_t limit,
                           ChainedAnswer* chained);

}  // namespace rdr
