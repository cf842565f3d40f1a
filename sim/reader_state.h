// What the command handlers of the simulated reader work on and give back.
#pragma once

#include <chrono>
#include <vector>

#include "rdrsim/sim.h"

namespace rdrsim {

using Clock = std::chrono::steady_clock;

// A continuous read: `line` goes out every `period` until stopped.
struct Stream {
  bool active = false;
  Bytes line;
  Clock::duration period{};
  Clock::time_point next{};
};

struct ReaderState {
  ReaderSettings settings;
  Stream stream;
};

// The answer to one command. Binary: one payload per frame; ascii: text sent as it is.
// No units: the reader stays silent.
struct Reply {
  std::vector<Bytes> units;
};

}  // namespace rdrsim
