// EV1 secure messaging of one session, as the card runs it after 0x1A or 0xAA. One CBC
// chaining value (the IV, zeros after the authentication) runs through every command and
// answer of the session:
//
//   command, any mode     the IV becomes CMAC(IV, code header data); a plain command carries
//                         nothing more, a MACed one its first 8 bytes after the data
//   enciphered command    code header E_IV[data CRC32 00...]   CRC32 over code header data;
//                         the IV becomes the last cipher block
//   answer, status 00     data CMAC8                           CMAC(IV, data 00) is the IV
//   enciphered answer     E_IV[data CRC32 00...]               CRC32 over data 00; no CMAC
//   other status          the status alone; the session ends
//
// Plain and MACed answers look the same: every answer with status 00 carries the CMAC,
// whatever the communication mode, unless its data goes enciphered. Data in several frames
// (0xAF) counts as one: the command's CMAC or CRC runs over the data of all its frames, the
// answer's over the data of all frames and the final status, never over the 0xAF bytes.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "cmac.h"
#include "rdrsim/desfire_card.h"

namespace rdrsim {

inline constexpr size_t kCmacSent = 8;
inline constexpr size_t kCrc32Size = 4;

class Ev1Channel {
 public:
  explicit Ev1Channel(const TypedKey& sessionKey) : cmac_(BlockCipher(sessionKey)) {}

  size_t BlockSize() const { return cmac_.Cipher().BlockSize(); }
  // Bytes the host sends for `length` bytes in MACed or enciphered mode; `extra` plain bytes
  // after the CRC32 (ChangeKey's second CRC).
  static size_t MacedSize(size_t length) { return length + kCmacSent; }
  size_t EncipheredSize(size_t length, size_t extra = 0) const;

  // What the host sends, as it arrives: a new command, then the data of its 0xAF frames.
  void BeginCommand(std::span<const uint8_t> frame);
  void MoreCommand(std::span<const uint8_t> data);

  // The MACed command's last 8 bytes are the CMAC of the rest.
  bool VerifyMacedCommand();
  // The command ends in `cryptogram` of EncipheredSize(length, extra) bytes: its plaintext up
  // to the padding, when the CRC32 of code, header and the first `length` bytes follows them
  // and the padding is zeros.
  std::optional<Bytes> DecipherCommand(std::span<const uint8_t> cryptogram, size_t length,
                                       size_t extra = 0);

  // The answer's protection, given once; Sealed tells whether it has been.
  std::array<uint8_t, kCmacSent> AnswerMac(std::span<const uint8_t> data);
  Bytes EncipherAnswer(std::span<const uint8_t> data);
  bool Sealed() const { return sealed_; }
  // Answers with a status other than 00 are not sealed; an unsealed 00 answer gets its CMAC.
  Bytes SealOk(Bytes answer);

 private:
  void Settle();  // the plain command's CMAC, when no MAC or cryptogram has moved the IV yet
  Bytes Pad(Bytes data) const;

  Cmac cmac_;
  MacBlock iv_{};
  Bytes command_;
  bool settled_ = false;
  bool sealed_ = false;
};

}  // namespace rdrsim
