// A continuous read turned into events: a card arrives (its UID first seen) or leaves (no
// result for a while), as pcsc_scan reports them, instead of the same UID every period.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rdrtool {

struct CardEvent {
  enum class Kind { kArrived, kLeft };
  Kind kind;
  std::string uid;
  const char* Name() const { return kind == Kind::kArrived ? "arrived" : "left"; }
};

class CardEvents {
 public:
  // A card counts as gone when no result came for `leaveMs`.
  explicit CardEvents(double leaveMs) : leaveMs_(leaveMs) {}

  // A result at `ms`: an arrival, or a leave and an arrival when another card took its place.
  std::vector<CardEvent> OnResult(const std::string& uid, double ms);
  // No result up to `ms`: the leave of the card in the field once it has been quiet too long.
  std::optional<CardEvent> OnQuiet(double ms);

 private:
  double leaveMs_;
  std::optional<std::string> present_;
  double lastSeenMs_ = 0;
};

}  // namespace rdrtool
