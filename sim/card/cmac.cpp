#include "cmac.h"

#include <algorithm>
#include <utility>

namespace rdrsim {

namespace {

// Doubling in the field of the block size: shift left one bit, fold the carry back with the
// constant of 64-bit (0x1B) or 128-bit (0x87) blocks.
MacBlock Double(const MacBlock& in, size_t size) {
  MacBlock out{};
  for (size_t i = 0; i < size; ++i) {
    const uint8_t next = i + 1 < size ? in[i + 1] : 0;
    out[i] = static_cast<uint8_t>(in[i] << 1 | next >> 7);
  }
  if (in[0] & 0x80) out[size - 1] ^= size == 16 ? 0x87 : 0x1B;
  return out;
}

}  // namespace

Cmac::Cmac(BlockCipher cipher) : cipher_(std::move(cipher)) {
  const size_t b = cipher_.BlockSize();
  MacBlock l{};
  cipher_.Encipher(std::span(l).first(b));
  k1_ = Double(l, b);
  k2_ = Double(k1_, b);
}

MacBlock Cmac::Of(std::span<const uint8_t> iv, std::span<const uint8_t> message) const {
  const size_t b = cipher_.BlockSize();
  MacBlock chain{};
  std::copy_n(iv.begin(), b, chain.begin());
  // All blocks but the last run as plain CBC; the last is completed and masked with a subkey.
  const size_t whole = message.empty() ? 0 : (message.size() - 1) / b * b;
  MacBlock block{};
  for (size_t o = 0; o < whole; o += b) {
    for (size_t i = 0; i < b; ++i) block[i] = static_cast<uint8_t>(message[o + i] ^ chain[i]);
    cipher_.Encipher(std::span(block).first(b));
    chain = block;
  }
  const std::span<const uint8_t> tail = message.subspan(whole);
  const bool complete = tail.size() == b;
  MacBlock last{};
  std::copy(tail.begin(), tail.end(), last.begin());
  if (!complete) last[tail.size()] = 0x80;
  const MacBlock& subkey = complete ? k1_ : k2_;
  for (size_t i = 0; i < b; ++i) block[i] = static_cast<uint8_t>(last[i] ^ subkey[i] ^ chain[i]);
  cipher_.Encipher(std::span(block).first(b));
  return block;
}

}  // namespace rdrsim
