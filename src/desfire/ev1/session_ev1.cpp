// The EV1 authentications and key change, on the secure-messaging core.
#include "desfire/ev1/session_keys.h"

namespace rdr {

int32_t AuthenticateEv1(DesfireSession&, int32_t, uint8_t, const SessionKey&) {
  return RDR_DESFIRE_BAD_ARGUMENT;
}

int32_t ChangeKeyEv1(DesfireSession&, uint8_t, const SessionKey&, const SessionKey*, uint8_t) {
  return RDR_DESFIRE_BAD_ARGUMENT;
}

}  // namespace rdr
