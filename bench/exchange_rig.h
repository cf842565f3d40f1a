// The library and the bare client side by side on one pty to one instant responder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bare_client.h"
#include "instant_responder.h"
#include "rdr/rdr.h"

namespace rdrbench {

inline constexpr uint8_t kAscii = 0;
inline constexpr uint8_t kBinary = 1;
inline constexpr int32_t kRigBaud = 115200;
inline constexpr uint8_t kRigStation = 1;

// Commands the responder knows, with the payload size of their answers; the last one's answer
// comes with its last byte late.
struct RigCommand {
  const char* command;
  size_t answerSize;
  bool splitLast;
};
inline constexpr RigCommand kShortAnswer = {"zq", 1, false};
inline constexpr RigCommand kLongAnswer = {"zr", 200, false};
inline constexpr RigCommand kLateLastByte = {"zs", 200, true};

class ExchangeRig {
 public:
  ExchangeRig() = default;
  ~ExchangeRig();
  ExchangeRig(const ExchangeRig&) = delete;
  ExchangeRig& operator=(const ExchangeRig&) = delete;

  // Starts the responder, opens the bare client and then the library on the same port, and
  // checks that both get the same answers. The reason on failure.
  bool Start(uint8_t protocol, std::string& error);

  // The bytes the library writes for the command, and the bytes of its answer on the wire.
  Bytes Request(const RigCommand& command) const;
  Bytes Wire(const RigCommand& command) const;
  // The answer as the library hands it out (ascii: the text; binary: count and payload).
  Bytes Delivered(const RigCommand& command) const;

  bool LibraryExchange(const RigCommand& command, uint8_t* out);
  bool BareExchange(const RigCommand& command, uint8_t* buffer);

  uint8_t protocol = kBinary;
  InstantResponder responder;
  BareClient bare;
  RDR_COMM comm = nullptr;
  RDR_READER reader = nullptr;
};

// Room for any answer the library hands out.
inline constexpr size_t kOutSize = 1100;

}  // namespace rdrbench
