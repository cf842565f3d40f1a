// One reader as pcscd sees it (one Lun): its link, the card in its field and the card's
// ISO 14443-4 session. pcscd may call for the same Lun from its polling thread and a client's
// at once, so every operation runs under the slot's own lock; slots of different readers
// never wait for each other.
#pragma once

#include <mutex>

#include "atr.h"
#include "card.h"
#include "ifd_api.h"
#include "iso_dep.h"
#include "reader_link.h"

namespace rdrpcsc {

class Slot {
 public:
  // False when DEVICENAME cannot be read, or when the reader is not there and its settings
  // would have to be probed for. With settings given, a reader that is not there yet is
  // opened when it comes; until then it shows as empty.
  bool Open(const char* deviceName);
  void Close();

  RESPONSECODE PowerUp(uint8_t* atr, DWORD* atrSize);
  RESPONSECODE PowerDown();
  RESPONSECODE Transmit(const uint8_t* apdu, size_t size, uint8_t* response, DWORD* responseSize);
  RESPONSECODE Presence();
  // The ATR of the powered card; size 0 when none is powered.
  RESPONSECODE CopyAtr(uint8_t* out, DWORD* size);
  RESPONSECODE CopyModel(uint8_t* out, DWORD* size);

 private:
  enum class State {
    kAbsent,   // no card seen
    kPresent,  // a card answers, not powered
    kActive,   // ISO 14443-4 session running
    kStorage,  // powered, no ISO 14443-4: only the driver's own commands
  };

  bool LinkUp();
  RESPONSECODE ReaderGone();

  std::mutex mutex_;
  ReaderLink link_;
  IsoDep isoDep_;
  bool everOpen_ = false;  // the reader has been there since pcscd started
  State state_ = State::kAbsent;
  Card card_;
  Atr atr_;
};

}  // namespace rdrpcsc
