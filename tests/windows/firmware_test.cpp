// Firmware update through the DLL into the simulated bootloader. The runner makes the image
// with rdr-sim --make-firmware: RDR_TEST_FIRMWARE is its path, RDR_TEST_FIRMWARE_KEY its key
// (32 hex digits), RDR_TEST_FIRMWARE_CHUNKS its number of chunks.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "wine_test.h"

namespace rdrwin {
namespace {

class Firmware : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // A fatal assertion in this body ends SetUp, and GoogleTest then skips the test itself, so no
    // test runs with a key of the wrong length or without chunks.
    const std::string path = Setting("RDR_TEST_FIRMWARE");
    const std::string keyHex = Setting("RDR_TEST_FIRMWARE_KEY");
    chunks_ = std::atoi(Setting("RDR_TEST_FIRMWARE_CHUNKS").c_str());
    ASSERT_EQ(keyHex.size(), 32u) << "RDR_TEST_FIRMWARE_KEY";
    ASSERT_GT(chunks_, 0) << "RDR_TEST_FIRMWARE_CHUNKS";
    for (size_t i = 0; i < 16; ++i) {
      // Two digits make one byte: for a key starting "0A1B", i = 1 takes "1B" and stores 0x1B.
      key_[i] = static_cast<uint8_t>(std::strtoul(keyHex.substr(2 * i, 2).c_str(), nullptr, 16));
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << path;
    uint8_t block[4096];
    size_t got = 0;
    // A 10000-byte image arrives as 4096, 4096 and 1808 bytes; the next read returns 0 and ends
    // the loop.
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
      image_.insert(image_.end(), block, block + got);
    }
    std::fclose(file);
    OpenSingle();
  }
  int32_t Load(const uint8_t* key) {
    return dll.RDR_LoadFirmware(reader_, image_.data(), static_cast<int32_t>(image_.size()), key,
                                0);
  }

  std::vector<uint8_t> image_;
  uint8_t key_[16] = {};
  int chunks_ = 0;
};

TEST_F(Firmware, WholeImageIntoTheBootloaderAndARewind) {
  char text[100];
  EXPECT_STREQ(dll.RDR_GetReaderType(reader_, text), model_.c_str());
  ASSERT_EQ(Load(key_), chunks_);
  // The second pass sends the chunks again without another Load, so it succeeds only if
  // RDR_InitUpdateFirmware went back to the first chunk.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < chunks_; ++i) EXPECT_EQ(dll.RDR_UpdateFirmware(reader_), 0) << i;
    EXPECT_EQ(dll.RDR_UpdateFirmware(reader_), 1) << "image complete";
    dll.RDR_InitUpdateFirmware();
  }
}

TEST_F(Firmware, WrongKeyStopsEverySending) {
  uint8_t wrong[16];
  // XOR with a nonzero constant changes each byte, so this key differs from the real one whatever
  // that is.
  for (size_t i = 0; i < 16; ++i) wrong[i] = static_cast<uint8_t>(key_[i] ^ 0x5A);
  EXPECT_EQ(Load(wrong), -2);
  EXPECT_EQ(dll.RDR_UpdateFirmware(reader_), 1) << "nothing is sent after a failed check";
  ASSERT_EQ(Load(key_), chunks_) << "a good load makes it sendable again";
  EXPECT_EQ(dll.RDR_UpdateFirmware(reader_), 0);
}

}  // namespace
}  // namespace rdrwin
