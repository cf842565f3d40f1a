// Writing an enciphered firmware image into a reader that runs its bootloader.
//
// Image:  header block (8, enciphered; deciphers to the 7-byte check value and one byte)
//         chunks of 256 bytes (32 enciphered blocks), of which 249 bytes are sent
//         a remainder shorter than a chunk, never sent
#pragma once

#include <cstddef>
#include <cstdint>

#include "rdr/rdr.h"
#include "reader/reader_class.h"

namespace rdr {

inline constexpr size_t kFirmwareChunkSize = 256;
inline constexpr uint8_t kFirmwareSentBytes = 249;  // the chunk message's count byte
inline constexpr size_t kFirmwareHeaderSize = 8;

// The process-wide update state: one firmware update at a time.
struct FirmwareState {
  const uint8_t* image;  // the host's buffer, kept alive by the host until the last update
  size_t imageSize;
  uint8_t options;  // bit 0: the first chunk's leading byte is 7 (else 6)
  uint8_t loadKey[16];
  uint8_t rollingKey[16];  // K1 | K2 for the next block
  size_t position;         // the next block to decipher
  uint8_t firstChunk;
};

extern FirmwareState firmwareState;

// Deciphers one block with the rolling key and rolls the key on.
void RollingDecipher(uint8_t rollingKey[16], const uint8_t in[8], uint8_t out[8]);

// -1 null reader, 0 too short (nothing changes) or no whole chunk, -2 bad header, else the
// number of chunks.
int32_t LoadFirmware(const CReaderClass* reader, const uint8_t* image, size_t size,
                     const uint8_t* key, uint8_t options);
void InitUpdateFirmware();
// Ends a loaded update: the keys are wiped and nothing is left to send until the next load.
void UnloadFirmware();
// One chunk: 0 "R", 1 complete, 2 "E", 3 "F", 4 "X", 5 silent, 6 not a bootloader,
// 7 null reader, 8 any other answer, 255 "W". Once the image is complete (1) the rolling key
// is wiped; InitUpdateFirmware builds it again from the load key.
uint8_t UpdateFirmware(CReaderClass* reader);

}  // namespace rdr
