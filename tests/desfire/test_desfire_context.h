// The DESFire context the unit tests run the operations on and look into.
#pragma once

#include "desfire/desfire_context.h"

namespace rdr {

inline DesfireContext desfireState;

}  // namespace rdr
