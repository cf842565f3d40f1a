// The bootloader's side of a firmware update: every 249-byte chunk is checked against the
// image it expects, or answered from a script.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "rdrsim/sim.h"

namespace rdrsim {

class Bootloader {
 public:
  void Expect(const std::vector<Bytes>& chunks, uint8_t rejectLetter);
  void Script(const std::optional<Bytes>& answer, int times);
  void ClearScript() { script_.clear(); }
  // The answer to one chunk; nothing when the bootloader stays silent.
  std::optional<Bytes> Take(const Bytes& chunk);
  FirmwareRecord Record() const { return {received_, next_}; }
  void ClearRecord() { received_.clear(); }

 private:
  bool Accepts(const Bytes& chunk);

  std::vector<Bytes> expected_;
  uint8_t reject_ = 'E';
  size_t next_ = 0;
  std::deque<std::optional<Bytes>> script_;
  std::vector<Bytes> received_;
};

}  // namespace rdrsim
