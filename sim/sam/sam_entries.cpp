// Writing key entries (C1) and key usage counter entries (CC):
//
//   80 C1 entry ProMas Lc   entry (60; or 67, 68), CRC_A (2, low first), zeros to Lc (40 or 48)
//   80 CC kuc ProMas Lc     entry (6; or 13), CRC_A, zeros to Lc (08 or 10)
//
// Under a keyed host session the data arrives enciphered with the session key (CBC encipher
// direction from zeros); otherwise plain.
#include <algorithm>

#include "sam_core.h"

namespace rdrsim::sam {
namespace {

constexpr size_t kEntryShortLc = 0x40;
constexpr size_t kEntryLongLc = 0x48;
constexpr size_t kEntryLong = 68;
constexpr size_t kEntryFull = 67;  // the layout a SAM without host key takes
constexpr size_t kKucShortLc = 0x08;
constexpr size_t kKucLongLc = 0x10;
constexpr size_t kKucLong = 13;
constexpr size_t kNoAlternative = 0;

bool CrcAfter(std::span<const uint8_t> plain, size_t size) {
  if (size + 2 > plain.size()) return false;
  const uint16_t crc = CrcA(plain.first(size));
  return plain[size] == (crc & 0xFF) && plain[size + 1] == (crc >> 8);
}

}  // namespace

std::optional<Bytes> SamCore::OpenEntry(std::span<const uint8_t> data, const Channel& channel,
                                        size_t size, size_t altSize) const {
  Bytes plain(data.begin(), data.end());
  if (channel.host.state == HostSession::State::kKeyed) {
    plain = CbcDecipher(channel.host.sessionKey, Block{}, data);
  }
  if (CrcAfter(plain, size)) {
    plain.resize(size);
  } else if (altSize != kNoAlternative && CrcAfter(plain, altSize)) {
    plain.resize(altSize);
  } else {
    return std::nullopt;
  }
  return plain;
}

Bytes SamCore::ChangeKeyEntry(const Apdu& apdu, const Channel& channel) {
  if (apdu.p1 >= kEntries) return Reply(kSwWrongP1);
  std::optional<Bytes> entry;
  if (apdu.data.size() == kEntryShortLc) {
    entry = OpenEntry(apdu.data, channel, kEntrySize, kNoAlternative);
  } else if (apdu.data.size() == kEntryLongLc) {
    entry = OpenEntry(apdu.data, channel, kEntryLong, kEntryFull);
  } else {
    return Reply(kSwLength);
  }
  if (!entry) return Reply(kSwIntegrity);
  keys_.WriteEntry(apdu.p1, *entry);
  return Reply(kSwOk);
}

Bytes SamCore::ChangeKucEntry(const Apdu& apdu, const Channel& channel) {
  if (apdu.p1 >= kKucEntries) return Reply(kSwWrongP1);
  std::optional<Bytes> entry;
  if (apdu.data.size() == kKucShortLc) {
    entry = OpenEntry(apdu.data, channel, kKucSize, kNoAlternative);
  } else if (apdu.data.size() == kKucLongLc) {
    entry = OpenEntry(apdu.data, channel, kKucLong, kNoAlternative);
  } else {
    return Reply(kSwLength);
  }
  if (!entry) return Reply(kSwIntegrity);
  keys_.WriteKuc(apdu.p1, *entry);
  return Reply(kSwOk);
}

}  // namespace rdrsim::sam
