// How one answer goes on the wire once a fault has had its way with it.
#pragma once

#include <vector>

#include "reader_state.h"

namespace rdrsim {

struct Piece {
  Clock::duration after{};  // from the moment the answer is due
  Bytes bytes;
  bool hangUp = false;  // close the line here instead of sending
};

// `wire`: the answer as it would be sent, one frame or text per unit. `binary` says whether
// the units are frames (their check byte is next to last). `fault` may be null.
std::vector<Piece> ShapeAnswer(const std::vector<Bytes>& wire, bool binary, const Fault* fault);

}  // namespace rdrsim
