#include "api/process_desfire_context.h"

namespace rdr {

namespace {

// Constant-initialised, so it holds its initial values before any code of the library runs.
constinit DesfireContext processContext;

}  // namespace

DesfireContext& ProcessDesfireContext() {
  return processContext;
}

}  // namespace rdr
