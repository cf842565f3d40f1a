// On Windows the registry names the ports and nothing more is read of them.
#include <cstring>

#include "platform/port_details.h"
#include "platform/port_list.h"

namespace rdr::platform {

bool ListPortDetails(const char*, void (*visit)(const RDR_PortInfo& port, void* context),
                     void* context) {
  if (visit == nullptr) return false;
  struct Pass {
    void (*visit)(const RDR_PortInfo&, void*);
    void* context;
  } pass{visit, context};
  return ListSerialPorts(
      [](const char* name, void* passed) {
        RDR_PortInfo port{};
        port.vendorId = -1;
        port.productId = -1;
        std::strncpy(port.device, name, sizeof port.device - 1);
        const auto* p = static_cast<const Pass*>(passed);
        p->visit(port, p->context);
      },
      &pass);
}

}  // namespace rdr::platform
