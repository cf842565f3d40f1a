/*
 * Joins a card answer spread over several frames into one buffer: each pass sends a frame, appends
 * its data and stops unless the status asks for more.
 */
#include "desfire/card/chained_read.h"

#include <cstring>

namespace rdr {

ChainResult CollectChained(DesfireCall& call, const CardFrame& first, size_t limit,
                           ChainedAnswer* chained) {
  const CardFrame continuation(kStatusMoreFrames);
  const size_t capacity = limit < kChainedMax ? limit : kChainedMax;
  chained->status = kStatusOk;
  chained->length = 0;
  const CardFrame* frame = &first;
  for (int frames = 0; frames < kMaxChainFrames; ++frames) {
    CardAnswer answer;
    if (!SendCardFrame(call, *frame, &answer)) {
      WriteLetter(call, RDR_RESULT_NO_ANSWER);
      return ChainResult::kWritten;
    }
    if (answer.readerLetter) {
      FinishCardStatus(call, answer);
      return ChainResult::kWritten;
    }
    if (!answer.HasStatus()) {
      WriteLetter(call, RDR_RESULT_WRONG_FORM);
      return ChainResult::kWritten;
    }
    const size_t length = answer.DataLength();
    // The length held never exceeds capacity, so the subtraction cannot wrap; with 1000 of 1024
    // bytes held, 24 more fit and 25 end the chain before the copy.
    if (length > capacity - chained->length) return ChainResult::kTooLong;
    std::memcpy(chained->data + chained->length, answer.Data(), length);
    chained->length += length;
    chained->status = answer.Status();
    if (chained->status != kStatusMoreFrames) return ChainResult::kCollected;
    frame = &continuation;
  }
  // Reached when the 64th frame still answers 0xAF.
  return ChainResult::kTooLong;
}

}  // namespace rdr
