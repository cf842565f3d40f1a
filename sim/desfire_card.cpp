// The card's command loop: dispatch by command code, continuation frames, and what the field
// going off resets.
#include "rdrsim/desfire_card.h"

#include <algorithm>
#include <array>
#include <utility>

#include "desfire_commands.h"
#include "desfire_demo.h"
#include "ev1_commands.h"
#include "ev1_demo.h"
#include "ev1_exchange.h"

namespace rdrsim {

namespace {

constexpr uint8_t kAuthenticate = 0x0A;
constexpr uint8_t kAdditionalFrame = 0xAF;

// 04 'R' 'D' 'R' 'S' 'I' 'M': an NXP manufacturer byte, then something recognisable.
constexpr DesfireUid kDefaultUid = {0x04, 0x52, 0x44, 0x52, 0x53, 0x49, 0x4D};

struct Command {
  uint8_t code;
  Handler handler;
};

// Process takes the first match, so each code may appear only once. AF is absent because its
// meaning depends on the exchange in progress, which Process decides before it looks here.
constexpr std::array kCommands = {
    Command{kAuthenticate, Authenticate},
    Command{0x1A, AuthenticateIso},
    Command{0xAA, AuthenticateAes},
    Command{0x54, ChangeKeySettings},
    Command{0x45, GetKeySettings},
    Command{0xC4, ChangeKey},
    Command{0x64, GetKeyVersion},
    Command{0xCA, CreateApplication},
    Command{0xDA, DeleteApplication},
    Command{0x6A, GetApplicationIds},
    Command{0x5A, SelectApplication},
    Command{0xFC, FormatPicc},
    Command{0x60, GetVersion},
    Command{0x6E, FreeMemory},
    Command{0x51, GetCardUid},
    Command{0x5C, SetConfiguration},
    Command{0x6D, GetDfNames},
    Command{0x61, GetIsoFileIds},
    Command{0x6F, GetFileIds},
    Command{0xF5, GetFileSettings},
    Command{0x5F, ChangeFileSettings},
    Command{0xCD, CreateStdDataFile},
    Command{0xCB, CreateBackupDataFile},
    Command{0xCC, CreateValueFile},
    Command{0xC1, CreateLinearRecordFile},
    Command{0xC0, CreateCyclicRecordFile},
    Command{0xDF, DeleteFile},
    Command{0xBD, ReadData},
    Command{0x3D, WriteData},
    Command{0xBB, ReadRecords},
    Command{0x3B, WriteRecord},
    Command{0x6C, GetValue},
    Command{0x0C, Credit},
    Command{0xDC, Debit},
    Command{0x1C, LimitedCredit},
    Command{0xEB, ClearRecordFile},
    Command{0xC7, CommitTransaction},
    Command{0xA7, AbortTransaction},
};

}  // namespace

// What must last from one frame to the next, such as a pending authentication, lives in the
// session, because Process builds a new context for each command.
struct DesfireCard::Impl {
  CardStore card;
  Session session;

  DesfireContext Context() { return {card, session}; }
};

DesfireCard::DesfireCard() : DesfireCard(kDefaultUid) {}

DesfireCard::DesfireCard(const DesfireUid& uid) : impl_(std::make_unique<Impl>()) {
  impl_->card.uid = uid;
}

// The destructor and the moves are defined here because they need the complete Impl. A moved-from
// card has no Impl left, so it may only be destroyed or assigned to.
DesfireCard::~DesfireCard() = default;
DesfireCard::DesfireCard(DesfireCard&&) noexcept = default;
DesfireCard& DesfireCard::operator=(DesfireCard&&) noexcept = default;

// Splits the command into its code and the data after it: 5A 01 02 03 reaches SelectApplication as
// 01 02 03, so the handlers' length checks leave the code byte out.
Bytes DesfireCard::Process(const Bytes& command) {
  if (command.empty()) return Status(DesfireStatus::kLengthError);
  DesfireContext ctx = impl_->Context();
  const uint8_t code = command[0];
  const CommandData data = CommandData(command).subspan(1);

  // Built before the handler runs, so it receives the whole command and the session as the command
  // found it.
  Ev1Exchange exchange(ctx.session, command);
  Bytes answer;
  if (code == kAdditionalFrame) {
    // FinishAuthentication reads session.auth without testing it, so it may be called only when
    // one is pending. After 0A 00 has been answered with AF, the next AF frame lands here and not
    // in Continue.
    answer = ctx.session.auth      ? FinishAuthentication(ctx, data)
             : ctx.session.ev1Auth ? FinishEv1Authentication(ctx, data)
                                   : Continue(ctx, data);
  } else {
    // Any other command ends a transfer in several frames.
    ctx.session.DropChains();
    // The chains are already gone at this point, so even an unknown code ends a running transfer.
    const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                                 [code](const Command& c) { return c.code == code; });
    answer =
        it == kCommands.end() ? Status(DesfireStatus::kIllegalCommand) : it->handler(ctx, data);
  }
  // The read of answer[0] below needs at least one byte. This status goes back without passing
  // through exchange.Finish.
  if (answer.empty()) return Status(DesfireStatus::kCardIntegrityError);
  // The card no longer trusts a session whose MAC or cryptogram has failed.
  if (answer[0] == static_cast<uint8_t>(DesfireStatus::kIntegrityError)) {
    ctx.session.EndAuthentication();
  }
  return exchange.Finish(std::move(answer));
}

// The order matters: the selected application is found through the session, so its uncommitted
// changes must be dropped before the session is replaced. Keys, settings and queued challenges
// belong to the card and survive.
void DesfireCard::Reset() {
  DesfireContext ctx = impl_->Context();
  if (DesfireApplication* app = ctx.App()) AbortFiles(*app);
  impl_->session = Session{};
}

const DesfireUid& DesfireCard::Uid() const {
  return impl_->card.uid;
}

// Writes the key directly, with no authentication, and leaves the session alone. A native
// authentication already under way finishes with the old key, which it copied when it began.
void DesfireCard::SetPiccMasterKey(const TypedKey& key) {
  impl_->card.piccKey = key;
}

void DesfireCard::SetPiccKeySettings(uint8_t settings) {
  impl_->card.piccKeySettings = settings;
}

// Reset comes first so that no selected application or half-finished exchange carries over into
// the new layout.
void DesfireCard::PersonaliseDemo() {
  Reset();
  LayDownDemo(impl_->card);
}

DesfireCard DesfireCard::Personalised() {
  DesfireCard card;
  card.PersonaliseDemo();
  return card;
}

void DesfireCard::PersonaliseEv1Demo() {
  Reset();
  LayDownEv1Demo(impl_->card);
}

DesfireCard DesfireCard::PersonalisedEv1() {
  DesfireCard card;
  card.PersonaliseEv1Demo();
  return card;
}

// Values are appended, so several can be lined up for later authentications.
void DesfireCard::SetNextChallenge(const Bytes& rndB) {
  impl_->card.challenges.push_back(rndB);
}

}  // namespace rdrsim
