// Exports of the DES engine: RDR_DESEncrypt, RDR_DESDecrypt.
#include <cstdint>

#include "crypto/des.h"
#include "platform/length.h"
#include "rdr/rdr.h"

namespace {

// A host may hand anything; with nothing to process no pointer is touched.
bool Usable(const uint8_t* key, const uint8_t* in, int32_t length, const uint8_t* out) {
  return key != nullptr && in != nullptr && out != nullptr && length >= 8;
}

}  // namespace

extern "C" {

RDR_API uint8_t* RDR_CALL RDR_DESEncrypt(int32_t flags, const uint8_t* key, const uint8_t* in,
                                         int32_t length, uint8_t* out) {
  if (Usable(key, in, length, out)) {
    rdr::DesCbcEncrypt(static_cast<uint8_t>(flags), key, in, rdr::SizeFrom(length), out);
  }
  return out;
}

RDR_API uint8_t* RDR_CALL RDR_DESDecrypt(int32_t flags, const uint8_t* key, const uint8_t* in,
                                         int32_t length, uint8_t* out) {
  if (Usable(key, in, length, out)) {
    rdr::DesCbcDecrypt(static_cast<uint8_t>(flags), key, in, rdr::SizeFrom(length), out);
  }
  return out;
}

}  // extern "C"
