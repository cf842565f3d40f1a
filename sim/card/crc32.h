// The CRC32 inside EV1 cryptograms: the IEEE polynomial reflected (0xEDB88320), preset
// 0xFFFFFFFF and, unlike the IEEE checksum, no final inversion. It travels low byte first.
#pragma once

#include <cstdint>
#include <span>

namespace rdrsim {

uint32_t DesfireCrc32(std::span<const uint8_t> data, uint32_t crc = 0xFFFFFFFF);

}  // namespace rdrsim
