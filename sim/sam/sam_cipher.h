// The SAM's cipher work: DES and two-key Triple DES (EDE; single DES when both halves of the key
// are equal) from OpenSSL, the chaining modes DESFire sessions use, and CRC_A.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rdrsim::sam {

using Bytes = std::vector<uint8_t>;

inline constexpr size_t kBlockSize = 8;
inline constexpr size_t kKeySize = 16;
inline constexpr size_t kMacSize = 4;
using Block = std::array<uint8_t, kBlockSize>;
using Key = std::array<uint8_t, kKeySize>;

Block Encipher(const Key& key, const Block& block);
Block Decipher(const Key& key, const Block& block);

// Whole blocks only; callers pad first. Every chain starts from `iv`.
//   CbcEncipher   Yi = E(Xi ^ Yi-1)    what a card sends, MACs, the host's A4 cryptograms
//   CbcDecipher   Xi = D(Yi) ^ Yi-1    undoes CbcEncipher
//   SendMode      Yi = D(Xi ^ Yi-1)    what a native DESFire host sends to the card
//   UndoSendMode  Xi = E(Yi) ^ Yi-1    undoes SendMode
Bytes CbcEncipher(const Key& key, const Block& iv, std::span<const uint8_t> data);
Bytes CbcDecipher(const Key& key, const Block& iv, std::span<const uint8_t> data);
Bytes SendMode(const Key& key, const Block& iv, std::span<const uint8_t> data);
Bytes UndoSendMode(const Key& key, const Block& iv, std::span<const uint8_t> data);

// Zeros up to the next multiple of the block size; none when already there.
Bytes PadZeros(std::span<const uint8_t> data);
// The first 4 bytes of the last block of CbcEncipher over the zero-padded data (not empty).
std::array<uint8_t, kMacSize> MacOf(const Key& key, const Block& iv, std::span<const uint8_t> data);

// CRC_A of ISO/IEC 14443-3: reflected 0x8408, initial 0x6363; travels low byte first.
uint16_t CrcA(std::span<const uint8_t> data);
void AppendCrc(Bytes& data, uint16_t crc);

// Key diversification with the 8 bytes `input` (0x88 and seven bytes):
// C1 = E(K0-7 ^ input), C2 = E(K8-15 ^ C1), result C1 C2.
Key Diversify(const Key& key, std::span<const uint8_t, kBlockSize> input);

// RndA 0-3, RndB 0-3, RndA 4-7, RndB 4-7; with `singleDes` RndA 0-3, RndB 0-3 twice.
Key SessionKeyOf(const Block& rndA, const Block& rndB, bool singleDes);
bool HalvesEqual(const Key& key);
Block RotateLeft(const Block& block);
Block RandomBlock();
Block BlockAt(std::span<const uint8_t> data, size_t offset);  // caller checks the length

}  // namespace rdrsim::sam
