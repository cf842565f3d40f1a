/*
 * Enciphers and deciphers single blocks or CBC data in place, with AES or Triple DES chosen once
 * by the key's type. The constructor prepares the cipher, and the other methods go through Run,
 * which handles one block. Chaining is done here rather than by the library, so the caller's iv
 * carries it from call to call.
 */
#include "block_cipher.h"

#include <openssl/evp.h>

#include <algorithm>

namespace rdrsim {

namespace {

std::shared_ptr<EVP_CIPHER_CTX> AesContext(const uint8_t* key, bool encipher) {
  std::shared_ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr,
                                encipher ? 1 : 0) != 1) {
    return nullptr;
  }
  // With padding on, deciphering would hold back the last block, and Run would not get its 16
  // bytes.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  return ctx;
}

}  // namespace

BlockCipher::BlockCipher(const TypedKey& key) {
  switch (key.type) {
    case DesfireKeyType::kAes:
      aes_ = AesContext(key.bytes.data(), true);
      aesBack_ = AesContext(key.bytes.data(), false);
      break;
    case DesfireKeyType::k3k3des:
      des_.emplace<TripleDes>(key.bytes);
      break;
    case DesfireKeyType::kDes: {
      TripleDes::Key two;
      std::copy_n(key.bytes.begin(), two.size(), two.begin());
      des_.emplace<TripleDes>(two);
      break;
    }
  }
}

void BlockCipher::Run(std::span<uint8_t> block, bool encipher) const {
  if (const TripleDes* des = std::get_if<TripleDes>(&des_)) {
    TripleDes::Block in;
    std::copy_n(block.begin(), in.size(), in.begin());
    const TripleDes::Block out = encipher ? des->Encipher(in) : des->Decipher(in);
    std::copy(out.begin(), out.end(), block.begin());
    return;
  }
  // A context is bound to one direction when it is set up, hence the pair.
  EVP_CIPHER_CTX* ctx = encipher ? aes_.get() : aesBack_.get();
  uint8_t out[kMaxBlock];
  int n = 0;
  // A context that could not be built leaves the block unchanged, which no host accepts.
  if (ctx && EVP_CipherUpdate(ctx, out, &n, block.data(), 16) == 1 && n == 16) {
    std::copy_n(out, 16, block.begin());
  }
}

void BlockCipher::Encipher(std::span<uint8_t> block) const {
  Run(block, true);
}

void BlockCipher::CbcEncipher(std::span<uint8_t> data, std::span<uint8_t> iv) const {
  const size_t b = BlockSize();
  // Only whole blocks are processed: with 8-byte blocks, 20 bytes of data leave the last 4
  // untouched. The iv has to hold at least one block.
  for (size_t o = 0; o + b <= data.size(); o += b) {
    const std::span<uint8_t> block = data.subspan(o, b);
    for (size_t i = 0; i < b; ++i) block[i] ^= iv[i];
    Run(block, true);
    std::copy(block.begin(), block.end(), iv.begin());
  }
}

void BlockCipher::CbcDecipher(std::span<uint8_t> data, std::span<uint8_t> iv) const {
  const size_t b = BlockSize();
  uint8_t cipher[kMaxBlock];
  for (size_t o = 0; o + b <= data.size(); o += b) {
    const std::span<uint8_t> block = data.subspan(o, b);
    // Run overwrites the ciphertext, which is still needed as the iv of the next block.
    std::copy(block.begin(), block.end(), cipher);
    Run(block, false);
    for (size_t i = 0; i < b; ++i) block[i] ^= iv[i];
    std::copy_n(cipher, b, iv.begin());
  }
}

}  // namespace rdrsim
