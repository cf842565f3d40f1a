// The card's random challenge of an authentication, and the test seam that fixes it.
#include <algorithm>

#include "desfire_model.h"

namespace rdrsim {

void DrawChallenge(CardStore& card, std::span<uint8_t> rndB) {
  if (!card.challenges.empty() && card.challenges.front().size() == rndB.size()) {
    std::copy(card.challenges.front().begin(), card.challenges.front().end(), rndB.begin());
    card.challenges.pop_front();
    return;
  }
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint8_t& b : rndB) b = static_cast<uint8_t>(byte(card.random));
}

}  // namespace rdrsim
