/*
 * Applies two-key Triple DES to single blocks, chains and MACs. The cipher runs only in the
 * enciphering direction, even when RecoverChain unwraps data from the host. Each call builds its
 * own schedules, and each chain starts from a zero block, so nothing carries over between calls.
 */
#include "desfire_cipher.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <algorithm>

namespace rdrsim {

namespace {

// Both key schedules, built once per call: keys change with every session.
class Ede {
 public:
  explicit Ede(const DesfireKey& key) {
    DES_cblock half;
    std::copy_n(key.begin(), kDesBlock, half);
    DES_set_key_unchecked(&half, &k1_);
    std::copy_n(key.begin() + kDesBlock, kDesBlock, half);
    DES_set_key_unchecked(&half, &k2_);
  }

  // When both key halves are equal, the middle decryption cancels the first encryption and single
  // DES remains, so such keys need no separate path.
  DesBlock Encipher(const DesBlock& in) {
    DES_cblock input;
    DES_cblock output;
    std::copy(in.begin(), in.end(), input);
    DES_ecb2_encrypt(&input, &output, &k1_, &k2_, DES_ENCRYPT);
    DesBlock out;
    std::copy_n(output, kDesBlock, out.begin());
    return out;
  }

 private:
  DES_key_schedule k1_;
  DES_key_schedule k2_;
};

DesBlock BlockAt(std::span<const uint8_t> data, size_t offset) {
  DesBlock block;
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), kDesBlock, block.begin());
  return block;
}

DesBlock Xor(DesBlock a, const DesBlock& b) {
  for (size_t i = 0; i < kDesBlock; ++i) a[i] ^= b[i];
  return a;
}

}  // namespace

DesBlock EncipherBlock(const DesfireKey& key, const DesBlock& block) {
  return Ede(key).Encipher(block);
}

// A trailing partial block is ignored: 20 bytes in give 16 out. Callers pad first.
Bytes EncipherChain(const DesfireKey& key, std::span<const uint8_t> data) {
  Ede ede(key);
  Bytes out;
  DesBlock chain{};
  for (size_t o = 0; o + kDesBlock <= data.size(); o += kDesBlock) {
    chain = ede.Encipher(Xor(BlockAt(data, o), chain));
    out.insert(out.end(), chain.begin(), chain.end());
  }
  return out;
}

Bytes RecoverChain(const DesfireKey& key, std::span<const uint8_t> cryptogram) {
  Ede ede(key);
  Bytes out;
  DesBlock previous{};
  for (size_t o = 0; o + kDesBlock <= cryptogram.size(); o += kDesBlock) {
    const DesBlock y = BlockAt(cryptogram, o);
    // A host that sent y = D(x ^ previous y) gets x back here, since E(y) is x ^ previous y.
    const DesBlock x = Xor(ede.Encipher(y), previous);
    out.insert(out.end(), x.begin(), x.end());
    previous = y;
  }
  return out;
}

// The MAC is the start of the last chain block; empty data has no block and yields all zeros.
DesfireMac MacOf(const DesfireKey& key, std::span<const uint8_t> data) {
  const Bytes padded = PadToBlocks(Bytes(data.begin(), data.end()));
  const Bytes chain = EncipherChain(key, padded);
  DesfireMac mac{};
  if (chain.size() >= kDesBlock) {
    std::copy_n(chain.end() - kDesBlock, kDesfireMacSize, mac.begin());
  }
  return mac;
}

// Rounds up to whole blocks: 20 bytes become 24, while 16 or 0 stay unchanged.
Bytes PadToBlocks(Bytes data) {
  data.resize((data.size() + kDesBlock - 1) / kDesBlock * kDesBlock, 0);
  return data;
}

}  // namespace rdrsim
