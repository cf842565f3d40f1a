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

  Bytes OnApdu(const Bytes& inf) override { return card.Process(inf); }
  void Reset() override { card.Reset(); }

  DesfireCard card;  // tests look at it; leave it alone while the simulator serves
};

}  // namespace rdrsim
