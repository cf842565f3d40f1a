// The demo application that DesfireCard::PersonaliseDemo describes.
#pragma once

#include "desfire_model.h"

namespace rdrsim {

// Replaces every application of `card` by the demo application; the PICC keys stay.
void LayDownDemo(CardStore& card);

}  // namespace rdrsim
