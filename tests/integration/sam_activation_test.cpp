// Activating the SAM in a reader slot (operation 0), the slot choice (66) and the SAM
// time-out, against each kind of answer to reset and a marker reader.
#include <string>
#include <vector>

#include "sam_fixture.h"

namespace rdrtest {
namespace {

using rdrsim::SamSettings;
using AtrKind = rdrsim::SamSettings::AtrKind;

// The control bytes of the "e" commands, in hex; a PPS request is shown as "PPS" and its speed.
std::string Controls(const std::vector<std::vector<uint8_t>>& commands) {
  std::string text;
  for (const std::vector<uint8_t>& data : commands) {
    if (!text.empty()) text += ' ';
    // Guards the index reads below; a command this short appears in the text and fails the
    // comparison.
    if (data.size() < 4) {
      text += "short";
    } else if (data[1] == 0x08 && data.size() == 8 && data[4] == 0xFF) {
      text += "PPS" + Hex1(data[6]);
      // The last byte closes the request as a check byte: for speed 0x86 it must be 0x86 ^ 0xEE =
      // 0x68. A wrong one adds "!", which no expected text contains.
      if (data[7] != (data[6] ^ 0xEE)) text += "!";
    } else {
      text += Hex1(data[1]);
    }
  }
  return text;
}

class SamActivation : public SamTest {
 protected:
  // Puts one SAM object in every slot, so the selected slot does not matter. The final
  // SlotCommands call is made for its side effect: it empties the record, so the next call returns
  // only what was sent after this point.
  void UseSam(const SamSettings& settings) {
    sam_ = MakeSam(settings);
    for (int slot = 0; slot < static_cast<int>(rdrsim::kSamSlots); ++slot) sim_->SetSam(slot, sam_);
    SlotCommands();
  }
  // Reopens the reader with another version text.
  void ReopenAs(const std::string& version) {
    // The version is asked for when a reader is opened, so the simulator has to change between the
    // close and the open.
    RDR_CloseReader(reader_);
    rdrsim::ReaderSettings settings = sim_->Settings();
    settings.version = version;
    sim_->Update(settings);
    reader_ = RDR_OpenReader(comm_, 0xFF, RDR_TYPE_NONE);
    ASSERT_NE(reader_, nullptr);
    SlotCommands();
  }
};

// One activation: how the SAM answers the reset, whether it refuses the PPS, the mode asked for,
// and the expected result and control bytes in the form Controls writes.
struct ActivationCase {
  AtrKind atr;
  bool refusePps;
  const char* mode;
  const char* result;
  const char* controls;
  const char* what;
};

// A Polyband negotiates speed 0x86.
TEST_P(SamActivation, NegotiatesTheSpeedEachAtrAsksFor) {
  const ActivationCase cases[] = {
      {AtrKind::kSpecific86, false, "01", "01", "09 08", "specific mode at the speed"},
      {AtrKind::kSpecific84, false, "01", "01", "09 02 09 PPS86 08", "another specific speed"},
      {AtrKind::kNone96, false, "02", "02", "09 02 09 PPS86 08", "negotiable"},
      {AtrKind::kSpecific86, false, "03", "03", "09 08", "host keys, SAM active"},
      {AtrKind::kNone96, true, "01", "F", "09 02 09 PPS86", "PPS refused"},
      {AtrKind::kSpecific84, true, "02", "F", "09 02 09 PPS86", "PPS refused"},
      {AtrKind::kNone96, false, "00", "00", "02", "power down"},
      {AtrKind::kNone96, false, "05", "00", "02", "no such mode: power down"},
  };
  for (const ActivationCase& c : cases) {
    // Each row gets a new SAM, so no speed or state carries over from the row before.
    UseSam({c.atr, c.refusePps});
    EXPECT_EQ(Sam(RDR_DF_ACTIVATE_SAM, c.mode), c.result) << c.what;
    // A SAM already at 86 needs only 09 08. The others get 02, the byte the power-down rows send
    // alone, then 09 again, the PPS for 86 and 08. A refused PPS ends the sequence before that 08.
    EXPECT_EQ(Controls(SlotCommands()), c.controls) << c.what;
  }
}

TEST_P(SamActivation, RefusedPpsLeavesTheHostForm) {
  UseSam({AtrKind::kNone96, true});
  ASSERT_EQ(Sam(RDR_DF_ACTIVATE_SAM, "01"), "F");
  // Mode 01 was asked for, but the failed activation leaves mode 0, where the host form of
  // authentication works.
  EXPECT_EQ(Authenticate(0, rdrsim::kDemoKey0), "00") << "mode 0: host keys";
}

TEST_P(SamActivation, EmptySlotGivesModeZero) {
  for (int slot = 0; slot < static_cast<int>(rdrsim::kSamSlots); ++slot) sim_->SetSam(slot, {});
  EXPECT_EQ(Sam(RDR_DF_ACTIVATE_SAM, "01"), "00") << "the reader answers N";
  EXPECT_EQ(Authenticate(0, rdrsim::kDemoKey0), "00");
}

TEST_P(SamActivation, MarkerReaderGetsTheMarkerForms) {
  // The two spellings show that the marker is found whatever its case.
  const char* versions[] = {"Brio 2.03 Vanta", "Tav 1.5 VANTA"};
  for (const char* version : versions) {
    ReopenAs(version);
    UseSam({AtrKind::kSpecific84, false});
    EXPECT_EQ(Sam(RDR_DF_ACTIVATE_SAM, "01"), "01") << version << ": speed 0x84";
    // The marker reader uses 21 and 22 where others use 09 and 02, and it accepts speed 0x84
    // without a PPS.
    EXPECT_EQ(Controls(SlotCommands()), "21 08") << version;
    EXPECT_EQ(Sam(RDR_DF_ACTIVATE_SAM, "00"), "00") << version;
    EXPECT_EQ(Controls(SlotCommands()), "22") << version;
  }
}

TEST_P(SamActivation, VersionTextReadsInLowerCaseAfterActivation) {
  ReopenAs("Brio 2.03 Vanta");
  ASSERT_EQ(Sam(RDR_DF_ACTIVATE_SAM, "01"), "01");
  char type[100] = {};
  RDR_GetReaderType(reader_, type);
  // Activation changes the stored text itself, so code that compares the type text after it must
  // expect lower case.
  EXPECT_EQ(std::string(type), "brio 2.03 vanta");
}

TEST_P(SamActivation, SlotSelectionNamesTheSlotInTheClassByte) {
  const struct {
    const char* input;
    const char* slot;
  } cases[] = {{"02", "02"}, {"03", "03"}, {"07", "00"}, {"01", "01"}};
  // Input 07 follows 03 and yields 00, so an unknown slot selects slot 0 and does not keep the
  // previous one.
  for (const auto& c : cases) {
    ASSERT_EQ(Sam(RDR_DF_SAM_SELECT_SLOT, c.input), c.slot) << c.input;
    ASSERT_EQ(Sam(RDR_DF_ACTIVATE_SAM, "03"), "03") << c.input;
    // Drops the activation's own commands, so that exactly one remains for the version request.
    SlotCommands();
    const std::string version = Sam(RDR_DF_SAM_GET_VERSION);
    // 22 data bytes and the two status bytes, as hex digits.
    EXPECT_EQ(version.size(), 2u * 24) << c.input << ": " << version;
    EXPECT_EQ(version.substr(version.size() - 4), "9000") << c.input;
    const std::vector<std::vector<uint8_t>> sent = SlotCommands();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_GT(sent[0].size(), 7u);
    // The slot number sits in the low bits of the class byte: slot 3 gives 0x83.
    EXPECT_EQ(sent[0][7], 0x80 | BytesOf(c.slot)[0]) << c.input;
  }
}

TEST_P(SamActivation, TimeOutTravelsInEveryExchange) {
  UseSam({AtrKind::kSpecific86, false});  // no repeated activation, which carries 0
  EXPECT_EQ(RDR_GetDESFireSAMTimeout(), kSamDefaultTimeout);
  // 300 is 0x12C, and its low byte 0x2C is 44.
  EXPECT_EQ(RDR_SetDESFireSAMTimeout(300), 44) << "the low byte";
  EXPECT_EQ(RDR_GetDESFireSAMTimeout(), 44);
  ASSERT_EQ(Sam(RDR_DF_ACTIVATE_SAM, "01"), "01");
  ASSERT_EQ(Sam(RDR_DF_SAM_GET_VERSION).substr(2 * 22), "9000");
  // Nothing was cleared since UseSam, so this covers the activation as well as the version
  // request.
  for (const std::vector<uint8_t>& data : SlotCommands()) {
    ASSERT_GT(data.size(), 2u);
    EXPECT_EQ(data[2], 44) << Controls({data});
  }
}

INSTANTIATE_TEST_SUITE_P(Protocols, SamActivation,
                         ::testing::Values(rdrsim::Protocol::kAscii, rdrsim::Protocol::kBinary),
                         ProtocolName);

}  // namespace
}  // namespace rdrtest
