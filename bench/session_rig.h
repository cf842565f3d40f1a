// The library's DESFire session API (rdr_desfire.h) with the simulated reader and EV1 card:
// authenticated with AES key 0 of the demo application and holding an enciphered 230-byte
// standard file to read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rdr/rdr.h"
#include "rdr/rdr_desfire.h"
#include "rdrsim/sim.h"

namespace rdrbench {

inline constexpr uint8_t kSessionFile = 6;
inline constexpr uint32_t kSessionFileSize = 230;
inline constexpr uint8_t kSessionValueFile = 3;  // the demo's enciphered value file

class SessionRig {
 public:
  SessionRig() = default;
  ~SessionRig();
  SessionRig(const SessionRig&) = delete;
  SessionRig& operator=(const SessionRig&) = delete;

  // Opens the session at `baud` in `transport`; the simulator paces its answers from then on
  // when `wireTime`. The reason on failure.
  bool Start(rdrsim::Protocol protocol, uint32_t baud, int32_t transport, bool wireTime,
             std::string& error);
  // The AES authentication with the demo application's key 0.
  int32_t Authenticate();
  // The enciphered read of the whole file into out (kSessionFileSize bytes); whether it gave
  // the pattern written.
  int32_t Read(uint8_t* out);
  static bool IsPattern(const uint8_t* data);

  std::unique_ptr<rdrsim::Simulator> sim;
  RDR_COMM comm = nullptr;
  RDR_READER reader = nullptr;
  RDR_DESFIRE_SESSION session = nullptr;
};

}  // namespace rdrbench
