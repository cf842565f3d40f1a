// The rdr-sim program's command line: what reader, card and SAM to play.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rdrsim/sim.h"

namespace rdrsim::program {

// desfire: the demo card with DES keys; desfire-ev1: the same with AES keys; desfire-blank: a
// card as it leaves the factory, to personalise.
enum class CardKind { kNone, kIso, kDesfire, kDesfireEv1, kDesfireBlank };

struct FaultRequest {
  Fault fault;
  int count = 1;
};

struct Options {
  ReaderSettings reader;
  CardKind card = CardKind::kDesfire;
  // The card's ISO 14443-3 identity where an option names it (empty: the simulator's default).
  Bytes uid;
  Bytes atqa;
  std::optional<uint8_t> sak;
  // --card-cycle: the card leaves the field and comes back every this many ms (0: it stays).
  int cardCycleMs = 0;
  bool activated = false;
  std::vector<uint8_t> ats;  // empty: the default card's
  uint8_t waitExtensions = 0;
  uint32_t loseEveryAnswer = 0;
  int32_t leaveAfterBlocks = -1;
  bool sam = false;
  std::vector<FaultRequest> faults;
  std::string link;
  bool force = false;  // take over a link a running simulator holds
  bool verbose = false;
  // Keep the pty the controlling terminal of a session of its own (for Wine).
  bool ownSession = false;
  // --make-firmware: write a test image and exit.
  std::string firmwareFile;
  std::array<uint8_t, 16> firmwareKey{};
  int firmwareChunks = 4;
};

// Parses argv into `options`. Returns -1 to go on serving, otherwise the exit code (0 after
// --help, 2 for a usage error, with the message printed). Options the model cannot honour
// (--sam without SAM slots) are usage errors.
int ParseOptions(int argc, char** argv, Options& options);

}  // namespace rdrsim::program
