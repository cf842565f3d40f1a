// The libFuzzer entry of every target: the input's first part goes to the driver named by
// RDR_FUZZ_DRIVER, the other parts are the reader's answers (fake_line.h).
#include "drivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<rdr::fuzz::Bytes> parts = rdr::fuzz::SplitParts(data, size);
  const rdr::fuzz::Bytes host = parts.front();
  parts.erase(parts.begin());
  rdr::fuzz::Line().Reset(std::move(parts));
  rdr::fuzz::UseFixedRandom();
  rdr::fuzz::RDR_FUZZ_DRIVER(host);
  return 0;
}
