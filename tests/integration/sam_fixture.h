// DESFire sessions with the simulated SAM in the reader's slots. The SAM holds the card's keys,
// so that the SAM and the card share a key store; it sits in every slot (the reader's "e"
// carries no slot: the class byte names it).
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "desfire_fixture.h"
#include "rdrsim/sam.h"

namespace rdrtest {

// SAM key entries (position A, version 0).
inline constexpr uint8_t kSamCardKey0 = 0;   // the demo application's key 0
inline constexpr uint8_t kSamCardKey1 = 1;   // its key 1
inline constexpr uint8_t kSamHostEntry = 5;  // the host's key to the SAM
inline constexpr rdrsim::DesfireKey kHostKey = rdrsim::kDemoHostKey;
inline constexpr uint8_t kSamDefaultTimeout = 16;

inline uint16_t CrcA(const std::vector<uint8_t>& bytes) {
  uint16_t crc = 0x6363;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return crc;
}

class SamRig : public DesfireRig {
 protected:
  void StartSam(rdrsim::Protocol protocol) {
    StartDesfire(protocol);
    if (HasFatalFailure()) return;
    sam_ = MakeSam({});
    for (int slot = 0; slot < static_cast<int>(rdrsim::kSamSlots); ++slot) sim_->SetSam(slot, sam_);
    // The SAM state of the library is process-wide: start every test from slot 0.
    ASSERT_EQ(Sam(RDR_DF_SAM_SELECT_SLOT, "00"), "00");
  }
  void TearDown() override {
    if (reader_ != nullptr) {
      Sam(RDR_DF_SAM_SELECT_SLOT, "00");
      Sam(RDR_DF_ACTIVATE_SAM, "00");
    }
    RDR_SetDESFireSAMTimeout(kSamDefaultTimeout);
    DesfireRig::TearDown();
  }

  static std::shared_ptr<rdrsim::SimulatedSam> MakeSam(const rdrsim::SamSettings& settings) {
    auto sam = std::make_shared<rdrsim::SimulatedSam>(settings);
    sam->SetKey(kSamCardKey0, rdrsim::kDemoKey0.data(), 0);
    sam->SetKey(kSamCardKey1, rdrsim::kDemoKey1.data(), 0);
    sam->SetKey(kSamHostEntry, rdrsim::kDemoHostKey.data(), 0);
    return sam;
  }

  // A SAM operation's result as text: ascii as it comes; binary a letter alone, "S" and the
  // status word in hex, or every byte in hex.
  std::string Sam(int32_t op, const std::string& hex = "") {
    if (!Binary()) return Run(op, hex);
    uint8_t in[600] = {};
    uint8_t out[1100] = {};
    const std::vector<uint8_t> bytes = BytesOf(hex);
    in[0] = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), in + 1);
    RDR_DESFire(reader_, op, in, out);
    const size_t count = out[0];
    const auto letter = [](uint8_t b) { return (b >= 'A' && b <= 'Z') || b == '?'; };
    if (count == 1 && letter(out[1])) return std::string(1, static_cast<char>(out[1]));
    if (count == 3 && out[1] == 'S') return "S" + HexOf(out + 2, 2);
    return HexOf(out + 1, count);
  }

  // Operation 1 in its SAM form: card key, option, SAM entry and version.
  std::string SamAuthenticate(unsigned cardKey, unsigned samEntry, unsigned version = 0) {
    const std::string selected = Run(RDR_DF_SELECT_APPLICATION, kDemoAidHex);
    if (selected != "00") return "select " + selected;
    return Run(RDR_DF_AUTHENTICATE, Hex1(cardKey) + "00" + Hex1(samEntry) + Hex1(version));
  }

  // The data of every "e" the reader received since the last call (the count of the bytes for
  // the SAM first).
  std::vector<std::vector<uint8_t>> SlotCommands() {
    std::vector<std::vector<uint8_t>> found;
    for (const rdrsim::Bytes& command : sim_->Commands()) {
      if (command.empty() || command[0] != 'e') continue;
      if (Binary()) {
        found.emplace_back(command.begin() + 1, command.end());
      } else {
        found.push_back(BytesOf(std::string(command.begin() + 1, command.end())));
      }
    }
    sim_->ClearReceived();
    return found;
  }

  std::shared_ptr<rdrsim::SimulatedSam> sam_;
};

class SamTest : public SamRig, public ::testing::WithParamInterface<rdrsim::Protocol> {
 protected:
  void SetUp() override { StartSam(GetParam()); }
};

}  // namespace rdrtest
