// The bootloader: chunks of a packed image checked against the image, and scripted answers.
#include "firmware_unpack.h"
#include "host_exchange.h"
#include "sim_host.h"

namespace simtest {
namespace {

using rdrsim::Protocol;

// SetUp packs the image and HostChunks unpacks it with this one key; with two different keys the
// deciphered chunks would no longer match plain_.
constexpr uint8_t kKey[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                              0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};

// The fixture holds the same firmware twice: plain_ is what a test tells the simulator to expect,
// image_ is what the host side must unpack before it can send a chunk. Where no answer is
// scripted, an "R" for an expected image shows that both routes lead to the same bytes.
class Bootloader : public SimHost {
 protected:
  void SetUp() override {
    rdrsim::ReaderSettings settings = Reader(Protocol::kBinary);
    settings.version = "Bootloader 1.00";
    Start(settings);
    for (uint8_t i = 0; i < 3; ++i) {
      Bytes chunk(256);
      // Values wrap at 256 and the chunk number shifts the whole row: byte 2 is 14, 45 and 76 in
      // chunks 0, 1 and 2. No two chunks agree at any position, so one cannot pass for another.
      for (size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<uint8_t>(i * 31 + k * 7);
      plain_.push_back(chunk);
    }
    image_ =
        rdrsim::PackFirmware(Text(std::string("RDR-FW1", 7) + '\0'), plain_, Bytes(40, 1), kKey);
  }
  // The chunks a host deciphers from the image and sends.
  std::vector<Bytes> HostChunks(uint8_t options) const {
    return rdrsim::FirmwareChunksAsSent(ChunksOf(UnpackFirmware(image_, kKey)), options);
  }
  // A failed write gives an empty answer, which matches none of the expected letters.
  Bytes Send(const Bytes& chunk, uint8_t station = 0x01) {
    if (!host_->Write(HostFrame(station, chunk))) return {};
    return ReadAnswer(*host_, Protocol::kBinary);
  }

  std::vector<Bytes> plain_;
  Bytes image_;
};

TEST_F(Bootloader, AcceptsThePackedImageChunkByChunk) {
  for (uint8_t options : {0, 1}) {
    // The second round again counts three accepted chunks and finds just its own in the record, so
    // this call has to start both afresh.
    sim_->ExpectFirmware(rdrsim::FirmwareChunksAsSent(plain_, options));
    const std::vector<Bytes> chunks = HostChunks(options);
    ASSERT_EQ(chunks.size(), 3u);
    for (const Bytes& chunk : chunks) EXPECT_EQ(Send(chunk), Text("R")) << int(options);
    EXPECT_EQ(sim_->Firmware().accepted, 3u);
    EXPECT_EQ(sim_->Firmware().chunks, chunks);
    // The image is complete: anything but its first chunk is refused.
    EXPECT_EQ(Send(chunks[1]), Text("E"));
    EXPECT_EQ(sim_->Firmware().accepted, 0u);
    EXPECT_EQ(Send(chunks[0]), Text("R")) << "a new pass";
  }
}

TEST_F(Bootloader, RefusesAChunkOutOfPlace) {
  // The second argument replaces the "E" that refusals carry in the other tests.
  sim_->ExpectFirmware(rdrsim::FirmwareChunksAsSent(plain_, 0), 'X');
  const std::vector<Bytes> chunks = HostChunks(0);
  const std::vector<Bytes> other = HostChunks(1);
  EXPECT_EQ(Send(other[0]), Text("X")) << "the other leading byte";
  EXPECT_EQ(Send(chunks[0]), Text("R"));
  EXPECT_EQ(Send(chunks[2]), Text("X")) << "a chunk skipped";
  EXPECT_EQ(Send(chunks[1]), Text("X")) << "the bootloader starts over";
  EXPECT_EQ(Send(chunks[0]), Text("R"));
  Bytes broken = chunks[1];
  // The chunk comes in its right place, so a single changed bit is the only ground for refusing
  // it.
  broken[100] ^= 0x01;
  EXPECT_EQ(Send(broken), Text("X"));
  // Refused chunks are recorded too: two were accepted and four refused.
  EXPECT_EQ(sim_->Firmware().chunks.size(), 6u);
  sim_->ClearReceived();
  EXPECT_TRUE(sim_->Firmware().chunks.empty());
}

TEST_F(Bootloader, ScriptedAnswers) {
  struct Case {
    std::vector<std::optional<Bytes>> script;  // for the first sendings of chunk 0
    std::vector<std::optional<Bytes>> answers;
    size_t accepted;  // after the last sending
  } cases[] = {
      {{Text("W")}, {Text("W"), Text("R")}, 1},
      {{Text("E"), Text("F"), Text("X")}, {Text("E"), Text("F"), Text("X"), Text("R")}, 1},
      {{Text("RR")}, {Text("RR"), Text("R")}, 1},
      {{std::nullopt, std::nullopt}, {std::nullopt, std::nullopt, Text("R")}, 1},
  };
  const std::vector<Bytes> chunks = HostChunks(0);
  const Bytes& chunk = chunks[0];
  for (const Case& c : cases) {
    sim_->ExpectFirmware(rdrsim::FirmwareChunksAsSent(plain_, 0));
    // Scripted answers are used up one per sending; the sending after the last one meets the real
    // check, which is why each answers list ends in "R" and one chunk counts as accepted.
    for (const std::optional<Bytes>& answer : c.script) sim_->ScriptChunkAnswer(answer);
    for (const std::optional<Bytes>& answer : c.answers) {
      if (answer) {
        EXPECT_EQ(Send(chunk), *answer);
      } else {
        // Send also returns nothing when the write fails, so silence is checked with the write and
        // the read apart.
        ASSERT_TRUE(host_->Write(HostFrame(0x01, chunk)));
        EXPECT_TRUE(host_->ReadFor().empty()) << "silence";
      }
    }
    EXPECT_EQ(sim_->Firmware().accepted, c.accepted);
    EXPECT_EQ(sim_->Firmware().chunks.size(), c.answers.size());
  }
  // A scripted "R" takes whatever came as the chunk it expected.
  Bytes broken = chunk;
  broken[1] ^= 0x01;
  sim_->ExpectFirmware(rdrsim::FirmwareChunksAsSent(plain_, 0));
  sim_->ScriptChunkAnswer(Text("R"));
  EXPECT_EQ(Send(broken), Text("R"));
  // Chunk 1 is accepted next although chunk 0 never arrived intact: the scripted "R" moved the
  // expected position on.
  EXPECT_EQ(Send(chunks[1]), Text("R"));
  EXPECT_EQ(sim_->Firmware().accepted, 2u);

  sim_->ScriptChunkAnswer(Text("F"), 2);
  sim_->ClearScripts();
  EXPECT_EQ(Send(broken), Text("E")) << "the script is gone";
}

TEST_F(Bootloader, TakesEveryAddressAndOnlyChunksOfItsSize) {
  ASSERT_TRUE(host_->Write(HostFrame(0x37, Text("v"))));
  EXPECT_EQ(ReadAnswer(*host_, Protocol::kBinary), Text("Bootloader 1.00"));
  EXPECT_EQ(Send(HostChunks(0)[0], 0x00), Text("R")) << "no expected image: every chunk";
  EXPECT_EQ(Send(Bytes(248, 0x07)), Text("?"));
  EXPECT_EQ(Send(Bytes(250, 0x07)), Text("?"));
  // The two chunks of the wrong size got "?" and left no trace in the record.
  EXPECT_EQ(sim_->Firmware().chunks.size(), 1u);

  rdrsim::ReaderSettings settings = sim_->Settings();
  settings.flagByte = true;
  sim_->Update(settings);
  ASSERT_TRUE(host_->Write(HostFrame(0x01, Bytes(249, 0x07))));
  // With the flag byte switched on, the answer carries it in front of the letter.
  EXPECT_EQ(ReadAnswer(*host_, Protocol::kBinary), (Bytes{settings.flagValue, 'R'}));
}

}  // namespace
}  // namespace simtest
