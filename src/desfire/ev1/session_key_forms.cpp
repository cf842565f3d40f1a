/*
 * Brings raw key bytes into the SessionKey form that authentication and key change work on, and
 * writes a version into a key already in that form. An 8-byte DES key is stored twice over, giving
 * 16 bytes; a 16-byte one is taken as DES only if its halves are equal. Keys are refused by type
 * and length before their bytes are copied.
 */
#include <cstring>

#include "desfire/ev1/key_version.h"
#include "desfire/ev1/session_keys.h"

namespace rdr {

namespace {

constexpr size_t kDesSize = 8;

}  // namespace

// The type is stored before the checks, so after a false return the contents of out must not be
// used.
bool NormaliseKey(int32_t type, const uint8_t* key, size_t length, SessionKey* out) {
  out->type = type;
  switch (type) {
    case RDR_DESFIRE_KEY_DES:
      if (length == kDesSize) {
        std::memcpy(out->bytes, key, kDesSize);
        std::memcpy(out->bytes + kDesSize, key, kDesSize);
        out->length = 2 * kDesSize;
        return true;
      }
      if (length != 2 * kDesSize || std::memcmp(key, key + kDesSize, kDesSize) != 0) return false;
      break;
    case RDR_DESFIRE_KEY_2K3DES:
    case RDR_DESFIRE_KEY_AES:
      if (length != 16) return false;
      break;
    case RDR_DESFIRE_KEY_3K3DES:
      if (length != 24) return false;
      break;
    default:
      return false;
  }
  std::memcpy(out->bytes, key, length);
  out->length = length;
  return true;
}

// Length alone cannot tell AES from 2K3DES: 16 bytes are read as 2K3DES here.
bool NormaliseKeyOfLength(const uint8_t* key, size_t length, SessionKey* out) {
  switch (length) {
    case kDesSize:
      return NormaliseKey(RDR_DESFIRE_KEY_DES, key, length, out);
    case 16:
      return NormaliseKey(RDR_DESFIRE_KEY_2K3DES, key, length, out);
    case 24:
      return NormaliseKey(RDR_DESFIRE_KEY_3K3DES, key, length, out);
    default:
      return false;
  }
}

void SetKeyVersion(SessionKey* key, uint8_t version) {
  const KeyType type = key->type == RDR_DESFIRE_KEY_DES      ? KeyType::kDes
                       : key->type == RDR_DESFIRE_KEY_3K3DES ? KeyType::k3K3Des
                       : key->type == RDR_DESFIRE_KEY_AES    ? KeyType::kAes128
                                                             : KeyType::k2K3Des;
  SetKeyVersionBits(type, key->bytes, version);
}

}  // namespace rdr
