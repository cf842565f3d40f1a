#include "crypto/crc_a.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace rdr {
namespace {

constexpr uint16_t kPolynomial = 0x8408;
constexpr uint16_t kInitial = 0x6363;

// The CRC register after shifting one byte through it from zero, for every byte value.
constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    unsigned crc = value;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
    table[value] = static_cast<uint16_t>(crc);
  }
  return table;
}
constexpr std::array<uint16_t, 256> kTable = MakeTable();

}  // namespace

uint16_t ComputeCrcA(const uint8_t* data, size_t count) {
  uint16_t crc = kInitial;
  for (size_t i = 0; i < count; ++i) {
    crc = static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF]);
  }
  return crc;
}

}  // namespace rdr
