// The firmware step: an enciphered image written chunk by chunk into a second simulated reader
// that plays the bootloader and checks every chunk against the plaintext it expects.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/update_result_text.h"
#include "demo_card.h"
#include "demo_output.h"
#include "demo_steps.h"

namespace rdrtool::demo {

namespace {

constexpr int kChunks = 16;
constexpr uint32_t kBootloaderBaud = 115200;
constexpr int32_t kBootloaderTimeoutMs = 300;
const char kCheckValue[] = "RDR-FW1";  // the header's check value, then a zero byte

// Fills each chunk with a pattern of its own, cut to a byte: chunk 0 starts 00 07, chunk 1 starts
// 1F 26. As 31 is odd, the sixteen first bytes all differ, so a chunk in the wrong place does not
// match what is expected.
std::vector<rdrsim::Bytes> Chunks() {
  std::vector<rdrsim::Bytes> chunks(kChunks, rdrsim::Bytes(rdrsim::kFirmwareChunkSize));
  for (size_t c = 0; c < chunks.size(); ++c) {
    for (size_t i = 0; i < chunks[c].size(); ++i)
      chunks[c][i] = static_cast<uint8_t>(c * 31 + i * 7);
  }
  return chunks;
}

}  // namespace

// Leaves the session alone and works with a simulator, channel and reader of its own. The order
// matters: pack the image, tell the simulator what to expect, open, load, then send chunk by
// chunk.
bool UpdateFirmware(Session& /*session*/) {
  Section(8, "Firmware update");
  Say("A second simulated reader plays \"Bootloader 1.00\". The image is");
  Say("enciphered under a key made for this run; the bootloader checks");
  Say("every chunk it receives.");
  rdrsim::ReaderSettings settings;
  settings.version = "Bootloader 1.00";
  settings.baud = kBootloaderBaud;
  settings.wireTime = true;
  rdrsim::Simulator bootloader(settings);
  if (!bootloader.Start()) {
    Row("bootloader", "could not be started");
    return false;
  }
  std::random_device random;
  uint8_t key[16];
  for (uint8_t& b : key) b = static_cast<uint8_t>(random());
  const std::vector<rdrsim::Bytes> chunks = Chunks();
  rdrsim::Bytes header(kCheckValue, kCheckValue + sizeof kCheckValue);  // with its zero
  // The library keeps the image's address after the load: it lives as long as the process.
  static rdrsim::Bytes image;
  image = rdrsim::PackFirmware(header, chunks, {}, key);
  // The bootloader needs the plaintext before the first chunk arrives, as it compares each one on
  // receipt.
  bootloader.ExpectFirmware(rdrsim::FirmwareChunksAsSent(chunks, 0));

  ReaderConfig config{static_cast<int32_t>(kBootloaderBaud), RDR_PROTOCOL_BINARY, 0, {0, 0}};
  RDR_COMM comm = RDR_OpenComm(bootloader.Port().c_str(), RDR_COMM_FIXED, &config);
  // A reader needs an open channel; if either open fails, `reader` is null and the steps below are
  // skipped.
  RDR_READER reader = comm != nullptr ? RDR_OpenReader(comm, 1, RDR_TYPE_NONE) : nullptr;
  bool ok = reader != nullptr;
  if (ok) {
    RDR_SetCommTimeout(comm, kBootloaderTimeoutMs);
    char type[100] = {};
    Row("reader", RDR_GetReaderType(reader, type));
    const int32_t loaded =
        RDR_LoadFirmware(reader, image.data(), static_cast<int32_t>(image.size()), key, 0);
    // The load returns the number of chunks, so anything but 16 counts as a refusal and is shown
    // as it came.
    ok = loaded == kChunks;
    Row("image checked", ok ? std::to_string(loaded) + " chunks of 256 bytes"
                            : "refused (" + std::to_string(loaded) + ")");
  } else {
    Row("reader", "not found");
  }
  uint8_t result = 0;
  if (ok) {
    RDR_InitUpdateFirmware();
    // Created right before the sending, because the bar's clock starts with it. The loop goes on
    // while chunks are accepted; any other result, completion as well as failure, ends it and is
    // told in words below.
    ProgressBar bar(kChunks);
    int sent = 0;
    while ((result = RDR_UpdateFirmware(reader)) == RDR_UPDATE_ACCEPTED) bar.Update(++sent);
    bar.Finish();
    Row("last answer", rdrtools::UpdateResultText(result));
    const size_t accepted = bootloader.Firmware().accepted;
    Row("chunks the bootloader accepted", std::to_string(accepted));
    // Both sides must agree: the library's last result and the simulator's own count of accepted
    // chunks.
    ok = result == 1 && accepted == static_cast<size_t>(kChunks);
  }
  // Also reached after a failed open, hence the null tests. The simulator is still running here,
  // since it is destroyed on return.
  if (reader != nullptr) RDR_CloseReader(reader);
  if (comm != nullptr) RDR_CloseComm(comm);
  return ok;
}

}  // namespace rdrtool::demo
