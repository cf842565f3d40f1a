/*
 * Remembers one present UID and the time of its last result, so repeats yield no event; OnResult
 * refreshes both, and OnQuiet clears the UID after enough silence, reporting that leave once.
 */
#include "card_events.h"

namespace rdrtool {

std::vector<CardEvent> CardEvents::OnResult(const std::string& uid, double ms) {
  std::vector<CardEvent> events;
  if (present_ && *present_ != uid) events.push_back({CardEvent::Kind::kLeft, *present_});
  if (!present_ || *present_ != uid) events.push_back({CardEvent::Kind::kArrived, uid});
  present_ = uid;
  lastSeenMs_ = ms;
  return events;
}

std::optional<CardEvent> CardEvents::OnQuiet(double ms) {
  if (!present_ || ms - lastSeenMs_ < leaveMs_) return std::nullopt;
  CardEvent left{CardEvent::Kind::kLeft, *present_};
  present_.reset();
  return left;
}

}  // namespace rdrtool
