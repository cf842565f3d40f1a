// One frame to the card and its answer, as the reader's transparent exchange carries them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdrpcsc {

// A frame for the card holds at most 255 bytes: the reader's transfer block counts them in
// one byte. The reader adds and checks the CRC.
inline constexpr size_t kMaxFrame = 255;

enum class FrameStatus {
  kAnswer,      // the card answered (answer holds its frame)
  kNoAnswer,    // the reader reported that the card kept quiet or its answer was broken
  kReaderGone,  // the reader itself did not answer: port closed or reader away
};

class FrameLink {
 public:
  virtual ~FrameLink() = default;
  // `answer` holds kMaxFrame bytes. `timeoutMs`: how long to wait for the reader.
  virtual FrameStatus Exchange(const uint8_t* frame, size_t size, uint8_t* answer,
                               size_t* answerSize, int32_t timeoutMs) = 0;
};

}  // namespace rdrpcsc
