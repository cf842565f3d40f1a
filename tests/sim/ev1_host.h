// The host's side of EV1 secure messaging, written here from OpenSSL's block ciphers for the
// simulated card's tests: ISO and AES authentication, CMAC with the running IV, CRC32 inside
// enciphered data, frames of 0xAF chains.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "rdrsim/desfire_card.h"

namespace simtest {

using rdrsim::Bytes;

Bytes Hex(const std::string& digits);
Bytes Cat(Bytes a, const Bytes& b);
Bytes Rotated(Bytes bytes);  // left by one byte

enum class Cipher { kAes, kTripleDes3, kTripleDes2 };  // 2: a 16-byte (or DES) key

// CBC with the chaining value carried by the caller.
Bytes CbcEncipher(Cipher cipher, const Bytes& key, Bytes& iv, const Bytes& data);
Bytes CbcDecipher(Cipher cipher, const Bytes& key, Bytes& iv, const Bytes& data);
// The whole last block of CMAC from chaining value `iv`.
Bytes CmacOf(Cipher cipher, const Bytes& key, const Bytes& iv, const Bytes& message);
// Reflected 0xEDB88320, preset 0xFFFFFFFF, no final XOR; four bytes, low first.
Bytes Crc32(const Bytes& data);

// One EV1 session with the card, driven command by command through `process` (the native
// card, or a wrapper around the wrapped form).
class Ev1Host {
 public:
  explicit Ev1Host(rdrsim::DesfireCard& card) : card_(card) {}

  Bytes Raw(const Bytes& command) { return card_.Process(command); }

  // 0x1A or 0xAA with `key`, the host's random `rndA`; the status of the last answer. On
  // success the session key is derived and the IV is zeros.
  uint8_t Authenticate(uint8_t command, uint8_t keyNo, Cipher cipher, const Bytes& key,
                       const Bytes& rndA);

  // A command in plain (`maced`: the CMAC8 appended) and its whole answer (0xAF frames
  // fetched): the status, then the data with the CMAC checked and taken off. macOk tells
  // whether the card's CMAC was right (or absent where it must be). `frame` > 0 sends the
  // command in frames of that many bytes.
  Bytes Plain(const Bytes& command, bool maced = false, size_t frame = 0);
  // `header` plain, then E[data CRC32(header data) 00...]; the answer as Plain's.
  Bytes Enciphered(const Bytes& header, const Bytes& data, const Bytes& extra = {});
  // The answer of `command` enciphered: its first `length` plain bytes, status first, CRC32
  // over data and status checked (macOk false when wrong).
  Bytes ReadEnciphered(const Bytes& command, size_t length);

  // The enciphered command (IV moved on) and the check of a whole answer as Plain's, for
  // commands sent in frames.
  Bytes Seal(const Bytes& header, const Bytes& data, const Bytes& extra = {});
  Bytes Checked(const Bytes& answer);

  // The bytes a command sends in frames: header and data up to `first` bytes of data, then
  // 0xAF frames of `more` bytes. The answers of every frame, the last one returned.
  Bytes SendFrames(const Bytes& command, size_t first, size_t more);

  bool macOk = true;
  Bytes sessionKey;
  Bytes iv;
  Cipher cipher = Cipher::kAes;
  size_t largestFrame = 0;  // of the answers, status included

 private:
  Bytes Collect(Bytes answer);  // fetches the 0xAF frames: status, then all data
  size_t Block() const { return cipher == Cipher::kAes ? 16 : 8; }

  rdrsim::DesfireCard& card_;
};

}  // namespace simtest
