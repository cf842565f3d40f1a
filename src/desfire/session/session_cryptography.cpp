/*
 * Sends each MAC or cipher request either to the SAM or to the host's own cryptography, as the
 * slot's SAM mode says at the time of the call. When a check of received data fails on the host,
 * the result letter is written before false is returned, so a caller only has to stop.
 */
#include "desfire/session/session_cryptography.h"

#include "desfire/desfire_context.h"
#include "desfire/sam/card_session_steps.h"

namespace rdr {

namespace {

bool SamKeepsSession(const DesfireCall& call) {
  return call.Slot().SamMode() == RDR_SAM_SESSION;
}

}  // namespace

bool SessionMac(DesfireCall& call, const uint8_t* data, size_t count, uint8_t mac[kMacSize]) {
  if (SamKeepsSession(call)) return SamMac(call, data, count, mac);
  MacOfData(call.Slot(), data, count, mac);
  return true;
}

bool SessionEncipher(DesfireCall& call, const uint8_t* data, size_t count, size_t expectedLength,
                     uint8_t* cryptogram, size_t capacity, size_t* length) {
  if (SamKeepsSession(call)) {
    return SamEncipher(call, data, count, expectedLength, cryptogram, capacity, length);
  }
  *length = EncipherForCard(call.Slot(), data, count, cryptogram);
  return true;
}

bool SessionMacMatches(DesfireCall& call, const uint8_t* dataAndMac, size_t count) {
  if (SamKeepsSession(call)) return SamVerifyMac(call, dataAndMac, count);
  // For a count of 12 the data is bytes 0 to 7 and the MAC starts at offset 8. A count of exactly
  // 4 leaves no data, which MacMatches refuses, so it ends as a failed check.
  const size_t dataLength = count - kMacSize;
  if (!MacMatches(call.Slot(), dataAndMac, dataLength, dataAndMac + dataLength)) {
    WriteLetter(call, RDR_RESULT_CHECK_FAILED);
    return false;
  }
  return true;
}

bool SessionDecipher(DesfireCall& call, const uint8_t* cryptogram, size_t count,
                     size_t expectedLength, uint8_t* plain) {
  if (SamKeepsSession(call)) return SamDecipher(call, cryptogram, count, expectedLength, plain);
  if (!DecipherFromCard(call.Slot(), cryptogram, count, expectedLength, plain)) {
    WriteLetter(call, RDR_RESULT_CHECK_FAILED);
    return false;
  }
  return true;
}

}  // namespace rdr
