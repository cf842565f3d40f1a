// The reader's configuration registers: what the host reads and writes, and what the reader
// restarts with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "rdrsim/sim.h"

namespace rdrsim {

class RegisterFile {
 public:
  // Starts afresh for `model`, holding `settings`; a model without registers gets none.
  void Load(Model model, const ReaderSettings& settings);
  // Writes whatever differs between the two settings, as a configuration tool would.
  void Follow(const ReaderSettings& before, const ReaderSettings& after);

  std::optional<uint8_t> Read(uint8_t number) const;
  bool Write(uint8_t number, uint8_t value);

  // The settings the reader restarts with. Only what the host has changed since the registers
  // last matched the settings is taken from them.
  ReaderSettings Restart(const ReaderSettings& current);

  struct Layout {
    uint8_t station;
    uint8_t protocol;
    uint8_t baud;
    uint8_t baudMask;
    uint8_t identificationCount;  // registers from 0x00 on
    size_t rateCount;             // codes 0 up to this, in the order of kRates
  };

 private:
  // What the three configuration registers say, as settings.
  struct Link {
    uint8_t station = 0;
    bool binary = false;
    uint8_t code = 0;
  };
  Link Current() const;
  void Put(const Link& link);
  uint8_t CodeOf(uint32_t baud) const;

  std::optional<Layout> layout_;
  std::array<uint8_t, 256> values_{};
  Link matched_;  // the link as the settings last put it
};

}  // namespace rdrsim
