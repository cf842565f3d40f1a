// DES engine (FIPS 46-3) in the usual fast form: both halves are kept rotated left by one bit
// between the initial and the final permutation, so that every S-box input is a contiguous
// 6-bit field of the half, and each S-box is merged with the P permutation into one table of
// 64 words. All tables are derived at compile time from the tables of the standard.
#include "crypto/des.h"

#include "crypto/des_schedule.h"
#include "crypto/secure_wipe.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace rdr {
namespace {

// ---- Tables of the standard; bit 1 is the most significant bit. ----------------------------

// clang-format off
constexpr uint8_t kSBox[8][4][16] = {
    {  // S1
        {14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7},
        { 0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8},
        { 4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0},
        {15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13},
    },
    {  // S2
        {15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10},
        { 3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5},
        { 0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15},
        {13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9},
    },
    {  // S3
        {10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8},
        {13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1},
        {13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7},
        { 1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12},
    },
    {  // S4
        { 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15},
        {13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9},
        {10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4},
        { 3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14},
    },
    {  // S5
        { 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9},
        {14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6},
        { 4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14},
        {11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3},
    },
    {  // S6
        {12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11},
        {10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8},
        { 9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6},
        { 4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13},
    },
    {  // S7
        { 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1},
        {13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6},
        { 1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2},
        { 6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12},
    },
    {  // S8
        {13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7},
        { 1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2},
        { 7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8},
        { 2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11},
    },
};

constexpr uint8_t kP[32] = {
    16,  7, 20, 21, 29, 12, 28, 17,
     1, 15, 23, 26,  5, 18, 31, 10,
     2,  8, 24, 14, 32, 27,  3,  9,
    19, 13, 30,  6, 22, 11,  4, 25,
};

constexpr uint8_t kIp[64] = {
    58, 50, 42, 34, 26, 18, 10,  2,
    60, 52, 44, 36, 28, 20, 12,  4,
    62, 54, 46, 38, 30, 22, 14,  6,
    64, 56, 48, 40, 32, 24, 16,  8,
    57, 49, 41, 33, 25, 17,  9,  1,
    59, 51, 43, 35, 27, 19, 11,  3,
    61, 53, 45, 37, 29, 21, 13,  5,
    63, 55, 47, 39, 31, 23, 15,  7,
};

constexpr uint8_t kPc1[56] = {
    57, 49, 41, 33, 25, 17,  9,
     1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27,
    19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,
     7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29,
    21, 13,  5, 28, 20, 12,  4,
};

constexpr uint8_t kPc2[48] = {
    14, 17, 11, 24,  1,  5,
     3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8,
    16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32,
};

constexpr int kShifts[16] = {
     1,  1,  2,  2,  2,  2,  2,  2,  1,  2,  2,  2,  2,  2,  2,  1,
};
// clang-format on

constexpr bool SBoxRowsArePermutations() {
  for (const auto& box : kSBox) {
    for (int row = 0; row < 4; ++row) {
      unsigned seen = 0;
      for (int col = 0; col < 16; ++col) seen |= 1u << box[row][col];
      if (seen != 0xFFFF) return false;
    }
  }
  return true;
}
static_assert(SBoxRowsArePermutations(), "an S-box row is mistyped");

// ---- Derived tables. --------------------------------------------------------------------------

// Bit `n` (1 = most significant) of a value `width` bits wide.
constexpr uint64_t Bit(int n, int width) {
  return uint64_t{1} << (width - n);
}

using SpTable = std::array<std::array<uint32_t, 64>, 8>;

// S-box `box` on a 6-bit input b1..b6 (b1 most significant): row b1b6, column b2..b5; the
// output nibble goes through P and is stored rotated like the halves.
constexpr SpTable MakeSpTable() {
  SpTable table{};
  for (size_t box = 0; box < 8; ++box) {
    for (size_t input = 0; input < 64; ++input) {
      const size_t row = ((input >> 4) & 2) | (input & 1);
      const size_t col = (input >> 1) & 0xF;
      const uint64_t nibble = uint64_t{kSBox[box][row][col]} << (28 - 4 * box);
      uint32_t permuted = 0;
      for (int bit = 1; bit <= 32; ++bit) {
        if (nibble & Bit(kP[bit - 1], 32)) permuted |= static_cast<uint32_t>(Bit(bit, 32));
      }
      table[box][input] = std::rotl(permuted, 1);
    }
  }
  return table;
}
constexpr SpTable kSp = MakeSpTable();

// PC-1 by key nibble: entry [n][v] is what nibble n (key bits 4n+1..4n+4) with value v adds
// to C:D, 56 bits with C in the upper 28.
using Pc1Table = std::array<std::array<uint64_t, 16>, 16>;

constexpr Pc1Table MakePc1Table() {
  Pc1Table table{};
  for (size_t nibble = 0; nibble < 16; ++nibble) {
    for (size_t value = 0; value < 16; ++value) {
      const uint64_t keyBits = uint64_t{value} << (60 - 4 * nibble);
      for (int bit = 1; bit <= 56; ++bit) {
        if (keyBits & Bit(kPc1[bit - 1], 64)) table[nibble][value] |= Bit(bit, 56);
      }
    }
  }
  return table;
}
constexpr Pc1Table kPc1ByNibble = MakePc1Table();

// PC-2 by 7-bit chunk of C:D (chunks 0-3 from C, 4-7 from D, most significant first). The
// round key comes out as two words, the upper one for S1 S3 S5 S7 and the lower one for
// S2 S4 S6 S8, one byte per S-box with its six key bits in the low bits, matching the fields
// that the round function cuts from the half.
using Pc2Table = std::array<std::array<uint64_t, 128>, 8>;

constexpr Pc2Table MakePc2Table() {
  Pc2Table table{};
  for (size_t chunk = 0; chunk < 8; ++chunk) {
    for (size_t value = 0; value < 128; ++value) {
      const uint64_t cdBits = uint64_t{value} << (49 - 7 * chunk);
      for (int bit = 1; bit <= 48; ++bit) {
        if ((cdBits & Bit(kPc2[bit - 1], 56)) == 0) continue;
        const int box = (bit - 1) / 6;
        const int word = (box % 2 == 0) ? 32 : 0;
        const int shift = 24 - 8 * (box / 2);
        table[chunk][value] |= uint64_t{1} << (word + shift + 5 - (bit - 1) % 6);
      }
    }
  }
  return table;
}
constexpr Pc2Table kPc2ByChunk = MakePc2Table();

// ---- Permutations. ----------------------------------------------------------------------------

// Exchanges the bits of `a` at `mask << shift` with the bits of `b` at `mask`.
constexpr void SwapBits(uint32_t& a, uint32_t& b, int shift, uint32_t mask) {
  const uint32_t t = ((a >> shift) ^ b) & mask;
  b ^= t;
  a ^= t << shift;
}

// IP, leaving both halves rotated left by one bit.
constexpr void InitialPermutation(uint32_t& l, uint32_t& r) {
  SwapBits(l, r, 4, 0x0F0F0F0F);
  SwapBits(l, r, 16, 0x0000FFFF);
  SwapBits(r, l, 2, 0x33333333);
  SwapBits(r, l, 8, 0x00FF00FF);
  r = std::rotl(r, 1);
  const uint32_t t = (l ^ r) & 0xAAAAAAAA;
  l ^= t;
  r ^= t;
  l = std::rotl(l, 1);
}

// The exact inverse: the same steps in reverse order.
constexpr void FinalPermutation(uint32_t& l, uint32_t& r) {
  l = std::rotr(l, 1);
  const uint32_t t = (l ^ r) & 0xAAAAAAAA;
  l ^= t;
  r ^= t;
  r = std::rotr(r, 1);
  SwapBits(r, l, 8, 0x00FF00FF);
  SwapBits(r, l, 2, 0x33333333);
  SwapBits(l, r, 16, 0x0000FFFF);
  SwapBits(l, r, 4, 0x0F0F0F0F);
}

// Both permutations are linear, so checking every single input bit checks them completely.
constexpr bool PermutationsMatchStandard() {
  for (int in = 1; in <= 64; ++in) {
    int out = 1;
    while (kIp[out - 1] != in) ++out;
    uint32_t l = static_cast<uint32_t>(Bit(in, 64) >> 32);
    uint32_t r = static_cast<uint32_t>(Bit(in, 64));
    InitialPermutation(l, r);
    if (l != std::rotl(static_cast<uint32_t>(Bit(out, 64) >> 32), 1) ||
        r != std::rotl(static_cast<uint32_t>(Bit(out, 64)), 1)) {
      return false;
    }
    FinalPermutation(l, r);
    if (l != static_cast<uint32_t>(Bit(in, 64) >> 32) || r != static_cast<uint32_t>(Bit(in, 64))) {
      return false;
    }
  }
  return true;
}
static_assert(PermutationsMatchStandard(), "IP or FP does not match the standard");

// ---- Key schedule and block function. ---------------------------------------------------------

constexpr size_t kWordsPerKey = 32;  // 16 rounds, two words each

// Round keys of one DES stage, in the order the stage uses them, for up to three stages.
struct Schedule {
  std::array<uint32_t, 3 * kWordsPerKey> words;  // every word a stage uses is written first
  size_t stages = 0;
};

constexpr uint32_t Rotate28(uint32_t x, int n) {
  return ((x << n) | (x >> (28 - n))) & 0x0FFFFFFF;
}

// Writes the 16 round keys of an 8-byte key at `stage`, last round first when `reverse`.
void ExpandKey(const uint8_t* key, bool reverse, size_t stage, Schedule& schedule) {
  uint64_t cd = 0;
  for (size_t i = 0; i < 8; ++i) {
    const unsigned byte = key[i];
    cd |= kPc1ByNibble[2 * i][byte >> 4] | kPc1ByNibble[2 * i + 1][byte & 0xF];
  }
  uint32_t c = static_cast<uint32_t>(cd >> 28);
  uint32_t d = static_cast<uint32_t>(cd) & 0x0FFFFFFF;
  for (size_t round = 0; round < 16; ++round) {
    c = Rotate28(c, kShifts[round]);
    d = Rotate28(d, kShifts[round]);
    const uint64_t k = kPc2ByChunk[0][c >> 21] | kPc2ByChunk[1][(c >> 14) & 0x7F] |
                       kPc2ByChunk[2][(c >> 7) & 0x7F] | kPc2ByChunk[3][c & 0x7F] |
                       kPc2ByChunk[4][d >> 21] | kPc2ByChunk[5][(d >> 14) & 0x7F] |
                       kPc2ByChunk[6][(d >> 7) & 0x7F] | kPc2ByChunk[7][d & 0x7F];
    const size_t at = stage * kWordsPerKey + 2 * (reverse ? 15 - round : round);
    schedule.words[at] = static_cast<uint32_t>(k >> 32);
    schedule.words[at + 1] = static_cast<uint32_t>(k);
  }
}

// DES under key[0..7], or E_K1 D_K2 E_K1 (decrypting: D_K1 E_K2 D_K1) under key[0..15].
Schedule MakeSchedule(const uint8_t* key, bool triple, bool decrypt) {
  Schedule schedule;
  ExpandKey(key, decrypt, 0, schedule);
  schedule.stages = 1;
  if (triple) {
    ExpandKey(key + 8, !decrypt, 1, schedule);
    // The third stage runs K1 in the first stage's direction: copy rather than expand again.
    std::copy_n(schedule.words.begin(), kWordsPerKey, schedule.words.begin() + 2 * kWordsPerKey);
    schedule.stages = 3;
  }
  return schedule;
}

struct Block {
  uint32_t l = 0;
  uint32_t r = 0;
};

Block operator^(Block a, Block b) {
  return {a.l ^ b.l, a.r ^ b.r};
}

uint32_t Load32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void Store32(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

Block Load(const uint8_t* p) {
  return {Load32(p), Load32(p + 4)};
}

void Store(Block b, uint8_t* p) {
  Store32(b.l, p);
  Store32(b.r, p + 4);
}

// f(R, K) on a rotated half.
uint32_t Feistel(uint32_t r, const uint32_t* k) {
  const uint32_t odd = std::rotr(r, 4) ^ k[0];
  const uint32_t even = r ^ k[1];
  return kSp[0][(odd >> 24) & 0x3F] | kSp[2][(odd >> 16) & 0x3F] | kSp[4][(odd >> 8) & 0x3F] |
         kSp[6][odd & 0x3F] | kSp[1][(even >> 24) & 0x3F] | kSp[3][(even >> 16) & 0x3F] |
         kSp[5][(even >> 8) & 0x3F] | kSp[7][even & 0x3F];
}

// Between two Triple DES stages FP and IP cancel; only the swap of the halves remains.
Block Crypt(const uint32_t* k, size_t stages, Block block) {
  uint32_t l = block.l;
  uint32_t r = block.r;
  InitialPermutation(l, r);
  for (size_t stage = 0; stage < stages; ++stage) {
    for (int round = 0; round < 16; round += 2, k += 4) {
      l ^= Feistel(r, k);
      r ^= Feistel(l, k + 2);
    }
    const uint32_t t = l;
    l = r;
    r = t;
  }
  FinalPermutation(l, r);
  return {l, r};
}

Block Crypt(const Schedule& schedule, Block block) {
  return Crypt(schedule.words.data(), schedule.stages, block);
}

// Three-key Triple DES E_K3 D_K2 E_K1 (decrypting: D_K1 E_K2 D_K3) under key[0..23].
Schedule MakeThreeKeySchedule(const uint8_t* key, bool decrypt) {
  Schedule schedule;
  ExpandKey(key + (decrypt ? 16 : 0), decrypt, 0, schedule);
  ExpandKey(key + 8, !decrypt, 1, schedule);
  ExpandKey(key + (decrypt ? 0 : 16), decrypt, 2, schedule);
  schedule.stages = 3;
  return schedule;
}

// ---- Modes. -----------------------------------------------------------------------------------

bool Chained(uint8_t flags) {
  return (flags & RDR_DES_ECB) == 0;
}

Block InitialValue(uint8_t flags, const uint8_t* buffer) {
  return (Chained(flags) && (flags & RDR_DES_IV) != 0) ? Load(buffer) : Block{};
}

size_t WholeBlocks(size_t length) {
  return length / 8;
}

}  // namespace

void DesCbcEncrypt(uint8_t flags, const uint8_t* key, const uint8_t* in, size_t length,
                   uint8_t* out) {
  if ((flags & RDR_DES_REVERSE) != 0) {
    DesCbcDecrypt(static_cast<uint8_t>(flags & ~RDR_DES_REVERSE), key, in, length, out);
    return;
  }
  const size_t blocks = WholeBlocks(length);
  if (blocks == 0) return;
  const Schedule schedule = MakeSchedule(key, (flags & RDR_DES_TRIPLE) != 0, false);
  const bool chained = Chained(flags);
  Block previous = InitialValue(flags, out);
  for (size_t i = 0; i < blocks; ++i) {
    Block x = Load(in + 8 * i);
    if (chained) x = x ^ previous;
    previous = Crypt(schedule, x);
    Store(previous, out + 8 * i);
  }
}

void DesCbcDecrypt(uint8_t flags, const uint8_t* key, const uint8_t* in, size_t length,
                   uint8_t* out) {
  const size_t blocks = WholeBlocks(length);
  if (blocks == 0) return;
  const Schedule schedule = MakeSchedule(key, (flags & RDR_DES_TRIPLE) != 0, true);
  const bool chained = Chained(flags);
  const Block iv = InitialValue(flags, out);
  // Last block first: each block's predecessor in `in` is still intact when in == out.
  for (size_t i = blocks; i-- > 0;) {
    Block x = Crypt(schedule, Load(in + 8 * i));
    if (chained) x = x ^ (i > 0 ? Load(in + 8 * (i - 1)) : iv);
    Store(x, out + 8 * i);
  }
}

void DesCbcMac(uint8_t flags, const uint8_t* key, const uint8_t* data, size_t length,
               uint8_t mac[8]) {
  const size_t blocks = WholeBlocks(length);
  if (blocks == 0) return;
  const Schedule schedule =
      MakeSchedule(key, (flags & RDR_DES_TRIPLE) != 0, (flags & RDR_DES_REVERSE) != 0);
  Block chain = InitialValue(flags, mac);
  for (size_t i = 0; i < blocks; ++i) chain = Crypt(schedule, chain ^ Load(data + 8 * i));
  Store(chain, mac);
}

bool MakeDesSchedule(const uint8_t* key, size_t keySize, DesSchedule* out) {
  if (keySize != 8 && keySize != 16 && keySize != 24) return false;
  const bool three = keySize == 24;
  const bool triple = keySize != 8;
  Schedule encrypt = three ? MakeThreeKeySchedule(key, false) : MakeSchedule(key, triple, false);
  Schedule decrypt = three ? MakeThreeKeySchedule(key, true) : MakeSchedule(key, triple, true);
  const size_t words = encrypt.stages * kWordsPerKey;
  std::copy_n(encrypt.words.begin(), words, out->encrypt);
  std::copy_n(decrypt.words.begin(), words, out->decrypt);
  out->stages = encrypt.stages;
  SecureWipe(encrypt.words.data(), sizeof encrypt.words);
  SecureWipe(decrypt.words.data(), sizeof decrypt.words);
  return true;
}

void DesEncryptBlock(const DesSchedule& schedule, const uint8_t in[8], uint8_t out[8]) {
  Store(Crypt(schedule.encrypt, schedule.stages, Load(in)), out);
}

void DesDecryptBlock(const DesSchedule& schedule, const uint8_t in[8], uint8_t out[8]) {
  Store(Crypt(schedule.decrypt, schedule.stages, Load(in)), out);
}

}  // namespace rdr
