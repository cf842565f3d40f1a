/*
 * Turns an enciphered image back into plaintext with two-key triple DES, changing the key after
 * each block past the header. Because each new key depends on the plaintext just recovered, blocks
 * must be deciphered in order from the start, and one wrong block spoils those after it. The
 * plaintext keeps its header, which the splitting into chunks then skips.
 */
#include "firmware_unpack.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace simtest {

namespace {

// D_K1(E_K2(D_K1(block))).
std::array<uint8_t, 8> Decipher(const std::array<uint8_t, 16>& key, const uint8_t* block) {
  std::array<uint8_t, 8> out{};
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int length = 0;
  // Padding must be off: with it on, OpenSSL holds back the last block and the 8 bytes would not
  // come out of the update.
  if (context == nullptr ||
      EVP_DecryptInit_ex(context, EVP_des_ede_ecb(), nullptr, key.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(context, 0) != 1 ||
      EVP_DecryptUpdate(context, out.data(), &length, block, 8) != 1) {
    out.fill(0);
  }
  EVP_CIPHER_CTX_free(context);
  return out;
}

}  // namespace

Bytes UnpackFirmware(const Bytes& image, const uint8_t key[16]) {
  if (image.size() < 8) return {};
  std::array<uint8_t, 16> rolling;
  std::copy_n(key, 16, rolling.begin());
  const std::array<uint8_t, 8> header = Decipher(rolling, image.data());
  Bytes plain(header.begin(), header.end());
  size_t offset = 8;
  for (; offset + 8 <= image.size(); offset += 8) {
    const std::array<uint8_t, 8> block = Decipher(rolling, image.data() + offset);
    // With key halves K1 and K2 and plaintext P, the next key is K1 ^ K2 and P ^ K2. Both need the
    // old K2, hence the copy in t before it is overwritten.
    for (size_t k = 0; k < 8; ++k) {
      const uint8_t t = rolling[8 + k];
      rolling[k] ^= t;
      rolling[8 + k] = block[k] ^ t;
    }
    plain.insert(plain.end(), block.begin(), block.end());
  }
  plain.insert(plain.end(), image.begin() + static_cast<std::ptrdiff_t>(offset), image.end());
  return plain;
}

std::vector<Bytes> ChunksOf(const Bytes& plain) {
  std::vector<Bytes> chunks;
  // Only full chunks are taken: 8 + 3 * 256 + 40 bytes give three, and the 40 left over are
  // dropped.
  for (size_t offset = 8; offset + 256 <= plain.size(); offset += 256) {
    chunks.emplace_back(plain.begin() + static_cast<std::ptrdiff_t>(offset),
                        plain.begin() + static_cast<std::ptrdiff_t>(offset + 256));
  }
  return chunks;
}

}  // namespace simtest
