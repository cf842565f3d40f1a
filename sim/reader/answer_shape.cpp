/*
 * Turns one answer into timed pieces for the line. ShapeAnswer joins the units and lets the fault
 * decide the bytes, delays and number of pieces; Split does the cutting. An empty result means
 * that nothing is sent.
 */
#include "answer_shape.h"

#include <algorithm>
#include <cstddef>

namespace rdrsim {

namespace {

Bytes Joined(const std::vector<Bytes>& units) {
  Bytes all;
  for (const Bytes& unit : units) all.insert(all.end(), unit.begin(), unit.end());
  return all;
}

std::vector<Piece> Split(const Bytes& all, int pieces, Clock::duration pause) {
  const size_t wanted = static_cast<size_t>(std::max(pieces, 1));
  // At most one piece per byte, and at least one piece even for an empty answer, which keeps the
  // divisions below off zero.
  const size_t count = std::min(wanted, std::max<size_t>(all.size(), 1));
  std::vector<Piece> out;
  size_t begin = 0;
  for (size_t i = 0; i < count; ++i) {
    // The first pieces take the remainder, so every piece has at least one byte.
    const size_t size = all.size() / count + (i < all.size() % count ? 1 : 0);
    Piece piece;
    // Counted from the start, not from the piece before: a 20 ms pause gives 0, 20 and 40 ms.
    piece.after = pause * static_cast<int>(i);
    piece.bytes.assign(all.begin() + static_cast<std::ptrdiff_t>(begin),
                       all.begin() + static_cast<std::ptrdiff_t>(begin + size));
    begin += size;
    out.push_back(std::move(piece));
  }
  return out;
}

}  // namespace

std::vector<Piece> ShapeAnswer(const std::vector<Bytes>& wire, bool binary, const Fault* fault) {
  if (fault == nullptr) return {{Clock::duration{}, Joined(wire), false}};
  const Clock::duration pause = std::chrono::milliseconds(std::max(fault->pauseMs, 0));
  switch (fault->kind) {
    case Fault::Kind::kDrop:
      return {};
    case Fault::Kind::kCorruptBcc: {
      std::vector<Bytes> units = wire;
      if (binary) {
        for (Bytes& frame : units) {
          // Flipping all bits guarantees a wrong value whatever the byte was. Ascii answers have
          // no such byte and pass unchanged.
          if (frame.size() >= 2) frame[frame.size() - 2] ^= 0xFF;
        }
      }
      return {{Clock::duration{}, Joined(units), false}};
    }
    case Fault::Kind::kStray:
      // Both pieces are due at once, so their order in the list puts the stray bytes first.
      return {{Clock::duration{}, fault->bytes, false}, {Clock::duration{}, Joined(wire), false}};
    case Fault::Kind::kSplit:
      return Split(Joined(wire), fault->pieces, pause);
    case Fault::Kind::kDelay:
      return {{pause, Joined(wire), false}};
    case Fault::Kind::kHangUp:
      return {{Clock::duration{}, {}, true}};
  }
  return {};
}

}  // namespace rdrsim
