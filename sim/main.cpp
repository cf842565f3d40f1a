// rdr-sim: the simulated reader as a program, for development and tests without hardware.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>

#include "program/controlling_tty.h"
#include "program/firmware_image.h"
#include "program/link_guard.h"
#include "program/options.h"
#include "rdrsim/desfire_card.h"
#include "rdrsim/desfire_card_application.h"
#include "rdrsim/sam.h"
#include "rdrsim/sim.h"

namespace {

using namespace rdrsim;
using namespace rdrsim::program;

// The DESFire card answers GetVersion with the UID the reader's anticollision finds.
DesfireCard DesfireCardWithUid(CardKind kind, const Bytes& uid) {
  // Value-initialised, so a 4-byte UID is padded with zero bytes; one longer than the array is cut
  // to its size.
  DesfireUid fixed{};
  std::copy_n(uid.begin(), std::min(uid.size(), fixed.size()), fixed.begin());
  DesfireCard card(fixed);
  if (kind == CardKind::kDesfire) card.PersonaliseDemo();
  if (kind == CardKind::kDesfireEv1) card.PersonaliseEv1Demo();
  return card;
}

// Starts from the CardSettings defaults and overrides the ATS, UID, ATQA and SAK only where the
// options give one. The memory is never taken from the options, so each call yields a card with
// zeroed blocks.
CardSettings CardOf(const Options& options) {
  CardSettings card;
  card.present = options.card != CardKind::kNone;
  card.activated = options.activated;
  if (!options.ats.empty()) card.ats = options.ats;
  if (!options.uid.empty()) card.uid = options.uid;
  if (!options.atqa.empty()) card.atqa = options.atqa;
  if (options.sak) card.sak = *options.sak;
  card.waitExtensions = options.waitExtensions;
  card.loseEveryAnswer = options.loseEveryAnswer;
  card.leaveAfterBlocks = options.leaveAfterBlocks;
  return card;
}

bool Prepare(Simulator& sim, const Options& options) {
  const CardSettings card = CardOf(options);
  // The memory is still the default 64 whole blocks, so a refusal can only come from the UID
  // length.
  if (!sim.SetCard(card)) {
    std::fprintf(stderr, "rdr-sim: the UID must be 4, 7 or 10 bytes\n");
    return false;
  }
  // A kIso card gets no application: it can be activated, but its I-blocks stay unanswered.
  if (options.card != CardKind::kNone && options.card != CardKind::kIso) {
    sim.SetCardApplication(
        std::make_shared<DesfireCardApplication>(DesfireCardWithUid(options.card, card.uid)));
  }
  if (options.sam) {
    // One SAM sits in all the slots, so they share its key entries and power state: deactivating
    // it through one slot ends the sessions of all.
    auto sam = std::make_shared<SimulatedSam>();
    sam->SetKey(0, kDemoKey0.data(), 0);
    sam->SetKey(1, kDemoKey1.data(), 0);
    sam->SetKey(5, kDemoHostKey.data(), 0);
    for (int slot = 0; slot < static_cast<int>(kSamSlots); ++slot) sim.SetSam(slot, sam);
  }
  // Faults are used up one per answer in this order: a drop with count 2 followed by a delay with
  // count 1 loses two answers and delays the third.
  for (const FaultRequest& request : options.faults) {
    for (int i = 0; i < request.count; ++i) sim.Inject(request.fault);
  }
  return true;
}

// SIGUSR2 places the card again as it was at the start (SIGUSR1 toggles it, below).
void PlaceCardAgain(Simulator& sim, const Options& options) {
  // Built from the options and not from sim.Card(), so whatever the host wrote to the blocks is
  // gone and the fault counters start afresh.
  CardSettings card = CardOf(options);
  card.present = options.card != CardKind::kNone;
  sim.SetCard(card);
  if (options.verbose) std::fprintf(stderr, "rdr-sim: card %s\n", card.present ? "in" : "out");
}

// A command as the log shows it: printable text as it is, anything else in hex.
void LogCommand(const Bytes& command) {
  bool printable = !command.empty();
  for (uint8_t b : command) printable = printable && b >= 0x20 && b < 0x7F;
  if (printable) {
    // The bytes have no terminating zero, so the precision bounds what is printed.
    std::fprintf(stderr, "rdr-sim: <- \"%.*s\"\n", static_cast<int>(command.size()),
                 reinterpret_cast<const char*>(command.data()));
    return;
  }
  std::fprintf(stderr, "rdr-sim: <-");
  for (uint8_t b : command) std::fprintf(stderr, " %02X", b);
  std::fprintf(stderr, "\n");
}

// Takes the card out of the field or puts it back, as a hand would.
void ToggleCard(Simulator& sim, const Options& options) {
  if (options.card == CardKind::kNone) return;
  // Takes the card's present state, so memory written by the host survives the removal.
  CardSettings card = sim.Card();
  card.present = !card.present;
  // A card coming back has lost its activation, even one first placed activated: the host must
  // select it again.
  card.activated = false;
  sim.SetCard(card);
  if (options.verbose) {
    std::fprintf(stderr, "rdr-sim: card %s\n", card.present ? "back in the field" : "taken away");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int parsed = ParseOptions(argc, argv, options);
  // A negative result means carry on; anything else is the exit status.
  if (parsed >= 0) return parsed;
  if (!options.firmwareFile.empty()) return WriteFirmwareImage(options) ? 0 : 1;

  // Stop signals are taken synchronously below; the serving thread inherits the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  // The stop set stays separate so that the loop can tell ending signals from the two card
  // signals.
  sigset_t watched = stop;
  sigaddset(&watched, SIGUSR1);
  sigaddset(&watched, SIGUSR2);
  // Must precede sim.Start(): a thread with SIGUSR1 unblocked could receive it, and its default
  // action ends the process.
  pthread_sigmask(SIG_BLOCK, &watched, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::string holder;
  // Checked before LinkTo, which would replace the other simulator's link.
  if (!options.link.empty() && !options.force && LinkHeldByRunningSimulator(options.link, holder)) {
    std::fprintf(stderr,
                 "rdr-sim: %s is the link of a running simulator (to %s); stop that one, "
                 "choose another --link, or give --force\n",
                 options.link.c_str(), holder.c_str());
    return 1;
  }
  Simulator sim(options.reader);
  if (!Prepare(sim, options)) return 2;
  if (!sim.Start()) {
    std::fprintf(stderr, "rdr-sim: could not open a pseudo-terminal\n");
    return 1;
  }
  if (!options.link.empty() && !sim.LinkTo(options.link)) {
    std::fprintf(stderr, "rdr-sim: could not link %s to %s\n", options.link.c_str(),
                 sim.Port().c_str());
    return 1;
  }
  // wineserver opens a port without O_NOCTTY: it must find the pty taken.
  if (options.ownSession && !HoldInOwnSession(sim.Port())) {
    std::fprintf(stderr, "rdr-sim: could not hold %s in a session of its own\n",
                 sim.Port().c_str());
    return 1;
  }
  std::printf("%s\n", options.link.empty() ? sim.Port().c_str() : options.link.c_str());
  // Piped stdout is fully buffered; without the flush a script waiting for the port name would
  // hang.
  std::fflush(stdout);
  if (options.verbose) {
    std::fprintf(stderr, "rdr-sim: %s, %s, %u baud, station %u on %s\n",
                 options.reader.version.c_str(),
                 options.reader.protocol == Protocol::kAscii ? "ascii" : "binary",
                 options.reader.baud, options.reader.station, sim.Port().c_str());
  }

  const timespec tick = {0, 20 * 1000 * 1000};
  auto nextCycle =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options.cardCycleMs);
  for (;;) {
    // Returns -1 when the 20 ms pass without a signal, so card cycling and the log still get their
    // turn.
    const int signal = sigtimedwait(&watched, nullptr, &tick);
    if (signal >= 0 && sigismember(&stop, signal) == 1) break;
    if (signal == SIGUSR1) ToggleCard(sim, options);
    if (signal == SIGUSR2) PlaceCardAgain(sim, options);
    if (options.cardCycleMs > 0 && std::chrono::steady_clock::now() >= nextCycle) {
      ToggleCard(sim, options);
      // Advances from the planned time, not from now, so late ticks do not add up to drift.
      nextCycle += std::chrono::milliseconds(options.cardCycleMs);
    }
    // Taken even when not verbose, since this empties the simulator's records, which would
    // otherwise grow throughout a long run.
    const std::vector<Bytes> commands = sim.TakeCommands();
    if (options.verbose) {
      for (uint32_t rate : sim.TakeForeignRates()) {
        std::fprintf(stderr, "rdr-sim: ignored bytes at %u baud\n", rate);
      }
      for (const Bytes& command : commands) LogCommand(command);
    }
  }
  sim.Stop();
  return 0;
}
