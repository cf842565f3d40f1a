// The demo application with AES keys, which DesfireCard::PersonaliseEv1Demo describes.
#pragma once

#include "desfire_model.h"

namespace rdrsim {

// As LayDownDemo, then AES keys for the application and the card.
void LayDownEv1Demo(CardStore& card);

}  // namespace rdrsim
