#include "desfire/desfire_state.h"

namespace rdr {

// Constant-initialised, so it holds its initial values before any code of the library runs.
constinit DesfireState desfireState;

}  // namespace rdr
