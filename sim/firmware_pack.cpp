// Firmware images as their producer enciphers them, for the bootloader tests.
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>

#include "rdrsim/sim.h"

namespace rdrsim {

namespace {

constexpr size_t kBlock = 8;
constexpr size_t kKeySize = 16;
// The header fills exactly one cipher block, so it can be enciphered alone.
constexpr size_t kHeaderSize = 8;

using Key = std::array<uint8_t, kKeySize>;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// E_K1(D_K2(E_K1(block))) for the key K1 K2: two-key Triple DES, one block.
bool Encipher(const Key& key, const uint8_t* block, uint8_t* out) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
  int length = 0;
  // Padding is off so that 8 bytes in give exactly 8 out; otherwise the image would not keep the
  // length of its plaintext.
  return context &&
         EVP_EncryptInit_ex(context.get(), EVP_des_ede_ecb(), nullptr, key.data(), nullptr) == 1 &&
         EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1 &&
         EVP_EncryptUpdate(context.get(), out, &length, block, kBlock) == 1 &&
         length == static_cast<int>(kBlock);
}

// The key for the next block, from this block's plaintext.
void Roll(Key& key, const uint8_t* plain) {
  for (size_t k = 0; k < kBlock; ++k) {
    // The old second half feeds both new halves, so it is saved before being overwritten. Bytes
    // 0x12 and 0x34 with plaintext 0x56 become 0x26 and 0x62.
    const uint8_t t = key[kBlock + k];
    key[k] ^= t;
    key[kBlock + k] = plain[k] ^ t;
  }
}

}  // namespace

// Returns an empty image on a null key, a wrong size or a cipher failure.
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
  if (!Encipher(given, plain.data(), image.data())) return {};
  // The header does not roll the key: the first block after it is enciphered under the given key
  // too, and the key changes from the second one on.
  Key rolling = given;
  size_t offset = kHeaderSize;
  // Stops before a block that would run past the end. For 21 bytes it enciphers offset 8 and
  // leaves the 5 bytes from 16.
  for (; offset + kBlock <= plain.size(); offset += kBlock) {
    if (!Encipher(rolling, plain.data() + offset, image.data() + offset)) return {};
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
    // Short chunks are skipped and longer ones cut to their first kFirmwareChunkSent bytes.
    if (chunk.size() < kFirmwareChunkSent) continue;
    sent.emplace_back(chunk.begin(), chunk.begin() + kFirmwareChunkSent);
  }
  // Bit 0 of the options picks the value that replaces the first byte of the first chunk kept,
  // even if earlier ones were skipped; the caller's chunks stay unchanged.
  if (!sent.empty()) sent.front()[0] = (options & 0x01) != 0 ? 7 : 6;
  return sent;
}

}  // namespace rdrsim
