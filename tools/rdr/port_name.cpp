/*
 * Splits a port argument from the right into port, rate and protocol, and finds the default port
 * in the environment. ParsePortName fills in the settings only after the rate passes IsReaderRate;
 * a name without settings comes back whole.
 */
#include "port_name.h"

#include <cstdlib>

namespace rdrtool {

namespace {

// The same rates stand in the --baud check in main and in the error text below, so a change has to
// reach all three.
constexpr int32_t kRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 968571};

bool AllDigits(const std::string& text) {
  // Seven digits at most keep the later conversion within int32_t.
  if (text.empty() || text.size() > 7) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool IsReaderRate(int32_t rate) {
  for (int32_t known : kRates) {
    if (rate == known) return true;
  }
  return false;
}

std::optional<PortName> ParsePortName(const std::string& text, std::string& error) {
  PortName name{text, std::nullopt, std::nullopt};
  if (text.find("://") != std::string::npos) return name;
  const size_t last = text.rfind(':');
  if (last == std::string::npos || last == 0) return name;
  std::string tail = text.substr(last + 1);
  std::string head = text.substr(0, last);
  if (tail == "ascii" || tail == "binary") {
    // For "/dev/ttyUSB0:115200:binary" the tail is "binary"; this second split leaves "115200" as
    // the rate and "/dev/ttyUSB0" as the port.
    const size_t rate = head.rfind(':');
    if (rate == std::string::npos || rate == 0 || !AllDigits(head.substr(rate + 1))) {
      error = "a protocol in a port name follows a rate: PORT:BAUD:PROTOCOL";
      return std::nullopt;
    }
    name.protocol = tail == "binary" ? 1 : 0;
    tail = head.substr(rate + 1);
    head = head.substr(0, rate);
  } else if (!AllDigits(tail)) {
    // A colon followed by something other than a short number is part of the name itself.
    return name;
  }
  const auto baud = static_cast<int32_t>(std::atol(tail.c_str()));
  if (!IsReaderRate(baud)) {
    error = "no reader runs at " + tail + " baud (9600, 19200, 38400, 57600, 115200, 230400, " +
            "460800 or 968571)";
    return std::nullopt;
  }
  name.port = head;
  name.baud = baud;
  return name;
}

std::optional<std::string> PortOrDefault(const std::string& given) {
  if (!given.empty()) return given;
  const char* fallback = std::getenv("RDR_PORT");
  if (fallback != nullptr && fallback[0] != 0) return std::string(fallback);
  return std::nullopt;
}

}  // namespace rdrtool
