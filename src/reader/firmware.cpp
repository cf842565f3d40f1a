/*
 * Deciphers a firmware image block by block and sends it to the reader's bootloader one chunk per
 * call. LoadFirmware checks the header and fills the shared firmwareState; each UpdateFirmware
 * call then continues from the position and rolling key the previous one left there. Because the
 * key depends on every block before it, position and key must move together, and going back means
 * starting over through InitUpdateFirmware.
 */
#include "reader/firmware.h"

#include <cstring>

#include "crypto/des.h"
#include "crypto/secure_wipe.h"
#include "platform/length.h"
#include "reader/send_receive.h"

namespace rdr {

// Starts with a null image, so UpdateFirmware reports completion if nothing was ever loaded.
FirmwareState firmwareState = {};

namespace {

constexpr char kHeaderCheck[] = RDR_FIRMWARE_CHECK;
static_assert(sizeof kHeaderCheck == 8, "the firmware header check value is 7 bytes");

constexpr size_t kBlocksPerChunk = kFirmwareChunkSize / 8;
constexpr int kChunkSendings = 6;
constexpr int32_t kChunkAnswerTimeoutMs = 1000;
constexpr char kBootloaderPrefix[] = "Bootloader";

// Only a first byte of 1 followed by a known letter gets its own code; an 'R' behind any other
// first byte still counts as another answer.
uint8_t ResultOf(const uint8_t* response) {
  if (response[0] != 1) return RDR_UPDATE_OTHER_ANSWER;
  switch (response[1]) {
    case 'R':
      return RDR_UPDATE_ACCEPTED;
    case 'W':
      return RDR_UPDATE_ANSWER_W;
    case 'E':
      return RDR_UPDATE_ANSWER_E;
    case 'F':
      return RDR_UPDATE_ANSWER_F;
    case 'X':
      return RDR_UPDATE_ANSWER_X;
    default:
      return RDR_UPDATE_OTHER_ANSWER;
  }
}

}  // namespace

// With K1 and K2 as the key halves, the next K1 is K1 ^ K2 and the next K2 is the deciphered block
// ^ the old K2. For key bytes 0x12 and 0x34 and output 0x56 they become 0x26 and 0x62.
void RollingDecipher(uint8_t rollingKey[16], const uint8_t in[8], uint8_t out[8]) {
  DesCbcDecrypt(RDR_DES_TRIPLE | RDR_DES_ECB, rollingKey, in, 8, out);
  for (size_t k = 0; k < 8; ++k) {
    // Saved first because both new halves need the old K2 byte.
    const uint8_t t = rollingKey[8 + k];
    rollingKey[k] ^= t;
    rollingKey[8 + k] = out[k] ^ t;
  }
}

int32_t LoadFirmware(const CReaderClass* reader, const uint8_t* image, size_t size,
                     const uint8_t* key, uint8_t options) {
  if (reader == nullptr) return RDR_FIRMWARE_NO_READER;
  if (image == nullptr || key == nullptr || size < 16) return 0;
  FirmwareState& s = firmwareState;
  std::memcpy(s.loadKey, key, sizeof s.loadKey);
  std::memcpy(s.rollingKey, key, sizeof s.rollingKey);
  uint8_t header[8];
  // The header is deciphered with the load key and does not roll it, so the first chunk starts
  // from the unchanged key.
  DesCbcDecrypt(RDR_DES_TRIPLE | RDR_DES_ECB, s.loadKey, image, 8, header);
  const bool good = std::memcmp(header, kHeaderCheck, 7) == 0;
  SecureWipe(header, sizeof header);
  if (!good) {
    // Nothing may be deciphered with a key whose header check failed, not even the image
    // of an earlier load: the state is left with nothing to send until the next good load.
    UnloadFirmware();
    return RDR_FIRMWARE_BAD_KEY;
  }
  s.image = image;
  s.imageSize = size;
  s.options = options;
  s.position = kFirmwareHeaderSize;
  s.firstChunk = 1;
  // An image of 528 bytes gives 520 / 256 = 2 chunks; the last 8 bytes are not counted.
  return Int32From((size - kFirmwareHeaderSize) / kFirmwareChunkSize);
}

void UnloadFirmware() {
  FirmwareState& s = firmwareState;
  SecureWipe(s.loadKey, sizeof s.loadKey);
  SecureWipe(s.rollingKey, sizeof s.rollingKey);
  s.image = nullptr;
  s.imageSize = 0;
  s.position = kFirmwareHeaderSize;
  s.firstChunk = 1;
}

// Image and options stay as loaded, so the same update can run again from its first chunk.
void InitUpdateFirmware() {
  FirmwareState& s = firmwareState;
  std::memcpy(s.rollingKey, s.loadKey, sizeof s.rollingKey);
  s.position = kFirmwareHeaderSize;
  s.firstChunk = 1;
}

uint8_t UpdateFirmware(CReaderClass* reader) {
  if (reader == nullptr) return RDR_UPDATE_NO_READER;
  FirmwareState& s = firmwareState;
  uint8_t response[kLineMax + 1] = {};
  // The version query goes out only before the first chunk. An answer must begin with the prefix,
  // while silence is let through. A refusal leaves position and key alone, so the call can simply
  // be repeated.
  if (s.firstChunk == 1) {
    const uint8_t none[2] = {0, 0};
    SendGetConventional(reader, "v", none, response, nullptr);
    // Only what the answer holds is compared: a short answer is no bootloader's.
    constexpr size_t kPrefix = sizeof kBootloaderPrefix - 1;
    if (response[0] != 0 &&
        (strnlen(reinterpret_cast<const char*>(response) + 1, kPrefix) < kPrefix ||
         std::strncmp(reinterpret_cast<const char*>(response) + 1, kBootloaderPrefix, kPrefix) !=
             0)) {
      return RDR_UPDATE_NOT_BOOTLOADER;
    }
  }

  // 249, then the first 249 deciphered bytes of the chunk.
  uint8_t message[1 + kFirmwareChunkSize] = {};
  WipeOnExit wipeMessage(message, sizeof message);
  for (size_t i = 0; i < kBlocksPerChunk; ++i) {
    // Also ends a partial chunk: with 528 bytes, the third call deciphers the block at 520, finds
    // nothing at 528 and returns without sending.
    if (s.image == nullptr || s.position + 8 > s.imageSize) {
      // Complete: nothing is left to decipher. The load key stays for a rewind until the
      // next load or the close of the reader or its channel.
      SecureWipe(s.rollingKey, sizeof s.rollingKey);
      return RDR_UPDATE_COMPLETE;
    }
    uint8_t block[8];
    RollingDecipher(s.rollingKey, s.image + s.position, block);
    std::memcpy(message + 1 + 8 * i, block, 8);
    SecureWipe(block, sizeof block);
    // Position and key advance before anything is sent, so after a failed or unanswered chunk the
    // next call takes the following one.
    s.position += 8;
  }
  message[0] = kFirmwareSentBytes;
  if (s.firstChunk == 1) {
    // Replaces the first deciphered byte of the image.
    message[1] = (s.options & RDR_FIRMWARE_FIRST_CHUNK_7) != 0 ? 7 : 6;
    s.firstChunk = 0;
  }

  // The same message is repeated only while the reader stays silent, six sendings at most; any
  // answer, even an error letter, ends the loop.
  for (int sending = 0; sending < kChunkSendings; ++sending) {
    const int32_t timeout = kChunkAnswerTimeoutMs;
    SendGetConventional(reader, "", message, response, &timeout);
    if (response[0] != 0) return ResultOf(response);
  }
  return RDR_UPDATE_NO_ANSWER;
}

}  // namespace rdr
