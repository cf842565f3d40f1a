/*
 * Runs the CBC chains of native sessions and the MAC built on them, using only the encipher
 * direction of the block cipher. `MacOf` pads its data, sends it through `EncipherChain` and cuts
 * the MAC from the last block.
 */
#include "desfire_cipher.h"

#include "triple_des.h"

#include <algorithm>

namespace rdrsim {

namespace {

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
  return TripleDes(key).Encipher(block);
}

Bytes EncipherChain(const DesfireKey& key, std::span<const uint8_t> data) {
  const TripleDes ede(key);
  Bytes out;
  DesBlock chain{};
  for (size_t o = 0; o + kDesBlock <= data.size(); o += kDesBlock) {
    chain = ede.Encipher(Xor(BlockAt(data, o), chain));
    out.insert(out.end(), chain.begin(), chain.end());
  }
  return out;
}

Bytes RecoverChain(const DesfireKey& key, std::span<const uint8_t> cryptogram) {
  const TripleDes ede(key);
  Bytes out;
  DesBlock previous{};
  for (size_t o = 0; o + kDesBlock <= cryptogram.size(); o += kDesBlock) {
    const DesBlock y = BlockAt(cryptogram, o);
    const DesBlock x = Xor(ede.Encipher(y), previous);
    out.insert(out.end(), x.begin(), x.end());
    // The next block is masked with the received cipher block, not with the recovered plain one.
    previous = y;
  }
  return out;
}

DesfireMac MacOf(const DesfireKey& key, std::span<const uint8_t> data) {
  const Bytes padded = PadToBlocks(Bytes(data.begin(), data.end()));
  const Bytes chain = EncipherChain(key, padded);
  DesfireMac mac{};
  // Empty data pads to nothing and leaves an all-zero MAC. For 20 bytes the chain is 24 long and
  // the MAC is its bytes 16 to 19.
  if (chain.size() >= kDesBlock) {
    std::copy_n(chain.end() - kDesBlock, kDesfireMacSize, mac.begin());
  }
  return mac;
}

Bytes PadToBlocks(Bytes data) {
  // Rounds up in whole blocks: 9 bytes give 16 / 8 * 8 = 16, and 16 stay 16.
  data.resize((data.size() + kDesBlock - 1) / kDesBlock * kDesBlock, 0);
  return data;
}

}  // namespace rdrsim
