// The SAM step: a secure access module in the reader's contact slot holds the card's keys,
// authenticates the card and keeps the session, so no card key passes through the host.
#include <memory>
#include <string>

#include "demo_card.h"
#include "demo_output.h"
#include "demo_steps.h"
#include "rdrsim/desfire_card.h"
#include "rdrsim/sam.h"

namespace rdrtool::demo {

namespace {

constexpr uint8_t kSlot = 0;
constexpr uint8_t kSamKeepsSession = RDR_SAM_SESSION;
constexpr uint8_t kSlotOff = RDR_SAM_OFF;
constexpr uint8_t kEntryOfKey0 = 0;  // SAM key entry holding the demo application's key 0
constexpr uint8_t kEntryOfKey1 = 1;
constexpr uint8_t kDemoValueFile = 3;
constexpr uint8_t kEnciphered = 3;
constexpr uint16_t kDemoValueRights = 0x1100;  // read and write with key 1, the rest key 0

// A SAM operation answered with one byte (slot selection, activation).
bool SlotByte(RDR_READER reader, const std::string& action, int32_t operation, uint8_t input,
              uint8_t expected, const std::string& meaning) {
  const Bytes result = Desfire(reader, operation, {input});
  const bool ok = result == Bytes{expected};
  Row(action, ok ? meaning : Outcome(result));
  return ok;
}

size_t SlotExchanges(const rdrsim::Simulator& sim) {
  size_t count = 0;
  for (const rdrsim::Bytes& command : sim.Commands()) {
    if (!command.empty() && command[0] == 'e') ++count;
  }
  return count;
}

}  // namespace

bool SamAuthentication(Session& session) {
  RDR_READER reader = session.reader;
  Section(7, "SAM-mode authentication");
  Say("A SAM in the reader's slots holds the keys of the demo application");
  Say("010203; the host names a key entry, never a key.");
  auto sam = std::make_shared<rdrsim::SimulatedSam>();
  sam->SetKey(kEntryOfKey0, rdrsim::kDemoKey0.data(), 0);
  sam->SetKey(kEntryOfKey1, rdrsim::kDemoKey1.data(), 0);
  for (int slot = 0; slot < static_cast<int>(rdrsim::kSamSlots); ++slot) {
    session.sim->SetSam(slot, sam);
  }
  bool ok = SlotByte(reader, "select SAM slot 0", RDR_DF_SAM_SELECT_SLOT, kSlot, kSlot, "slot 0") &&
            SlotByte(reader, "activate the SAM, mode 1", RDR_DF_ACTIVATE_SAM, kSamKeepsSession,
                     kSamKeepsSession, "the SAM keeps the session") &&
            Step(reader, "select application 010203", RDR_DF_SELECT_APPLICATION,
                 Bytes(rdrsim::kDemoAid.begin(), rdrsim::kDemoAid.end())) &&
            Step(reader, "authenticate key 0 (2K3DES)", RDR_DF_AUTHENTICATE,
                 {0x00, 0x00, kEntryOfKey0, 0x00}, "SAM entry 0") &&
            UseFile(reader, kDemoValueFile, kEnciphered, kDemoValueRights);
  if (ok) {
    session.sim->ClearReceived();
    const Bytes value = Desfire(reader, RDR_DF_GET_VALUE);
    ok = Accepted(value) && value.size() == 5;
    Row("value of file 3 (enciphered)",
        ok ? std::to_string(FromLe4(value.data() + 1)) : Outcome(value));
    Row("SAM exchanges to decipher it", std::to_string(SlotExchanges(*session.sim)));
  }
  // The library's SAM state is the process's: leave the slot powered down and slot 0 chosen.
  ok = SlotByte(reader, "power the slot down", RDR_DF_ACTIVATE_SAM, kSlotOff, kSlotOff, "ok") && ok;
  Desfire(reader, RDR_DF_SAM_SELECT_SLOT, {kSlot});
  for (int slot = 0; slot < static_cast<int>(rdrsim::kSamSlots); ++slot) {
    session.sim->SetSam(slot, nullptr);
  }
  return ok;
}

}  // namespace rdrtool::demo
