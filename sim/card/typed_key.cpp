// Keys of every type the card holds, and their versions.
#include <algorithm>

#include "desfire_model.h"
#include "rdrsim/desfire_card.h"

namespace rdrsim {

// Fills only the first 16 of the 24 bytes; the type and the remaining bytes stay as the class
// initialises them.
TypedKey::TypedKey(const DesfireKey& key) {
  std::copy(key.begin(), key.end(), bytes.begin());
}

TypedKey TypedKey::Aes(const std::array<uint8_t, 16>& key, uint8_t version) {
  TypedKey typed;
  typed.type = DesfireKeyType::kAes;
  std::copy(key.begin(), key.end(), typed.bytes.begin());
  typed.aesVersion = version;
  return typed;
}

TypedKey TypedKey::ThreeKey(const std::array<uint8_t, 24>& key) {
  TypedKey typed;
  typed.type = DesfireKeyType::k3k3des;
  typed.bytes = key;
  return typed;
}

TypedKey TypedKey::Zero(DesfireKeyType type) {
  TypedKey typed;
  typed.type = type;
  return typed;
}

// An AES key carries its version in a field of its own. For the other types it comes from the
// first 16 bytes, so the last 8 of a three-key value do not count.
uint8_t TypedKey::Version() const {
  if (type == DesfireKeyType::kAes) return aesVersion;
  DesfireKey first;
  std::copy_n(bytes.begin(), first.size(), first.begin());
  return KeyVersion(first);
}

}  // namespace rdrsim
