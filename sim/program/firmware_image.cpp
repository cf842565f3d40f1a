/*
 * Fills firmware chunks with a computable pattern, has PackFirmware turn them into one image, and
 * reports how writing it to disk went.
 */
#include "firmware_image.h"

#include <cstdio>
#include <fstream>

namespace rdrsim::program {

bool WriteFirmwareImage(const Options& options) {
  const Bytes header = {'R', 'D', 'R', '-', 'F', 'W', '1', 0};
  std::vector<Bytes> chunks(static_cast<size_t>(options.firmwareChunks), Bytes(kFirmwareChunkSize));
  for (size_t i = 0; i < chunks.size(); ++i) {
    for (size_t j = 0; j < kFirmwareChunkSize; ++j) {
      // The sum wraps at 256: in chunk 1, byte 0 is 31 and byte 225 is 0, since 31 + 225 = 256.
      chunks[i][j] = static_cast<uint8_t>(i * 31 + j);
    }
  }
  const Bytes image = PackFirmware(header, chunks, {}, options.firmwareKey.data());
  std::ofstream file(options.firmwareFile, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  // Closed before the check, so that an error in the last flush still shows in the stream's state.
  file.close();
  if (image.empty() || !file) {
    std::fprintf(stderr, "rdr-sim: could not write %s\n", options.firmwareFile.c_str());
    return false;
  }
  std::printf("%s: %zu bytes, %zu chunks\n", options.firmwareFile.c_str(), image.size(),
              chunks.size());
  return true;
}

}  // namespace rdrsim::program
