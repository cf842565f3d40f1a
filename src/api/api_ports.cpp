// Export: the serial ports with their details (an extension beside RDR_DetectSerialPort).
#include <cstddef>
#include <cstdint>

#include "platform/length.h"
#include "platform/port_details.h"
#include "rdr/rdr_ports.h"

namespace {

struct Filling {
  RDR_PortInfo* ports;
  size_t capacity;
  size_t found;
};

void Keep(const RDR_PortInfo& port, void* context) {
  auto* filling = static_cast<Filling*>(context);
  if (filling->found < filling->capacity) filling->ports[filling->found] = port;
  ++filling->found;
}

}  // namespace

extern "C" {

RDR_API int32_t RDR_CALL RDR_ListSerialPortsEx(const char* root, RDR_PortInfo* ports,
                                               int32_t capacity) {
  Filling filling{ports, ports != nullptr ? rdr::SizeFrom(capacity) : 0, 0};
  if (!rdr::platform::ListPortDetails(root, Keep, &filling)) return -1;
  // Held at INT32_MAX, however many there are.
  return rdr::Int32From(filling.found);
}

}  // extern "C"
