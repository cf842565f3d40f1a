/*
 * Builds the SAM's cryptography from two single-block operations. Two chaining loops, one carrying
 * its output block forward and one its input block, are each paired with encipher or decipher to
 * give the four modes; MAC, key diversification and session keys sit on top. Nothing is remembered
 * between calls: key and start vector come in each time, so a chain that spans two calls continues
 * only if the caller passes on the last chain block.
 */
#include "sam_cipher.h"

#include "../card/desfire_crc.h"
#include "../card/triple_des.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace rdrsim::sam {
namespace {

Block Xor(Block a, const Block& b) {
  for (size_t i = 0; i < kBlockSize; ++i) a[i] ^= b[i];
  return a;
}

void Append(Bytes& out, const Block& block) {
  out.insert(out.end(), block.begin(), block.end());
}

}  // namespace

Block Encipher(const Key& key, const Block& block) {
  return TripleDes(key).Encipher(block);
}
Block Decipher(const Key& key, const Block& block) {
  return TripleDes(key).Decipher(block);
}

Block BlockAt(std::span<const uint8_t> data, size_t offset) {
  Block block;
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), kBlockSize, block.begin());
  return block;
}

namespace {

using BlockCipher = Block (*)(const Key&, const Block&);

// Yi = F(Xi ^ Yi-1): each output block feeds the next.
Bytes ChainOutputs(BlockCipher f, const Key& key, const Block& iv, std::span<const uint8_t> data) {
  Bytes out;
  Block chain = iv;
  // A tail shorter than a block is dropped without notice: 20 bytes in give 16 bytes out. Hence
  // PadZeros before the call where the length is free.
  for (size_t o = 0; o + kBlockSize <= data.size(); o += kBlockSize) {
    chain = f(key, Xor(BlockAt(data, o), chain));
    Append(out, chain);
  }
  return out;
}

// Xi = F(Yi) ^ Yi-1: the inverse, each input block feeds the next.
Bytes ChainInputs(BlockCipher f, const Key& key, const Block& iv, std::span<const uint8_t> data) {
  Bytes out;
  Block chain = iv;
  for (size_t o = 0; o + kBlockSize <= data.size(); o += kBlockSize) {
    const Block y = BlockAt(data, o);
    Append(out, Xor(f(key, y), chain));
    // The next block needs the input just consumed, not the result appended above, or the inverse
    // breaks from the second block on.
    chain = y;
  }
  return out;
}

}  // namespace

Bytes CbcEncipher(const Key& key, const Block& iv, std::span<const uint8_t> data) {
  return ChainOutputs(Encipher, key, iv, data);
}

Bytes CbcDecipher(const Key& key, const Block& iv, std::span<const uint8_t> data) {
  return ChainInputs(Decipher, key, iv, data);
}

Bytes SendMode(const Key& key, const Block& iv, std::span<const uint8_t> data) {
  // With a zero iv the first block equals that of CbcDecipher; later blocks differ because the
  // chain here carries outputs.
  return ChainOutputs(Decipher, key, iv, data);
}

Bytes UndoSendMode(const Key& key, const Block& iv, std::span<const uint8_t> data) {
  return ChainInputs(Encipher, key, iv, data);
}

Bytes PadZeros(std::span<const uint8_t> data) {
  Bytes out(data.begin(), data.end());
  // Rounds up in whole blocks: 13 bytes give 20 / 8 = 2 blocks, 16 give 23 / 8 = 2, and 0 stays 0.
  out.resize((data.size() + kBlockSize - 1) / kBlockSize * kBlockSize, 0x00);
  return out;
}

std::array<uint8_t, kMacSize> MacOf(const Key& key, const Block& iv,
                                    std::span<const uint8_t> data) {
  Bytes chain = CbcEncipher(key, iv, PadZeros(data));
  std::array<uint8_t, kMacSize> mac{};
  // Empty data yields no block to copy from, and the MAC then stays four zeros.
  if (chain.size() >= kBlockSize) {
    std::copy_n(chain.end() - kBlockSize, kMacSize, mac.begin());
  }
  return mac;
}

// The simulator's one CRC_A, shared with the card.
uint16_t CrcA(std::span<const uint8_t> data) {
  return DesfireCrc(data);
}

void AppendCrc(Bytes& data, uint16_t crc) {
  data.push_back(static_cast<uint8_t>(crc & 0xFF));
  data.push_back(static_cast<uint8_t>(crc >> 8));
}

Key Diversify(const Key& key, std::span<const uint8_t, kBlockSize> input) {
  Block d;
  std::copy(input.begin(), input.end(), d.begin());
  Block c1 = Encipher(key, Xor(BlockAt(key, 0), d));
  // Chaining C1 in makes the second half depend on the input too. Equal key halves therefore do
  // not generally stay equal, which is why HostAuthenticate tests them before diversifying.
  Block c2 = Encipher(key, Xor(BlockAt(key, kBlockSize), c1));
  Key out;
  std::copy(c1.begin(), c1.end(), out.begin());
  std::copy(c2.begin(), c2.end(), out.begin() + kBlockSize);
  return out;
}

Key SessionKeyOf(const Block& rndA, const Block& rndB, bool singleDes) {
  Key k;
  std::copy_n(rndA.begin(), 4, k.begin());
  std::copy_n(rndB.begin(), 4, k.begin() + 4);
  // For RndA 00..07 and RndB 10..17 the first half is 00 01 02 03 10 11 12 13. Single DES repeats
  // it, since EDE with equal halves reduces to one DES; otherwise 04..07 and 14..17 follow.
  if (singleDes) {
    std::copy_n(k.begin(), kBlockSize, k.begin() + kBlockSize);
  } else {
    std::copy_n(rndA.begin() + 4, 4, k.begin() + 8);
    std::copy_n(rndB.begin() + 4, 4, k.begin() + 12);
  }
  return k;
}

bool HalvesEqual(const Key& key) {
  return std::equal(key.begin(), key.begin() + kBlockSize, key.begin() + kBlockSize);
}

Block RotateLeft(const Block& block) {
  Block out;
  // 01 02 .. 08 becomes 02 .. 08 01.
  std::rotate_copy(block.begin(), block.begin() + 1, block.end(), out.begin());
  return out;
}

Block RandomBlock() {
  Block block{};
  if (RAND_bytes(block.data(), static_cast<int>(block.size())) != 1) {
    // Without the generator the SAM still needs a challenge; a fixed one keeps it answering.
    block = {0x5A, 0xA5, 0x3C, 0xC3, 0x69, 0x96, 0x0F, 0xF0};
  }
  return block;
}

}  // namespace rdrsim::sam
