#include "output_queue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace rdrsim {

namespace {

// Wake-ups come late by a little; within this the paced line catches up, beyond it the line
// counts as idle and starts afresh.
constexpr Clock::duration kWireSlack = std::chrono::milliseconds(2);

}  // namespace

void OutputQueue::Schedule(const std::vector<Piece>& pieces, Clock::time_point now) {
  const Clock::time_point base = items_.empty() ? now : std::max(now, items_.back().due);
  for (const Piece& piece : pieces) {
    if (piece.bytes.empty() && !piece.hangUp) continue;
    items_.push_back({base + piece.after, piece.bytes, piece.hangUp});
  }
}

OutputQueue::Progress OutputQueue::Flush(int fd, Clock::time_point now, bool deliver,
                                         Clock::duration byteTime) {
  Progress progress;
  while (!items_.empty()) {
    Item& head = items_.front();
    if (head.due > now) {
      progress.wake = head.due;
      return progress;
    }
    if (head.hangUp) {
      items_.pop_front();
      progress.hangUp = true;
      return progress;
    }
    if (!deliver) {
      items_.pop_front();
      continue;
    }
    size_t count = head.bytes.size();
    if (byteTime > Clock::duration::zero()) {
      if (wireFree_ + kWireSlack < now) wireFree_ = now;
      count = 0;
      while (count < head.bytes.size() && wireFree_ <= now) {
        ++count;
        wireFree_ += byteTime;
      }
      if (count == 0) {
        progress.wake = wireFree_;
        return progress;
      }
    }
    const ssize_t written = write(fd, head.bytes.data(), count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      progress.blocked = true;
      return progress;
    }
    if (written < 0) {
      items_.pop_front();  // the line is gone; a hang-up shows on the read side
      continue;
    }
    head.bytes.erase(head.bytes.begin(), head.bytes.begin() + written);
    if (head.bytes.empty()) items_.pop_front();
  }
  return progress;
}

}  // namespace rdrsim
