// What the reader has still to send, each part with the time it is due.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "answer_shape.h"

namespace rdrsim {

class OutputQueue {
 public:
  // Queues the pieces after everything already queued, and not before `now`.
  void Schedule(const std::vector<Piece>& pieces, Clock::time_point now);
  void Send(Bytes bytes, Clock::time_point now) { Schedule({{{}, std::move(bytes), false}}, now); }
  size_t Size() const { return items_.size(); }
  void Clear() { items_.clear(); }

  struct Progress {
    bool hangUp = false;                    // a hang-up is due: the caller closes the line
    bool blocked = false;                   // the pty is full: wait until it takes bytes
    std::optional<Clock::time_point> wake;  // when the next byte is due
  };
  // Writes what is due to `fd`. `deliver` false: the host's line runs at another rate and
  // what is due is lost on the way. `byteTime` above zero paces the bytes at that interval.
  Progress Flush(int fd, Clock::time_point now, bool deliver, Clock::duration byteTime);

 private:
  struct Item {
    Clock::time_point due;
    Bytes bytes;
    bool hangUp = false;
  };
  std::deque<Item> items_;
  Clock::time_point wireFree_{};  // when the line can take the next paced byte
};

}  // namespace rdrsim
