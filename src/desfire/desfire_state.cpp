#include "desfire/desfire_state.h"

#include "crypto/secure_wipe.h"

namespace rdr {

// Constant-initialised, so it holds its initial values before any code of the library runs.
constinit DesfireState desfireState;

void EndCardSession(uint8_t slot) {
  if (slot >= kSlotCount) return;
  desfireState.authenticated[slot] = 0;
  desfireState.singleDes[slot] = 0;
  SecureWipe(desfireState.sessionKey[slot], kSessionKeySize);
}

void EndHostSession(uint8_t slot) {
  if (slot >= kSlotCount) return;
  desfireState.hostAuthenticated[slot] = 0;
  desfireState.hostSingleDes[slot] = 0;
  SecureWipe(desfireState.hostSessionKey[slot], kSessionKeySize);
}

void EndAllSessions() {
  for (uint8_t slot = 0; slot < kSlotCount; ++slot) {
    EndCardSession(slot);
    EndHostSession(slot);
  }
}

}  // namespace rdr
