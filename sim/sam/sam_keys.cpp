/*
 * Keeps key and counter entries in fixed arrays and converts them to and from the byte layouts of
 * the commands. Writers check number and length before touching an entry, so a refused write
 * changes nothing. Lookups return copies, which later writes do not affect.
 */
#include "sam_keys.h"

#include <algorithm>

namespace rdrsim::sam {
namespace {

void PutLe(Bytes& out, uint32_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t GetLe(std::span<const uint8_t> data, size_t at, size_t bytes) {
  uint32_t value = 0;
  // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of int. More
  // than 4 bytes would not fit.
  for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(data[at + i]) << (8 * i);
  return value;
}

}  // namespace

std::optional<Key> KeyStore::Find(uint8_t entry, uint8_t version) const {
  if (entry >= kEntries) return std::nullopt;
  const KeyEntry& e = entries_[entry];
  for (size_t p = 0; p < kPositions; ++p) {
    // An entry not yet written has version 0 in all three positions, so asking for version 0 finds
    // the first.
    if (e.versions[p] == version) return e.keys[p];
  }
  return std::nullopt;
}

void KeyStore::SetKey(uint8_t entry, size_t position, const Key& key, uint8_t version) {
  // An index out of range is ignored, and the caller gets no sign of it.
  if (entry >= kEntries || position >= kPositions) return;
  entries_[entry].keys[position] = key;
  entries_[entry].versions[position] = version;
}

bool KeyStore::WriteEntry(uint8_t entry, std::span<const uint8_t> layout) {
  // Longer layouts pass, and bytes from 60 on are ignored; ChangeKeyEntry can hand over 67 or 68.
  if (entry >= kEntries || layout.size() < kEntrySize) return false;
  KeyEntry& e = entries_[entry];
  for (size_t p = 0; p < kPositions; ++p) {
    std::copy_n(layout.begin() + static_cast<std::ptrdiff_t>(p * kKeySize), kKeySize,
                e.keys[p].begin());
    e.versions[p] = layout[57 + p];
  }
  std::copy_n(layout.begin() + 48, 3, e.dfAid.begin());
  e.dfKeyNo = layout[51];
  e.cekNo = layout[52];
  e.cekVersion = layout[53];
  e.kucRef = layout[54];
  e.set = static_cast<uint16_t>(GetLe(layout, 55, 2));
  return true;
}

bool KeyStore::WriteKuc(uint8_t kuc, std::span<const uint8_t> layout) {
  if (kuc >= kKucEntries || layout.size() < kKucSize) return false;
  KucEntry& k = kucs_[kuc];
  // The layout carries no counter value, so the current one survives a new limit.
  k.limit = GetLe(layout, 0, 4);
  k.keyNo = layout[4];
  k.keyVersion = layout[5];
  return true;
}

std::optional<Bytes> KeyStore::EntryInfo(uint8_t entry) const {
  if (entry >= kEntries) return std::nullopt;
  const KeyEntry& e = entries_[entry];
  // Gives 12 bytes: versions 3, AID 3, four single bytes, SET 2. The keys themselves are left out.
  Bytes out(e.versions.begin(), e.versions.end());
  out.insert(out.end(), e.dfAid.begin(), e.dfAid.end());
  out.insert(out.end(), {e.dfKeyNo, e.cekNo, e.cekVersion, e.kucRef});
  PutLe(out, e.set, 2);
  return out;
}

std::optional<Bytes> KeyStore::KucInfo(uint8_t kuc) const {
  if (kuc >= kKucEntries) return std::nullopt;
  const KucEntry& k = kucs_[kuc];
  Bytes out;
  // Gives 10 bytes, low byte first in both numbers: a limit of 0x00000102 goes out as 02 01 00 00.
  PutLe(out, k.limit, 4);
  out.insert(out.end(), {k.keyNo, k.keyVersion});
  PutLe(out, k.value, 4);
  return out;
}

}  // namespace rdrsim::sam
