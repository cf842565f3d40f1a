// Firmware update: an enciphered image written chunk by chunk into the simulated
// bootloader, which checks every chunk against the plaintext it expects.
#include <string>

#include "memory_scan.h"
#include "sim_fixture.h"

namespace rdrtest {
namespace {

using rdrsim::Bytes;
using rdrsim::Protocol;

constexpr uint8_t kKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                              0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Byte i of chunk c is (c * 31 + i * 7) mod 256, so the chunks differ from one another: they begin
// with 0, 31 and 62, and a chunk sent twice or out of order shows up in a comparison.
std::vector<Bytes> Chunks(int count) {
  std::vector<Bytes> chunks;
  for (int c = 0; c < count; ++c) {
    Bytes chunk(256);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(c * 31 + i * 7);
    chunks.push_back(chunk);
  }
  return chunks;
}

// Seven characters and one byte make 8, a single DES block, so the first chunk starts at offset 8
// of the packed image.
Bytes Header() {
  const std::string check = "RDR-FW1";
  Bytes header(check.begin(), check.end());
  header.push_back(0x01);
  return header;
}

// Tests call Open first, then Load, then RDR_UpdateFirmware once per chunk.
class Firmware : public SimTest {
 protected:
  // The version text decides whether updates go ahead: with the default one chunks are sent, with
  // another name they are refused.
  void Open(const std::string& version = "Bootloader 1.00") {
    rdrsim::ReaderSettings settings = Reader(Protocol::kBinary, 115200);
    settings.version = version;
    StartReader(settings);
    comm_ = OpenFixed(115200, 1);
    ASSERT_NE(comm_, nullptr);
    reader_ = RDR_OpenReader(comm_, 1, RDR_TYPE_NONE);
    ASSERT_NE(reader_, nullptr);
  }
  void TearDown() override {
    // A test that closes the reader itself must set reader_ to null, or it would be closed twice
    // here.
    if (reader_ != nullptr) RDR_CloseReader(reader_);
    SimTest::TearDown();
  }
  int32_t Load(const Bytes& image, uint8_t options = 0, const uint8_t* key = kKey) {
    // Callers often pass a temporary. The copy in image_ keeps the bytes alive through the update
    // calls that follow, until the next Load replaces them.
    image_ = image;
    return RDR_LoadFirmware(reader_, image_.data(), static_cast<int32_t>(image_.size()), key,
                            options);
  }

  RDR_READER reader_ = nullptr;
  Bytes image_;
};

// The image is 8 + 3 * 256 + 40 = 816 bytes. Load counts whole chunks only, hence 3, and the 40
// bytes left over never reach the reader.
TEST_F(Firmware, WholeImageWithOptions0And1AndARewind) {
  Open();
  const std::vector<Bytes> chunks = Chunks(3);
  for (uint8_t options : {0, 1}) {
    sim_->ExpectFirmware(rdrsim::FirmwareChunksAsSent(chunks, options));
    ASSERT_EQ(Load(rdrsim::PackFirmware(Header(), chunks, Bytes(40, 0x5A), kKey), options), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RDR_UpdateFirmware(reader_), RDR_UPDATE_ACCEPTED) << i;
    EXPECT_EQ(RDR_UpdateFirmware(reader_), RDR_UPDATE_COMPLETE) << "the remainder is never sent";
    EXPECT_EQ(RDR_UpdateFirmware(reader_), RDR_UPDATE_COMPLETE);
    const rdrsim::FirmwareRecord record = sim_->Firmware();
    EXPECT_EQ(record.accepted, 3u);
    ASSERT_EQ(record.chunks.size(), 3u);
    // Chunk 0 begins with 0 in the plaintext, yet arrives with 6 or 7 there, depending on the
    // options. Chunk 1 keeps its 31.
    EXPECT_EQ(record.chunks[0][0], options == 1 ? 7 : 6);
    EXPECT_EQ(record.chunks[1][0], chunks[1][0]) << "later chunks keep their first byte";
  }
  // The same image from the start again.
  sim_->ClearReceived();
  RDR_InitUpdateFirmware();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RDR_UpdateFirmware(reader_), RDR_UPDATE_ACCEPTED) << i;
  // The rewind needs no new Load and keeps the options of the last one, which the loop left at 1.
  EXPECT_EQ(sim_->Firmware().chunks, rdrsim::FirmwareChunksAsSent(chunks, 1));
}

// The load key leaves the library's memory after a failed header check and when the reader
// closes; the rolling key once the image is complete.
TEST_F(Firmware, KeysAreWipedWhenNoLongerNeeded) {
  Open();
  const Bytes image = rdrsim::PackFirmware(Header(), Chunks(1), {}, kKey);
  const uint8_t wrongKey[16] = {0x5A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  ASSERT_EQ(Load(image, 0, wrongKey), -2);
  EXPECT_FALSE(InLibraryMemory(wrongKey, sizeof wrongKey)) << "after a failed header check";

  ASSERT_EQ(Load(image), 1);
  // Without this positive check, the later EXPECT_FALSE would also pass if the scan could find
  // nothing at all.
  ASSERT_TRUE(InLibraryMemory(kKey, sizeof kKey)) << "the scan finds the loaded key";
  EXPECT_EQ(RDR_UpdateFirmware(reader_), 0);
  EXPECT_EQ(RDR_UpdateFirmware(reader_), 1);
  RDR_CloseReader(reader_);
  reader_ = nullptr;
  EXPECT_FALSE(InLibraryMemory(kKey, sizeof kKey)) << "after the reader closed";
  reader_ = RDR_OpenReader(comm_, 1, RDR_TYPE_NONE);
  ASSERT_NE(reader_, nullptr);
  // Empties the record of the chunk sent earlier, so that the check for no chunks covers only the
  // call below.
  sim_->ClearReceived();
  RDR_InitUpdateFirmware();
  EXPECT_EQ(RDR_UpdateFirmware(reader_), 1) << "nothing is sent without a load";
  EXPECT_TRUE(sim_->Firmware().chunks.empty());
}

TEST_F(Firmware, LoadResults) {
  Open();
  const Bytes image = rdrsim::PackFirmware(Header(), Chunks(1), {}, kKey);
  // 264 is the 8-byte header plus one chunk of 256.
  EXPECT_EQ(RDR_LoadFirmware(nullptr, image.data(), 264, kKey, 0), -1);
  EXPECT_EQ(RDR_UpdateFirmware(nullptr), RDR_UPDATE_NO_READER);
  EXPECT_EQ(Load(Bytes(image.begin(), image.begin() + 15)), 0) << "too short";
  // Called directly, because Load takes the size from a vector and could not pass a negative one.
  EXPECT_EQ(RDR_LoadFirmware(reader_, image.data(), -264, kKey, 0), 0) << "a negative size";
  const uint8_t wrongKey[16] = {1};
  EXPECT_EQ(Load(image, 0, wrongKey), -2);
  sim_->ClearReceived();
  // The image does hold a chunk, so this shows that a failed header check leaves nothing to send.
  EXPECT_EQ(RDR_UpdateFirmware(reader_), RDR_UPDATE_COMPLETE)
      << "nothing is sent after a failed check";
  EXPECT_TRUE(sim_->Firmware().chunks.empty());
  // A header and one block: loaded, but without a whole chunk.
  const Bytes small = rdrsim::PackFirmware(Header(), {}, Bytes(8, 0x11), kKey);
  ASSERT_EQ(small.size(), 16u);
  // 16 bytes pass the length check that 15 fail, but the 8 after the header are no whole chunk, so
  // the count is still 0.
  EXPECT_EQ(Load(small), 0);
  EXPECT_EQ(RDR_UpdateFirmware(reader_), RDR_UPDATE_COMPLETE);
}

TEST_F(Firmware, BootloaderAnswers) {
  Open();
  struct Case {
    std::optional<Bytes> answer;
    uint8_t result;
  } cases[] = {
      {Bytes{'W'}, 255}, {Bytes{'E'}, 2}, {Bytes{'F'}, 3},
      {Bytes{'X'}, 4},   {Bytes{'Q'}, 8}, {Bytes{'R', 'R'}, 8},
  };
  const std::vector<Bytes> chunks = Chunks(1);
  for (const Case& c : cases) {
    // A fresh load for each row puts the image back at its first chunk, whatever the previous
    // answer left behind.
    ASSERT_EQ(Load(rdrsim::PackFirmware(Header(), chunks, {}, kKey)), 1);
    sim_->ScriptChunkAnswer(c.answer);
    EXPECT_EQ(RDR_UpdateFirmware(reader_), c.result);
  }
}

TEST_F(Firmware, FiveSilentSendingsThenAccepted) {
  Open();
  const std::vector<Bytes> chunks = Chunks(1);
  sim_->ExpectFirmware(rdrsim::FirmwareChunksAsSent(chunks, 0));
  ASSERT_EQ(Load(rdrsim::PackFirmware(Header(), chunks, {}, kKey)), 1);
  // No value means silence. The five silences use up five sendings within one update call, and the
  // sixth gets the simulator's own answer, so six copies are recorded.
  sim_->ScriptChunkAnswer(std::nullopt, 5);
  EXPECT_EQ(RDR_UpdateFirmware(reader_), RDR_UPDATE_ACCEPTED);
  EXPECT_EQ(sim_->Firmware().chunks.size(), 6u);
}

TEST_F(Firmware, SixSilentSendingsGiveUp) {
  Open();
  ASSERT_EQ(Load(rdrsim::PackFirmware(Header(), Chunks(1), {}, kKey)), 1);
  // One silence more than in the test above: the sixth sending is the last, so the call gives up.
  sim_->ScriptChunkAnswer(std::nullopt, 6);
  EXPECT_EQ(RDR_UpdateFirmware(reader_), RDR_UPDATE_NO_ANSWER);
}

TEST_F(Firmware, ReaderOutsideItsBootloaderGetsNoChunk) {
  Open("Polyband 1.07");
  // Loading succeeds even outside the bootloader; the version is checked by each update call.
  ASSERT_EQ(Load(rdrsim::PackFirmware(Header(), Chunks(2), {}, kKey)), 2);
  // Drops the commands sent so far, so that the list compared at the end holds those of the two
  // updates alone.
  sim_->ClearReceived();
  EXPECT_EQ(RDR_UpdateFirmware(reader_), RDR_UPDATE_NOT_BOOTLOADER);
  EXPECT_EQ(RDR_UpdateFirmware(reader_), RDR_UPDATE_NOT_BOOTLOADER)
      << "the check repeats; nothing moves on";
  EXPECT_EQ(sim_->Commands(), (std::vector<Bytes>{{'v'}, {'v'}})) << "a version query each";
}

}  // namespace
}  // namespace rdrtest
