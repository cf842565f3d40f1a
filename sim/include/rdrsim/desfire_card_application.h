// The simulated DESFire card as the ISO 14443-4 application behind the reader's I-blocks.
#pragma once

#include <utility>

#include "rdrsim/desfire_card.h"
#include "rdrsim/sim.h"

namespace rdrsim {

class DesfireCardApplication : public CardApplication {
 public:
  // The personalised demo card, or a card of the caller's.
  DesfireCardApplication() : card(DesfireCard::Personalised()) {}
  explicit DesfireCardApplication(DesfireCard desfire) : card(std::move(desfire)) {}

  // A native command (code, data), or one wrapped in an ISO 7816-4 APDU:
  //   90 code 00 00 [Lc data] 00   ->   data 91 status
  // A wrapped command with P1 or P2 other than 0 answers 6A 86, one whose Lc does not match
  // its data or without the closing Le 00 answers 67 00. Other ISO 7816-4 APDUs (class 00)
  // answer 6A 82 for SELECT and 6D 00 for anything else.
  Bytes OnApdu(const Bytes& inf) override;
  void Reset() override { card.Reset(); }

  DesfireCard card;  // tests look at it; leave it alone while the simulator serves
};

}  // namespace rdrsim
