// Firmware images as their producer enciphers them, for the bootloader tests.

#include <algorithm>
#include <array>

#include "../card/triple_des.h"
#include "rdrsim/sim.h"

namespace rdrsim {

namespace {

constexpr size_t kBlock = 8;
constexpr size_t kKeySize = 16;
constexpr size_t kHeaderSize = 8;

using Key = std::array<uint8_t, kKeySize>;

// E_K1(D_K2(E_K1(block))) for the key K1 K2: two-key Triple DES, one block.
void Encipher(const Key& key, const uint8_t* block, uint8_t* out) {
  TripleDes::Block in;
  std::copy_n(block, kBlock, in.begin());
  const TripleDes::Block result = TripleDes(key).Encipher(in);
  std::copy(result.begin(), result.end(), out);
}

// The key for the next block, from this block's plaintext.
void Roll(Key& key, const uint8_t* plain) {
  for (size_t k = 0; k < kBlock; ++k) {
    const uint8_t t = key[kBlock + k];
    key[k] ^= t;
    key[kBlock + k] = plain[k] ^ t;
  }
}

}  // namespace

Bytes PackFirmware(const Bytes& header, const std::vector<Bytes>& chunks, const Bytes& remainder,
                   const uint8_t key[16]) {
  if (key == nullptr || header.size() != kHeaderSize || remainder.size() >= kFirmwareChunkSize) {
    return {};
  }
  Bytes plain = header;
  for (const Bytes& chunk : chunks) {
    if (chunk.size() != kFirmwareChunkSize) return {};
    plain.insert(plain.end(), chunk.begin(), chunk.end());
  }
  plain.insert(plain.end(), remainder.begin(), remainder.end());

  const Key given = [&] {
    Key copy;
    std::copy_n(key, kKeySize, copy.begin());
    return copy;
  }();
  Bytes image(plain.size());
  Encipher(given, plain.data(), image.data());
  Key rolling = given;
  size_t offset = kHeaderSize;
  for (; offset + kBlock <= plain.size(); offset += kBlock) {
    Encipher(rolling, plain.data() + offset, image.data() + offset);
    Roll(rolling, plain.data() + offset);
  }
  // The last partial block is never deciphered, so it goes as it is.
  std::copy(plain.begin() + static_cast<std::ptrdiff_t>(offset), plain.end(),
            image.begin() + static_cast<std::ptrdiff_t>(offset));
  return image;
}

std::vector<Bytes> FirmwareChunksAsSent(const std::vector<Bytes>& chunks, uint8_t options) {
  std::vector<Bytes> sent;
  for (const Bytes& chunk : chunks) {
    if (chunk.size() < kFirmwareChunkSent) continue;
    sent.emplace_back(chunk.begin(), chunk.begin() + kFirmwareChunkSent);
  }
  if (!sent.empty()) sent.front()[0] = (options & 0x01) != 0 ? 7 : 6;
  return sent;
}

}  // namespace rdrsim
