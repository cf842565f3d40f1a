#include "crypto/random_byte.h"

#include <cstdint>
#include <cstdlib>

#include "platform/random.h"

namespace rdr {
namespace {

// A failure of the OS generator is normally passing (an interrupted call); one that persists
// over a few attempts will not heal.
constexpr int kAttempts = 4;

RandomSource source = platform::RandomBytes;

}  // namespace

void SetRandomSource(RandomSource replacement) {
  source = replacement != nullptr ? replacement : platform::RandomBytes;
}

uint8_t RandomByte() {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    uint8_t byte = 0;
    if (source(&byte, 1)) return byte;
  }
  std::abort();
}

}  // namespace rdr
