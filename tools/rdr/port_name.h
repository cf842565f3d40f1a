// Port names as the tool takes them: PORT[:BAUD[:PROTOCOL]] ("/dev/ttyUSB0:115200:binary"),
// or none at all when RDR_PORT names the default port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rdrtool {

struct PortName {
  std::string port;
  std::optional<int32_t> baud;
  std::optional<uint8_t> protocol;
};

// Splits the settings off a port name. A name with "://" (a network port) is taken as it is,
// as is one whose last field is no rate. Nothing, with the reason in `error`, for a rate the
// readers do not have or a protocol other than ascii or binary.
std::optional<PortName> ParsePortName(const std::string& text, std::string& error);

// `given`, or else the RDR_PORT environment variable; nothing when neither names a port.
std::optional<std::string> PortOrDefault(const std::string& given);

bool IsReaderRate(int32_t rate);

}  // namespace rdrtool
