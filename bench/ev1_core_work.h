// The EV1 secure-messaging core through one AES session's operations, for the allocation
// counter: authenticate, a plain command with its answer's CMAC, an enciphered write, an
// enciphered 230-byte read, a ChangeKey, end. The card's answers are worked out once
// beforehand with the library's own cipher, so that the counted loop is the core alone.
#pragma once

namespace rdrbench {

// Prepares the answers (allocations of the first AES key happen here). False when the core
// refuses a step.
bool PrepareEv1Core();
// One session's worth of operations with the prepared answers; false on any refusal.
bool RunEv1Core();

inline constexpr int kEv1CoreRuns = 1000;

}  // namespace rdrbench
