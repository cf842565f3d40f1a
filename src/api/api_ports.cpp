// Export: the serial ports with their details (an extension beside RDR_DetectSerialPort).
#include <cstdint>

#include "platform/port_details.h"
#include "rdr/rdr_ports.h"

namespace {

struct Filling {
  RDR_PortInfo* ports;
  int32_t capacity;
  int32_t found;
};

void Keep(const RDR_PortInfo& port, void* context) {
  auto* filling = static_cast<Filling*>(context);
  if (filling->found < filling->capacity) filling->ports[filling->found] = port;
  if (filling->found < INT32_MAX) ++filling->found;
}

}  // namespace

extern "C" {

RDR_API int32_t RDR_CALL RDR_ListSerialPortsEx(const char* root, RDR_PortInfo* ports,
                                               int32_t capacity) {
  Filling filling{ports, ports != nullptr && capacity > 0 ? capacity : 0, 0};
  if (!rdr::platform::ListPortDetails(root, Keep, &filling)) return -1;
  return filling.found;
}

}  // extern "C"
