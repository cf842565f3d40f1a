// DesfireTest with the SAM's side of the reader in view: the "e" commands the library sent,
// taken apart, and an OracleSam with a card behind the same fake reader.
#pragma once

#include <memory>
#include <string>

#include "desfire_fixture.h"
#include "fake_sam.h"

namespace rdr::test {

class SamTest : public DesfireTest {
 protected:
  // The n-th command sent, which must be "e".
  SamCommand SamSent(size_t n) const {
    EXPECT_EQ(reader->sent.at(n).command, "e") << n;
    return ParseSamCommand(reader->sent.at(n).bytes);
  }
  // The APDU inside the n-th command's T=1 block.
  Bytes ApduSent(size_t n) const {
    const SamCommand command = SamSent(n);
    EXPECT_TRUE(command.wellFormed) << n;
    EXPECT_EQ(command.control, 0x08) << n;
    const T1Frame frame = ParseT1Block(command.bytes);
    EXPECT_TRUE(frame.ok) << n;
    return frame.inf;
  }
  size_t CommandsSent(const std::string& command) const {
    size_t count = 0;
    for (const SentCommand& sent : reader->sent) count += sent.command == command ? 1 : 0;
    return count;
  }

  // Card frames to `card`, SAM commands to `sam`.
  void Route(FakeReader::Card card) {
    router = std::make_unique<CardAndSam>(*reader, std::move(card), std::ref(sam));
  }

  OracleSam sam;
  std::unique_ptr<CardAndSam> router;
};

}  // namespace rdr::test
