#include "desfire/ev1/secure_messaging.h"

namespace rdr {

// Interface first; the steps follow.
const char* Ev1StatusName(Ev1Status) {
  return "not built yet";
}
size_t CardFormOf(const Ev1Key&, uint8_t*) {
  return 0;
}
Ev1Status Ev1Crypto::BeginAuthentication(KeyType, uint8_t, const uint8_t*, const uint8_t*, size_t,
                                         uint8_t*, size_t, size_t*) {
  return Ev1Status::kBadArgument;
}
Ev1Status Ev1Crypto::BeginLegacyAuthentication(uint8_t, const uint8_t*, const uint8_t*, size_t,
                                               uint8_t*, size_t, size_t*) {
  return Ev1Status::kBadArgument;
}
Ev1Status Ev1Crypto::FinishAuthentication(const uint8_t*, size_t) {
  return Ev1Status::kBadArgument;
}
Ev1Status Ev1Crypto::MacCommand(uint8_t, const uint8_t*, size_t, uint8_t*) {
  return Ev1Status::kNotAuthenticated;
}
Ev1Status Ev1Crypto::CheckAnswerMac(const uint8_t*, size_t, uint8_t, size_t*) {
  return Ev1Status::kNotAuthenticated;
}
Ev1Status Ev1Crypto::EncipherCommand(uint8_t, const uint8_t*, size_t, const uint8_t*, size_t,
                                     uint8_t*, size_t, size_t*) {
  return Ev1Status::kNotAuthenticated;
}
Ev1Status Ev1Crypto::DecipherAnswer(const uint8_t*, size_t, uint8_t, size_t, uint8_t*, size_t,
                                    size_t*) {
  return Ev1Status::kNotAuthenticated;
}
Ev1Status Ev1Crypto::ChangeKeyCryptogram(uint8_t, const Ev1Key&, const Ev1Key*, uint8_t*, size_t,
                                         size_t*) {
  return Ev1Status::kNotAuthenticated;
}
Ev1Status Ev1Crypto::LegacyMac(const uint8_t*, size_t, uint8_t*) {
  return Ev1Status::kNotAuthenticated;
}
Ev1Status Ev1Crypto::LegacyEncipher(const uint8_t*, size_t, uint8_t*, size_t, size_t*) {
  return Ev1Status::kNotAuthenticated;
}
Ev1Status Ev1Crypto::LegacyDecipher(const uint8_t*, size_t, size_t, uint8_t*) {
  return Ev1Status::kNotAuthenticated;
}
bool Ev1Crypto::NoteStatus(uint8_t) {
  return false;
}
void Ev1Crypto::End() {
  scheme_ = AuthScheme::kNone;
}

}  // namespace rdr
