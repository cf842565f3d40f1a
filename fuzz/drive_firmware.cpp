// RDR_LoadFirmware with any image, key, size and options, then RDR_UpdateFirmware chunk by
// chunk against any bootloader answers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "drivers.h"
#include "harness.h"
#include "rdr/rdr.h"
#include "reader/firmware.h"

namespace rdr::fuzz {

namespace {
constexpr int kMaxUpdates = 64;
constexpr uint8_t kUpdateR = 0;
constexpr uint8_t kUpdateSilent = 5;
}  // namespace

void DriveFirmware(const Bytes& bytes) {
  HostPart host(bytes);
  const uint8_t setup = host.Byte();
  const uint8_t options = host.Byte();
  const int32_t sizeWish = host.Int();
  const Bytes key = host.Take(16);
  const Bytes image = host.Rest();
  firmwareState = FirmwareState{};

  // The host's image buffer, exactly as long as it says; a smaller size is within it, a
  // negative one is the host's mistake the library must refuse.
  const size_t imageSize = image.size();
  auto buffer = std::make_unique<uint8_t[]>(imageSize > 0 ? imageSize : 1);
  if (imageSize > 0) std::memcpy(buffer.get(), image.data(), imageSize);
  int32_t size = static_cast<int32_t>(imageSize);
  if ((setup & 2) != 0 && (sizeWish < 0 || sizeWish <= size)) size = sizeWish;
  uint8_t keyBuffer[16] = {};
  if (!key.empty()) std::memcpy(keyBuffer, key.data(), key.size());

  CCommSerial* comm = OpenChannel(RDR_PROTOCOL_BINARY, 0, 300);
  const ReaderModel model = (setup & 1) == 0 ? ReaderModel::kBootloader01 : ModelFrom(setup >> 2);
  CReaderClass* reader = MakeReader(model, comm, 1);
  const RDR_READER handle = reinterpret_cast<RDR_READER>(reader);
  const int32_t chunks = RDR_LoadFirmware(handle, buffer.get(), size, keyBuffer, options);
  if (chunks > 0 &&
      static_cast<int64_t>(chunks) * int64_t{kFirmwareChunkSize} + int64_t{kFirmwareHeaderSize} >
          size) {
    std::fprintf(stderr, "RDR_LoadFirmware: %d chunks in %d bytes\n", chunks, size);
    std::abort();
  }
  if ((setup & 4) != 0) RDR_InitUpdateFirmware();
  for (int i = 0; i < kMaxUpdates; ++i) {
    const uint8_t result = RDR_UpdateFirmware(handle);
    if (result != kUpdateR && result != kUpdateSilent) break;
    if (Line().answers.empty() && Line().Pending() == 0 && result == kUpdateSilent) break;
  }
  delete reader;
  CloseChannel(comm);
}

}  // namespace rdr::fuzz
