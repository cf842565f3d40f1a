// CRC_A of ISO/IEC 14443-3, the checksum inside DESFire cryptograms.
#pragma once

#include <cstdint>
#include <span>

namespace rdrsim {

// Reflected CCITT polynomial, initial value 0x6363, no final XOR. It travels low byte first.
uint16_t DesfireCrc(std::span<const uint8_t> data);

}  // namespace rdrsim
