// What the command handlers of the simulated reader work on and give back.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include "../bootloader/bootloader.h"
#include "../card/card_field.h"
#include "rdrsim/sam.h"
#include "rdrsim/sim.h"
#include "register_file.h"

namespace rdrsim {

using Clock = std::chrono::steady_clock;

// A continuous read: `line` goes out every `period` until stopped.
struct Stream {
  bool active = false;
  bool cardUid = false;  // the line is the UID of the card the reader finds, none without one
  Bytes line;
  Clock::duration period{};
  Clock::time_point next{};
};

struct ReaderState {
  ReaderSettings settings;
  Model model = Model::kUnknown;
  Stream stream;
  RegisterFile registers;
  bool applyRegisters = false;  // restart at the registered settings once the output is out
  CardField card;
  Bootloader bootloader;
  std::array<std::shared_ptr<SimulatedSam>, kSamSlots> sams;  // null: an empty slot
  size_t samSlot = 0;  // the slot "e" addresses: the one the host's last class byte named
};

// The answer to one command. Binary: one payload per frame; ascii: text sent as it is.
// No units: the reader stays silent.
struct Reply {
  std::vector<Bytes> units;
};

}  // namespace rdrsim
