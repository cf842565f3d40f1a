// The card's cipher work. A native DESFire card only ever runs the encipher direction of DES
// (two-key EDE, which is single DES when both halves of the key are equal); the host runs the
// decipher direction on what it sends, so that the card can undo it by enciphering.
//
//   host sends    Y1 = D(X1)         Yi = D(Xi ^ Yi-1)     card:  Xi = E(Yi) ^ Yi-1
//   card sends    Y1 = E(X1)         Yi = E(Xi ^ Yi-1)     host:  Xi = D(Yi) ^ Yi-1
//
// Every chain starts from eight zero bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "rdrsim/desfire_card.h"

namespace rdrsim {

inline constexpr size_t kDesBlock = 8;
inline constexpr size_t kDesfireMacSize = 4;
using DesBlock = std::array<uint8_t, kDesBlock>;
using DesfireMac = std::array<uint8_t, kDesfireMacSize>;

DesBlock EncipherBlock(const DesfireKey& key, const DesBlock& block);
// What the card sends enciphered: CBC from a zero chaining value. Whole blocks only; a tail
// shorter than a block is left out.
Bytes EncipherChain(const DesfireKey& key, std::span<const uint8_t> data);
// Undoes the host's send mode. Whole blocks only, as above.
Bytes RecoverChain(const DesfireKey& key, std::span<const uint8_t> cryptogram);
// The data padded with zeros to whole blocks, CBC-enciphered; the first 4 bytes of the last
// block. Data of a whole number of blocks gets no padding.
DesfireMac MacOf(const DesfireKey& key, std::span<const uint8_t> data);

// Zeros up to the next multiple of the block size (none when already there).
Bytes PadToBlocks(Bytes data);

}  // namespace rdrsim
