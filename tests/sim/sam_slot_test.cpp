// The reader's SAM slot command "e": which readers have it, and how it reaches the slots.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frames.h"
#include "host_exchange.h"
#include "sim_host.h"

namespace simtest {
namespace {

using rdrsim::Protocol;
using rdrsim::SimulatedSam;

// Four header bytes with a count of 00, so nothing follows them. Neither command names a slot.
const std::string kActivate = "00091011";
const std::string kDeactivate = "00021011";
// 80 60 00 00 00 in slot 2, as an I-block with sequence bit 0.
const std::string kVersionSlot2 =
    "0908101100000582600000"
    "00E7";

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// What the reader sends for the SAM's bytes: ascii hex digits, binary the bytes.
Bytes AsData(Protocol protocol, const Bytes& bytes) {
  // The same SAM bytes therefore take twice the room in ascii: 0x3B is sent as "3B".
  return protocol == Protocol::kAscii ? Text(ToHex(bytes)) : bytes;
}

Bytes Letter(Protocol protocol, char letter) {
  return protocol == Protocol::kAscii ? Text(std::string(1, letter)) : Bytes{uint8_t(letter)};
}

class SamSlot : public SimHost, public ::testing::WithParamInterface<Protocol> {
 protected:
  void StartReader(const std::string& version) {
    rdrsim::ReaderSettings settings = Reader(GetParam());
    // The version text decides whether the reader has the slot command, so Reader's default "AB"
    // is replaced.
    settings.version = version;
    Start(settings);
  }
  Bytes Ask(const std::string& hex) {
    // A failed write is recorded but does not stop the test; the read below still runs.
    EXPECT_TRUE(host_->Write(Command(GetParam(), "e", hex)));
    return ReadAnswer(*host_, GetParam());
  }
};

TEST_P(SamSlot, OnlyPolybandAndMarkerReadersHaveIt) {
  const struct {
    const char* version;
    bool slots;
  } cases[] = {
      {"Polyband 1.07", true}, {"Brio 2.03 VANTA", true}, {"Tav 1.5 Vanta", true},
      {"Brio 2.03", false},    {"Cobalt 1.2", false},     {"Nothing vanta", false},
  };
  // The marker is matched in either case, as the Brio and Tav rows show, but alone it is not
  // enough: "Nothing vanta" has no slots.
  for (const auto& c : cases) {
    StartReader(c.version);
    // A reader with the command answers for its empty slot, so anything but "?" means that it has
    // one.
    EXPECT_EQ(Ask(kActivate) != Text("?"), c.slots) << c.version;
  }
}

TEST_P(SamSlot, AnswersWithTheSamOrItsOwnLetters) {
  const Protocol protocol = GetParam();
  StartReader("Polyband 1.07");
  EXPECT_EQ(Ask(kActivate), Letter(protocol, 'N'));  // empty slot
  // Deactivating an empty slot succeeds, though activating it fails.
  EXPECT_EQ(Ask(kDeactivate), protocol == Protocol::kAscii ? Text("OK") : Bytes{0x00});

  sim_->SetSam(0, std::make_shared<SimulatedSam>());
  // The IFS request itself is valid, so the missing power is the only reason for the letter.
  EXPECT_EQ(Ask("05081011"
                "00C101FE3E"),
            Letter(protocol, 'N'));  // not powered
  // A second SAM with the same default settings supplies the expected ATR.
  EXPECT_EQ(Ask(kActivate), AsData(protocol, SimulatedSam().PowerOn()));
  EXPECT_EQ(Ask("00071011"), Letter(protocol, 'C'));  // no such control
  // The right check byte would be FF ^ 11 ^ 84 = 6A.
  EXPECT_EQ(Ask("04081011"
                "FF118400"),
            Letter(protocol, 'F'));  // bad PCK: the SAM is silent
  EXPECT_EQ(Ask(kDeactivate), protocol == Protocol::kAscii ? Text("OK") : Bytes{0x00});
}

TEST_P(SamSlot, IBlocksNameTheSlotByTheirClassByte) {
  const Protocol protocol = GetParam();
  // This model runs outside the reader and gives the expected answer. Its first block after
  // activation has sequence 0, as does the one the reader's SAM accepts at the end.
  SimulatedSam model;
  model.PowerOn();
  const Bytes slotCommand = FromHex(kVersionSlot2);
  // Drops the four header bytes, which are for the reader; the SAM gets the block alone.
  const Bytes version = model.Transmit(Bytes(slotCommand.begin() + 4, slotCommand.end()));
  ASSERT_FALSE(version.empty());

  StartReader("Polyband 1.07");
  sim_->SetSam(0, std::make_shared<SimulatedSam>());
  ASSERT_NE(Ask(kActivate), Letter(protocol, 'N'));
  // Class byte 0x82 selects slot 2 although slot 0 is the active one. The selection outlasts the
  // failure: the activation below names no slot and goes to slot 2, so this order must be kept.
  EXPECT_EQ(Ask(kVersionSlot2), Letter(protocol, 'N'));  // slot 2 is empty

  sim_->SetSam(2, std::make_shared<SimulatedSam>());
  EXPECT_EQ(Ask(kVersionSlot2), Letter(protocol, 'N'));  // not powered
  ASSERT_NE(Ask(kActivate), Letter(protocol, 'N'));      // slot 2 now
  EXPECT_EQ(Ask(kVersionSlot2), AsData(protocol, version));
}

INSTANTIATE_TEST_SUITE_P(Protocols, SamSlot, ::testing::Values(Protocol::kAscii, Protocol::kBinary),
                         [](const ::testing::TestParamInfo<Protocol>& info) {
                           // Ends each test's name with its protocol in place of an index.
                           return info.param == Protocol::kAscii ? "Ascii" : "Binary";
                         });

}  // namespace
}  // namespace simtest
