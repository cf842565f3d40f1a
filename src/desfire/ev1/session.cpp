/*
 * Wipes a session's keys and data buffers, on demand and at destruction.
 */
#include "desfire/ev1/session.h"

#include "crypto/secure_wipe.h"

namespace rdr {

DesfireSession::~DesfireSession() {
  EndAuthentication();
  WipeBuffers();
}

void DesfireSession::EndAuthentication() {
  SecureWipe(&auth, sizeof auth);
  // Puts the defaults back after the raw wipe, so Authenticated() returns false.
  auth = SessionAuth{};
  ev1.End();
}

void DesfireSession::WipeBuffers() {
  SecureWipe(out, sizeof out);
  SecureWipe(in, sizeof in);
  SecureWipe(work, sizeof work);
  SecureWipe(&answer, sizeof answer);
  SecureWipe(&part, sizeof part);
  inLength = 0;
}

}  // namespace rdr
