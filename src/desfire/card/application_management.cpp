// Operations 6 to 11: applications and the card as a whole. Application identifiers and
// settings go to the card in the byte order the host gives them.
#include "desfire/card/card_frame.h"
#include "desfire/card/card_operations.h"
#include "desfire/card/chained_read.h"

namespace rdr {

namespace {

constexpr uint8_t kCommandCreateApplication = 0xCA;
constexpr uint8_t kCommandDeleteApplication = 0xDA;
constexpr uint8_t kCommandGetApplicationIds = 0x6A;
constexpr uint8_t kCommandSelectApplication = 0x5A;
constexpr uint8_t kCommandFormat = 0xFC;
constexpr uint8_t kCommandGetVersion = 0x60;

constexpr size_t kAidBytes = 3;

// The status of the last frame and the data of all of them.
void RunChained(DesfireCall& call, uint8_t command) {
  ChainedAnswer chained;
  switch (CollectChained(call, CardFrame(command), kChainedMax, &chained)) {
    case ChainResult::kWritten:
      return;
    case ChainResult::kTooLong:
      WriteLetter(call, RDR_RESULT_WRONG_FORM);
      return;
    case ChainResult::kCollected:
      WriteStatus(call, chained.status, chained.data, chained.length);
      return;
  }
}

}  // namespace

// Identifier (3), key settings, number of keys.
void CreateApplication(DesfireCall& call) {
  RunCommandWithInput(call, kCommandCreateApplication, kAidBytes + 2);
}

void DeleteApplication(DesfireCall& call) {
  RunCommandWithInput(call, kCommandDeleteApplication, kAidBytes);
}

void GetApplicationIds(DesfireCall& call) {
  RunChained(call, kCommandGetApplicationIds);
}

// The card ends every session on a select, and so does the library, even for an input it
// refuses.
void SelectApplication(DesfireCall& call) {
  const SlotView slot = call.Slot();
  slot.EndCardSession();
  slot.EndHostSession();
  RunCommandWithInput(call, kCommandSelectApplication, kAidBytes);
}

void FormatCard(DesfireCall& call) {
  RunCommandWithInput(call, kCommandFormat, 0);
}

void GetVersion(DesfireCall& call) {
  RunChained(call, kCommandGetVersion);
}

}  // namespace rdr
