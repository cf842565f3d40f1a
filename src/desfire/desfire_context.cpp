/*
 * Ends card and host sessions by clearing their flags and wiping the keys in the context itself;
 * SAM mode, key number and current file stay.
 */
#include "desfire/desfire_context.h"

#include "crypto/secure_wipe.h"

namespace rdr {

void SlotView::EndCardSession() const {
  Authenticated() = 0;
  SingleDes() = 0;
  SecureWipe(SessionKey(), kSessionKeySize);
}

void SlotView::EndHostSession() const {
  HostAuthenticated() = 0;
  HostSingleDes() = 0;
  SecureWipe(HostSessionKey(), kSessionKeySize);
}

void DesfireContext::EndAllSessions() {
  for (uint8_t index = 0; index < kSlotCount; ++index) {
    SlotAt(index).EndCardSession();
    SlotAt(index).EndHostSession();
  }
}

}  // namespace rdr
