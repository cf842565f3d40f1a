// CRC_A of ISO/IEC 14443-3, the checksum of DESFire key data, file settings and cryptograms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr {

// CRC_A of data[0, count): reflected polynomial 0x8408, initial value 0x6363, no final XOR.
// It travels low byte first. A count of 0 reads nothing and gives 0x6363.
uint16_t ComputeCrcA(const uint8_t* data, size_t count);

}  // namespace rdr
