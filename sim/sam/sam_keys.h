// The SAM's non-volatile store: key entries and key usage counter (KUC) entries.
//
// Key entry as C1 writes it (60 bytes):
//   0 key A (16)  16 key B (16)  32 key C (16)  48 DF AID (3)  51 DF key no  52 CEK no
//   53 CEK version  54 KUC ref  55 SET (2, low first)  57 VerA  58 VerB  59 VerC
// KUC entry as CC writes it (6 bytes): limit (4, low first), key no, key version.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "sam_cipher.h"

namespace rdrsim::sam {

inline constexpr size_t kEntries = 128;
inline constexpr size_t kPositions = 3;
inline constexpr size_t kKucEntries = 16;
inline constexpr size_t kEntrySize = 60;
inline constexpr size_t kKucSize = 6;

struct KeyEntry {
  std::array<Key, kPositions> keys{};
  std::array<uint8_t, kPositions> versions{};
  std::array<uint8_t, 3> dfAid{};
  uint8_t dfKeyNo = 0;
  uint8_t cekNo = 0;
  uint8_t cekVersion = 0;
  uint8_t kucRef = 0xFF;
  uint16_t set = 0;
};

struct KucEntry {
  uint32_t limit = 0xFFFFFFFF;
  uint8_t keyNo = 0;
  uint8_t keyVersion = 0;
  uint32_t value = 0;
};

class KeyStore {
 public:
  // The key of that entry whose version matches, the first position that has it.
  std::optional<Key> Find(uint8_t entry, uint8_t version) const;
  void SetKey(uint8_t entry, size_t position, const Key& key, uint8_t version);
  // False for an entry number out of range or data shorter than the layout.
  bool WriteEntry(uint8_t entry, std::span<const uint8_t> layout);
  bool WriteKuc(uint8_t kuc, std::span<const uint8_t> layout);
  // The answers of 64 and 6C; nothing for a number out of range.
  std::optional<Bytes> EntryInfo(uint8_t entry) const;
  std::optional<Bytes> KucInfo(uint8_t kuc) const;

 private:
  std::array<KeyEntry, kEntries> entries_{};
  std::array<KucEntry, kKucEntries> kucs_{};
};

}  // namespace rdrsim::sam
