// The library in a DESFire session with the simulated reader and card: authenticated with the
// demo application's key 0 and holding an enciphered standard file to read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rdr/rdr.h"
#include "rdrsim/desfire_card.h"
#include "rdrsim/desfire_card_application.h"
#include "rdrsim/sim.h"
#include "support/hex_text.h"

namespace rdrbench {

inline constexpr unsigned kEncipheredFile = 6;
inline constexpr unsigned kEncipheredSize = 230;

class DesfireRig {
 public:
  DesfireRig() = default;
  ~DesfireRig();
  DesfireRig(const DesfireRig&) = delete;
  DesfireRig& operator=(const DesfireRig&) = delete;

  // Opens the session at `baud`; the simulator paces its answers from then on when
  // `wireTime`. The reason on failure.
  bool Start(rdrsim::Protocol protocol, uint32_t baud, bool wireTime, std::string& error);

  // One operation with its input in hexadecimal; the result as "00" and hex data, or the
  // result letter or error as text. The buffers are the caller's, so the call itself is all
  // the library does.
  void RunRaw(int32_t op, const uint8_t* in, uint8_t* out);
  std::string Run(int32_t op, const std::string& hex);
  // The operation's input record for `hex` in the channel's protocol (kInSize bytes).
  void Input(const std::string& hex, uint8_t* in) const;
  std::string Result(const uint8_t* out) const;

  // Input of the read of the whole enciphered file, and the result it must give.
  std::string ReadInput() const;
  std::string ReadResult() const;

  static constexpr size_t kInSize = 1100;
  bool binary = true;
  std::unique_ptr<rdrsim::Simulator> sim;
  RDR_COMM comm = nullptr;
  RDR_READER reader = nullptr;
};

using rdrtest::HexOf;
// Three bytes, low byte first, as DESFire offsets and lengths travel.
std::string Le3(unsigned value);

}  // namespace rdrbench
