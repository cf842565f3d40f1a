/*
 * Converts data to and from the form a communication mode asks for, using a session key passed in
 * and keeping no state. Protect builds what the card sends; Unprotect first holds the received
 * size against ProtectedSize, then checks the MAC or hands the bytes to Decipher. Decipher also
 * serves callers directly, and each failed check gives an empty optional rather than partial data.
 */
#include "desfire_secure.h"

#include <algorithm>

#include "desfire_crc.h"

namespace rdrsim {

namespace {

// Low byte first: a CRC of 0x1234 is appended as 34 12.
void AppendCrc(Bytes& out, std::span<const uint8_t> data) {
  const uint16_t crc = DesfireCrc(data);
  out.push_back(static_cast<uint8_t>(crc));
  out.push_back(static_cast<uint8_t>(crc >> 8));
}

bool CrcMatches(std::span<const uint8_t> data, std::span<const uint8_t> crc) {
  const uint16_t expected = DesfireCrc(data);
  return crc.size() == 2 && crc[0] == static_cast<uint8_t>(expected) &&
         crc[1] == static_cast<uint8_t>(expected >> 8);
}

bool AllZero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

Bytes Protect(CommMode mode, const DesfireKey& sessionKey, std::span<const uint8_t> data) {
  Bytes out(data.begin(), data.end());
  switch (mode) {
    case CommMode::kPlain:
      break;
    case CommMode::kMaced: {
      const DesfireMac mac = MacOf(sessionKey, data);
      out.insert(out.end(), mac.begin(), mac.end());
      break;
    }
    case CommMode::kEnciphered:
      // The CRC runs over the bare data and is appended before padding, so Decipher can find it
      // right at offset length.
      AppendCrc(out, data);
      out = EncipherChain(sessionKey, PadToBlocks(std::move(out)));
      break;
  }
  return out;
}

size_t ProtectedSize(CommMode mode, size_t length) {
  switch (mode) {
    case CommMode::kMaced:
      return length + kDesfireMacSize;
    case CommMode::kEnciphered:
      // Rounds data plus CRC up to whole blocks. With 8-byte blocks, 6 bytes need 8, 7 bytes need
      // 16, and empty data still takes one block for its CRC.
      return (length + 2 + kDesBlock - 1) / kDesBlock * kDesBlock;
    case CommMode::kPlain:
      break;
  }
  return length;
}

std::optional<Bytes> Unprotect(CommMode mode, const DesfireKey& sessionKey,
                               std::span<const uint8_t> received, size_t length) {
  // The exact size match keeps the slicing and the MAC comparison below within bounds.
  if (received.size() != ProtectedSize(mode, length)) return std::nullopt;
  switch (mode) {
    case CommMode::kPlain:
      break;
    case CommMode::kMaced: {
      const std::span<const uint8_t> data = received.first(length);
      const DesfireMac mac = MacOf(sessionKey, data);
      if (!std::equal(mac.begin(), mac.end(), received.begin() + static_cast<ptrdiff_t>(length))) {
        return std::nullopt;
      }
      return Bytes(data.begin(), data.end());
    }
    case CommMode::kEnciphered:
      return Decipher(sessionKey, received, length);
  }
  return Bytes(received.begin(), received.end());
}

std::optional<Bytes> Decipher(const DesfireKey& sessionKey, std::span<const uint8_t> cryptogram,
                              size_t length) {
  // Unlike Unprotect, a direct call may pass more blocks than length needs; they are accepted if
  // everything after the CRC deciphers to zeros.
  if (cryptogram.size() % kDesBlock != 0 || cryptogram.size() < length + 2) return std::nullopt;
  const Bytes plain = RecoverChain(sessionKey, cryptogram);
  const std::span<const uint8_t> all(plain);
  if (!CrcMatches(all.first(length), all.subspan(length, 2)) || !AllZero(all.subspan(length + 2))) {
    return std::nullopt;
  }
  return Bytes(plain.begin(), plain.begin() + static_cast<ptrdiff_t>(length));
}

}  // namespace rdrsim
