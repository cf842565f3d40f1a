/*
 * Turns the driver's requests into reader and card operations and keeps track of the card through
 * state_. Presence finds a card, PowerUp activates it and fixes its ATR, Transmit needs the
 * powered state that PowerUp set, and PowerDown goes back to merely present. Losing the reader
 * closes the link, and the next PowerUp or Presence tries to open it again. Public methods take
 * mutex_; LinkUp and ReaderGone run with it already held and must not lock it again.
 */
#include "slot.h"

#include <cstring>

#include "activation.h"
#include "pseudo_apdu.h"

namespace rdrpcsc {

namespace {

constexpr uint8_t kNoFunction[] = {0x6A, 0x81};

}  // namespace

bool Slot::Open(const char* deviceName) {
  std::lock_guard<std::mutex> lock(mutex_);
  LinkSettings settings;
  if (!ParseDeviceName(deviceName, settings)) return false;
  state_ = State::kAbsent;
  everOpen_ = link_.Open(settings);
  // Reopening repeats the same settings, so a failure is tolerable only when they were given and
  // need no probing.
  return everOpen_ || !settings.probe;
}

void Slot::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The card can be told only while the link is open, so this comes before closing it. The result
  // does not matter here.
  if (state_ == State::kActive) isoDep_.Deselect(link_, link_.Timeout());
  link_.Close();
  state_ = State::kAbsent;
}

// The reader is reopened, at the settings it was found at, whenever pcscd asks again.
bool Slot::LinkUp() {
  if (link_.IsOpen()) return true;
  // A card session does not outlive the link, so a card has to be found and powered again.
  state_ = State::kAbsent;
  if (!link_.Reopen()) return false;
  everOpen_ = true;
  return true;
}

RESPONSECODE Slot::ReaderGone() {
  link_.Close();
  state_ = State::kAbsent;
  atr_ = Atr{};
  return IFD_COMMUNICATION_ERROR;
}

RESPONSECODE Slot::PowerUp(uint8_t* atr, DWORD* atrSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The size is read as the buffer's capacity, then zeroed so that each failure reports no ATR
  // bytes.
  const DWORD capacity = *atrSize;
  *atrSize = 0;
  if (!LinkUp()) return IFD_COMMUNICATION_ERROR;
  // A reset: the card leaves its session before the new activation.
  if (state_ == State::kActive) isoDep_.Deselect(link_, link_.Timeout());
  // Cleared before activation, so a failed power-up does not leave the previous card's ATR for
  // CopyAtr.
  atr_ = Atr{};
  switch (Activate(link_, card_)) {
    case ActivationResult::kReaderGone:
      return ReaderGone();
    case ActivationResult::kNoCard:
      state_ = State::kAbsent;
      return IFD_ERROR_POWER_ACTION;
    case ActivationResult::kOk:
      break;
  }
  if (card_.Iso14443_4()) {
    size_t offset = 0;
    const size_t count = HistoricalBytes(card_.ats, card_.atsSize, offset);
    atr_ = ContactlessAtr(card_.ats + offset, count);
    // T0, the second ATS byte, carries FSCI when TL counts it.
    const uint8_t fsci = card_.atsSize >= 2 ? card_.ats[1] & 0x0F : 2;
    isoDep_.Start(IsoDep::FrameSize(fsci));
    state_ = State::kActive;
  } else {
    atr_ = StorageCardAtr(card_.sak);
    state_ = State::kStorage;
  }
  // The card is already powered and its ATR stored at this point, so a caller with too small a
  // buffer can still fetch it through CopyAtr.
  if (capacity < atr_.size) return IFD_ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(atr, atr_.bytes, atr_.size);
  *atrSize = static_cast<DWORD>(atr_.size);
  return IFD_SUCCESS;
}

RESPONSECODE Slot::PowerDown() {
  std::lock_guard<std::mutex> lock(mutex_);
  atr_ = Atr{};
  // Only a lost reader is an error. A card that does not answer the DESELECT still counts as
  // powered down, and the next Presence finds out whether it is there.
  if (state_ == State::kActive &&
      isoDep_.Deselect(link_, link_.Timeout()) == ExchangeResult::kReaderGone) {
    return ReaderGone();
  }
  if (state_ != State::kAbsent) state_ = State::kPresent;
  return IFD_SUCCESS;
}

RESPONSECODE Slot::Transmit(const uint8_t* apdu, size_t size, uint8_t* response,
                            DWORD* responseSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t capacity = *responseSize;
  *responseSize = 0;
  if (state_ != State::kActive && state_ != State::kStorage) return IFD_ICC_NOT_PRESENT;
  size_t answered = 0;
  // Tried before the state is told apart, so a storage card can be asked for its UID too.
  if (AnswerPseudoApdu(card_, apdu, size, response, capacity, &answered)) {
    *responseSize = static_cast<DWORD>(answered);
    return IFD_SUCCESS;
  }
  if (state_ == State::kStorage) {
    if (capacity < sizeof kNoFunction) return IFD_ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(response, kNoFunction, sizeof kNoFunction);
    *responseSize = sizeof kNoFunction;
    return IFD_SUCCESS;
  }
  // Refused before any block is sent, so the session is left as it was.
  if (size > kMaxApdu) return IFD_COMMUNICATION_ERROR;
  switch (isoDep_.Transceive(link_, apdu, size, response, capacity, &answered, link_.Timeout())) {
    case ExchangeResult::kOk:
      *responseSize = static_cast<DWORD>(answered);
      return IFD_SUCCESS;
    case ExchangeResult::kTooLong:
      return IFD_ERROR_INSUFFICIENT_BUFFER;
    case ExchangeResult::kReaderGone:
      return ReaderGone();
    case ExchangeResult::kCardGone:
      // Taken away mid-APDU: the next presence poll reports the removal.
      state_ = State::kAbsent;
      atr_ = Atr{};
      return IFD_COMMUNICATION_ERROR;
    case ExchangeResult::kProtocolError:
      break;
  }
  return IFD_COMMUNICATION_ERROR;
}

RESPONSECODE Slot::Presence() {
  // An active card is asked within its session, any other through a wake-up. Either way, silence
  // clears the ATR and the state together.
  std::lock_guard<std::mutex> lock(mutex_);
  // pcscd drops a reader whose first presence check fails: one whose port is not there yet
  // shows as empty until it comes. A reader that went away is an error until it is back.
  if (!LinkUp()) return everOpen_ ? IFD_COMMUNICATION_ERROR : IFD_ICC_NOT_PRESENT;
  if (state_ == State::kActive) {
    // No WUPA in the middle of a session: an R(NAK) that the card acknowledges.
    switch (isoDep_.Check(link_, link_.Timeout())) {
      case ExchangeResult::kOk:
        return IFD_ICC_PRESENT;
      case ExchangeResult::kReaderGone:
        return ReaderGone();
      default:
        state_ = State::kAbsent;
        atr_ = Atr{};
        return IFD_ICC_NOT_PRESENT;
    }
  }
  // Keyword may write the reader's leading byte and a whole frame.
  uint8_t answer[kMaxFrame + 1];
  size_t size = 0;
  switch (link_.Keyword("iso wupa", nullptr, 0, answer, &size, link_.Timeout())) {
    case FrameStatus::kAnswer:
      // Raised from absent only: a storage card that is already powered has to stay kStorage, or
      // Transmit would refuse it.
      if (state_ == State::kAbsent) state_ = State::kPresent;
      return IFD_ICC_PRESENT;
    case FrameStatus::kReaderGone:
      return ReaderGone();
    case FrameStatus::kNoAnswer:
      break;
  }
  state_ = State::kAbsent;
  atr_ = Atr{};
  return IFD_ICC_NOT_PRESENT;
}

RESPONSECODE Slot::CopyAtr(uint8_t* out, DWORD* size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (*size < atr_.size) return IFD_ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(out, atr_.bytes, atr_.size);
  *size = static_cast<DWORD>(atr_.size);
  return IFD_SUCCESS;
}

RESPONSECODE Slot::CopyModel(uint8_t* out, DWORD* size) {
  std::lock_guard<std::mutex> lock(mutex_);
  const char* model = link_.Model();
  // The closing zero is counted and copied, so a closed reader gives a size of 1.
  const size_t length = std::strlen(model) + 1;
  if (*size < length) return IFD_ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(out, model, length);
  *size = static_cast<DWORD>(length);
  return IFD_SUCCESS;
}

}  // namespace rdrpcsc
