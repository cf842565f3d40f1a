/*
 * Cuts a fuzz input into parts and plays them back as the answers of a serial line. SplitParts
 * makes the parts, Reset queues them, and each ReleaseNext moves one into pending, where reads
 * advance pendingPos, and into released, which WasSent searches. Line() gives the one instance
 * that the port, the clock and the drivers share. The random sequence is also kept here, so that
 * Reset restarts it together with the line.
 */
#include "fake_line.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "crypto/random_byte.h"

namespace rdr::fuzz {

namespace {
uint64_t randomState = 0;

bool FixedRandom(uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // A linear congruential step modulo 2^64. The top byte is used because the low bits of such a
    // generator repeat after short cycles. From state 0 the first byte is 0x14.
    randomState = randomState * 6364136223846793005ull + 1442695040888963407ull;
    out[i] = static_cast<uint8_t>(randomState >> 56);
  }
  return true;
}
}  // namespace

std::vector<Bytes> SplitParts(const uint8_t* data, size_t size) {
  // Starts with one empty part, so that front() is valid even for an empty input.
  std::vector<Bytes> parts(1);
  const size_t m = sizeof kPartMarker;
  size_t i = 0;
  while (i < size) {
    if (i + m <= size && std::memcmp(data + i, kPartMarker, m) == 0) {
      parts.emplace_back();
      i += m;
    } else {
      parts.back().push_back(data[i++]);
    }
  }
  return parts;
}

Bytes JoinParts(const std::vector<Bytes>& parts) {
  Bytes out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.insert(out.end(), std::begin(kPartMarker), std::end(kPartMarker));
    out.insert(out.end(), parts[i].begin(), parts[i].end());
  }
  return out;
}

// Leaves recording and fd alone, so record mode may be switched on before the call.
void FakeLine::Reset(std::vector<Bytes> parts) {
  answers.assign(std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
  pending.clear();
  pendingPos = 0;
  released.clear();
  written.clear();
  writes = 0;
  unanswered = 0;
  nowNs = 0;
  recorded.clear();
  randomState = 0;
}

void FakeLine::ReleaseNext() {
  if (answers.empty()) {
    ++unanswered;
    return;
  }
  // Storage is dropped only once it has been read to the end; unread bytes stay in front of the
  // new answer.
  if (pendingPos == pending.size()) {
    pending.clear();
    pendingPos = 0;
  }
  pending.insert(pending.end(), answers.front().begin(), answers.front().end());
  released.insert(released.end(), answers.front().begin(), answers.front().end());
  answers.pop_front();
}

bool FakeLine::WasSent(const uint8_t* bytes, size_t count) const {
  // Needed apart from the search, which would report an empty sequence as missing while nothing
  // has been released.
  if (count == 0) return true;
  return std::search(released.begin(), released.end(), bytes, bytes + count) != released.end();
}

FakeLine& Line() {
  static FakeLine line;
  return line;
}

void UseFixedRandom() {
  SetRandomSource(FixedRandom);
}

}  // namespace rdr::fuzz
