/*
 * Lays down the demo application first, since the AES keys then replace its keys.
 */
#include "ev1_demo.h"

#include "desfire_demo.h"

namespace rdrsim {

void LayDownEv1Demo(CardStore& card) {
  LayDownDemo(card);
  card.piccKey = TypedKey::Aes({});
  card.applications.front().keys = {TypedKey::Aes(kEv1DemoKey0), TypedKey::Aes(kEv1DemoKey1)};
}

}  // namespace rdrsim
