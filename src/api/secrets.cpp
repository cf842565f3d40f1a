#include "api/secrets.h"

#include "desfire/desfire_state.h"
#include "reader/firmware.h"

namespace rdr {

void ForgetSecrets() {
  EndAllSessions();
  UnloadFirmware();
}

}  // namespace rdr
