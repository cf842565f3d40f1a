// Random bytes for authentication challenges.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr {

// One byte from the operating system's cryptographic generator. A challenge that an attacker
// could predict defeats the authentication, so if the generator keeps failing the process is
// aborted rather than given a guessable byte.
uint8_t RandomByte();

// Tests replace the generator to make challenges known; null puts the OS generator back.
using RandomSource = bool (*)(uint8_t* out, size_t count);
void SetRandomSource(RandomSource source);

}  // namespace rdr
