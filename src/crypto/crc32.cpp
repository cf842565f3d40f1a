#include "crypto/crc32.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace rdr {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;

// The CRC register after shifting one byte through it from zero, for every byte value.
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t value = 0; value < 256; ++value) {
    uint32_t crc = value;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
    table[value] = crc;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t ComputeCrc32(const uint8_t* data, size_t count, uint32_t crc) {
  for (size_t i = 0; i < count; ++i) crc = (crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF];
  return crc;
}

}  // namespace rdr
