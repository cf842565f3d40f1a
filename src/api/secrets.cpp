#include "api/secrets.h"

#include "api/process_desfire_context.h"
#include "reader/firmware.h"

namespace rdr {

void ForgetSecrets() {
  ProcessDesfireContext().EndAllSessions();
  UnloadFirmware();
}

}  // namespace rdr
