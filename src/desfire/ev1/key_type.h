// The key types of DESFire EV1 and the facts that go with each: key size, cipher block,
// the bits that name the type in key settings and key numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/block_cipher.h"

namespace rdr {

enum class KeyType : uint8_t { kDes, k2K3Des, k3K3Des, kAes128 };

inline constexpr size_t kMaxKeySize = 24;
inline constexpr size_t kMaxBlockSize = 16;

// The key as the caller gives it: 8 (DES), 16, 24, 16 bytes.
constexpr size_t KeySize(KeyType type) {
  switch (type) {
    case KeyType::kDes:
      return 8;
    case KeyType::k2K3Des:
    case KeyType::kAes128:
      return 16;
    case KeyType::k3K3Des:
      return 24;
  }
  return 0;
}

// The key as the card stores it and ChangeKey carries it: a DES key travels as two equal
// halves (the two-key form), so 16, 16, 24, 16 bytes.
constexpr size_t CardKeySize(KeyType type) {
  return type == KeyType::kDes ? 16 : KeySize(type);
}

// 8 for the DES family, 16 for AES.
constexpr size_t BlockSize(KeyType type) {
  return type == KeyType::kAes128 ? 16 : 8;
}

// Bits 7-6 of the second key-settings byte of CreateApplication, and of ChangeKey's key
// number for the card master key: 0x00 DES and 2K3DES, 0x40 3K3DES, 0x80 AES.
constexpr uint8_t KeyTypeBits(KeyType type) {
  return type == KeyType::kAes128 ? 0x80 : type == KeyType::k3K3Des ? 0x40 : 0x00;
}

// The authentication command: 0xAA for AES, 0x1A (ISO) for the DES family.
constexpr uint8_t AuthenticateCommand(KeyType type) {
  return type == KeyType::kAes128 ? 0xAA : 0x1A;
}

// The cipher a key of the type runs on, by its card form.
constexpr CipherKind CipherOf(KeyType type) {
  switch (type) {
    case KeyType::kDes:
      return CipherKind::kDes;
    case KeyType::k2K3Des:
      return CipherKind::kTripleDes2;
    case KeyType::k3K3Des:
      return CipherKind::kTripleDes3;
    case KeyType::kAes128:
      return CipherKind::kAes128;
  }
  return CipherKind::kNone;
}

}  // namespace rdr
