/*
 * Keeps the session's chaining value iv_ in step with the host across commands and answers.
 * BeginCommand and MoreCommand collect the command bytes; then VerifyMacedCommand, DecipherCommand
 * or, failing those, Settle moves iv_ for that command, with settled_ preventing a second move.
 * AnswerMac or EncipherAnswer then moves it again for the answer and sets sealed_, so SealOk adds
 * nothing more.
 */
#include "ev1_channel.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "crc32.h"

namespace rdrsim {

namespace {

void PutCrc32(Bytes& out, uint32_t crc) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
}

bool Crc32At(std::span<const uint8_t> bytes, uint32_t crc) {
  uint32_t got = 0;
  for (size_t i = 0; i < kCrc32Size; ++i) got |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return got == crc;
}

}  // namespace

// With 16-byte blocks, 17 data bytes and no extra make 17 + 4 = 21, rounded up to 32.
size_t Ev1Channel::EncipheredSize(size_t length, size_t extra) const {
  const size_t b = BlockSize();
  return (length + kCrc32Size + extra + b - 1) / b * b;
}

// Both flags restart with each command, but iv_ is left alone because it links this command to the
// previous answer.
void Ev1Channel::BeginCommand(std::span<const uint8_t> frame) {
  command_.assign(frame.begin(), frame.end());
  settled_ = false;
  sealed_ = false;
}

void Ev1Channel::MoreCommand(std::span<const uint8_t> data) {
  command_.insert(command_.end(), data.begin(), data.end());
}

// Both answer methods call this first, so a plain command enters the chain before its answer does.
// After a MAC check or a decipherment it does nothing.
void Ev1Channel::Settle() {
  if (settled_) return;
  iv_ = cmac_.Of(iv_, command_);
  settled_ = true;
}

bool Ev1Channel::VerifyMacedCommand() {
  if (settled_ || command_.size() < 1 + kCmacSent) return false;
  const std::span<const uint8_t> all(command_);
  const std::span<const uint8_t> covered = all.first(all.size() - kCmacSent);
  // The chain advances even if the comparison then fails. iv_ keeps the whole CMAC, although only
  // its first 8 bytes are compared.
  iv_ = cmac_.Of(iv_, covered);
  settled_ = true;
  return CRYPTO_memcmp(iv_.data(), all.last(kCmacSent).data(), kCmacSent) == 0;
}

std::optional<Bytes> Ev1Channel::DecipherCommand(std::span<const uint8_t> cryptogram, size_t length,
                                                 size_t extra) {
  // The cryptogram must be shorter than the collected command, which leaves at least the code byte
  // as header. It is taken to be the command's tail; only its length is used to find the header.
  if (settled_ || cryptogram.size() != EncipheredSize(length, extra) ||
      cryptogram.size() >= command_.size()) {
    return std::nullopt;
  }
  const std::span<const uint8_t> header =
      std::span<const uint8_t>(command_).first(command_.size() - cryptogram.size());
  Bytes plain(cryptogram.begin(), cryptogram.end());
  cmac_.Cipher().CbcDecipher(plain, std::span(iv_).first(BlockSize()));
  settled_ = true;
  const std::span<const uint8_t> all(plain);
  // The header's CRC seeds the one over the data, giving a single CRC over both without joining
  // them.
  const uint32_t crc = DesfireCrc32(all.first(length), DesfireCrc32(header));
  // The extra bytes between CRC and padding are not checked here; a caller that asks for them has
  // to verify them itself.
  const bool zeros = std::all_of(all.begin() + static_cast<std::ptrdiff_t>(length + 4 + extra),
                                 all.end(), [](uint8_t b) { return b == 0; });
  if (!Crc32At(all.subspan(length), crc) || !zeros) return std::nullopt;
  plain.resize(length + kCrc32Size + extra);
  return plain;
}

std::array<uint8_t, kCmacSent> Ev1Channel::AnswerMac(std::span<const uint8_t> data) {
  Settle();
  Bytes covered(data.begin(), data.end());
  // The status byte is covered last, although it leads the answer on the wire.
  covered.push_back(static_cast<uint8_t>(DesfireStatus::kOk));
  iv_ = cmac_.Of(iv_, covered);
  sealed_ = true;
  std::array<uint8_t, kCmacSent> mac;
  std::copy_n(iv_.begin(), kCmacSent, mac.begin());
  return mac;
}

Bytes Ev1Channel::EncipherAnswer(std::span<const uint8_t> data) {
  Settle();
  Bytes plain(data.begin(), data.end());
  const uint8_t ok = static_cast<uint8_t>(DesfireStatus::kOk);
  PutCrc32(plain, DesfireCrc32(std::span(&ok, 1), DesfireCrc32(data)));
  plain = Pad(std::move(plain));
  cmac_.Cipher().CbcEncipher(plain, std::span(iv_).first(BlockSize()));
  sealed_ = true;
  return plain;
}

Bytes Ev1Channel::SealOk(Bytes answer) {
  if (sealed_ || answer.empty() || answer[0] != static_cast<uint8_t>(DesfireStatus::kOk)) {
    return answer;
  }
  // The leading status is cut off because AnswerMac adds it itself.
  const auto mac = AnswerMac(std::span<const uint8_t>(answer).subspan(1));
  answer.insert(answer.end(), mac.begin(), mac.end());
  return answer;
}

Bytes Ev1Channel::Pad(Bytes data) const {
  const size_t b = BlockSize();
  data.resize((data.size() + b - 1) / b * b, 0);
  return data;
}

}  // namespace rdrsim
