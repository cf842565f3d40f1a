// The host's side of a firmware image, written for the tests: deciphering as the host does.
#pragma once

#include <vector>

#include "host_line.h"

namespace simtest {

// The plaintext of `image`: the header block under `key`, then every whole block under the
// rolling key; a last partial block as it is.
Bytes UnpackFirmware(const Bytes& image, const uint8_t key[16]);

// 256-byte pieces of `plain` after its 8-byte header.
std::vector<Bytes> ChunksOf(const Bytes& plain);

}  // namespace simtest
