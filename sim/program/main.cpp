// rdr-sim: the simulated reader as a program, for development and tests without hardware.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>

#include "controlling_tty.h"
#include "firmware_image.h"
#include "options.h"
#include "rdrsim/desfire_card.h"
#include "rdrsim/desfire_card_application.h"
#include "rdrsim/sam.h"
#include "rdrsim/sim.h"

namespace {

using namespace rdrsim;
using namespace rdrsim::program;

// The DESFire card answers GetVersion with the UID the reader's anticollision finds.
DesfireCard DemoCardWithUid(const Bytes& uid) {
  // A UID shorter than the card's leaves zeros at the end, and a longer one is cut, so the copy
  // stays inside both arrays.
  DesfireUid fixed{};
  std::copy_n(uid.begin(), std::min(uid.size(), fixed.size()), fixed.begin());
  DesfireCard card(fixed);
  card.PersonaliseDemo();
  return card;
}

// Runs before Start, so the card, the SAM and the faults are in place before the port exists.
void Prepare(Simulator& sim, const Options& options) {
  CardSettings card;
  card.present = options.card != CardKind::kNone;
  card.activated = options.activated;
  sim.SetCard(card);
  if (options.card == CardKind::kDesfire)
    sim.SetCardApplication(std::make_shared<DesfireCardApplication>(DemoCardWithUid(card.uid)));
  if (options.sam) {
    // One SAM object goes to every slot, so the keys are set once, at entries 0, 1 and 5.
    auto sam = std::make_shared<SimulatedSam>();
    sam->SetKey(0, kDemoKey0.data(), 0);
    sam->SetKey(1, kDemoKey1.data(), 0);
    sam->SetKey(5, kDemoHostKey.data(), 0);
    for (int slot = 0; slot < static_cast<int>(kSamSlots); ++slot) sim.SetSam(slot, sam);
  }
  // Each request is unrolled into single faults in command line order: "drop:2" and then "delay"
  // inject drop, drop, delay.
  for (const FaultRequest& request : options.faults) {
    for (int i = 0; i < request.count; ++i) sim.Inject(request.fault);
  }
}

// A command as the log shows it: printable text as it is, anything else in hex.
void LogCommand(const Bytes& command) {
  // One byte outside 0x20..0x7E, such as a CR, sends the whole command to the hex form; so does an
  // empty command, which logs only the arrow.
  bool printable = !command.empty();
  for (uint8_t b : command) printable = printable && b >= 0x20 && b < 0x7F;
  if (printable) {
    // The bytes carry no terminator, so the precision tells fprintf where to stop.
    std::fprintf(stderr, "rdr-sim: <- \"%.*s\"\n", static_cast<int>(command.size()),
                 reinterpret_cast<const char*>(command.data()));
    return;
  }
  std::fprintf(stderr, "rdr-sim: <-");
  for (uint8_t b : command) std::fprintf(stderr, " %02X", b);
  std::fprintf(stderr, "\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int parsed = ParseOptions(argc, argv, options);
  if (parsed >= 0) return parsed;
  if (!options.firmwareFile.empty()) return WriteFirmwareImage(options) ? 0 : 1;

  // Stop signals are taken synchronously below; the serving thread inherits the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  // Has to come before Start, because a thread takes its mask when it is created; sigtimedwait
  // also needs these signals blocked, or their default action would end the process.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Writing to a pipe whose reader has gone then fails with an error instead of killing the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  Simulator sim(options.reader);
  Prepare(sim, options);
  // Start comes first because the link and the session below both need the port's path.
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
  // Printed only once the port is open, linked and held as asked, so a script may take this line
  // as the sign to go on. The flush matters when stdout is a pipe, which is buffered in full.
  std::printf("%s\n", options.link.empty() ? sim.Port().c_str() : options.link.c_str());
  std::fflush(stdout);
  if (options.verbose) {
    std::fprintf(stderr, "rdr-sim: %s, %s, %u baud, station %u on %s\n",
                 options.reader.version.c_str(),
                 options.reader.protocol == Protocol::kAscii ? "ascii" : "binary",
                 options.reader.baud, options.reader.station, sim.Port().c_str());
  }

  const timespec tick = {0, 20 * 1000 * 1000};
  // A timeout returns -1 and runs the body, about every 20 ms; a stop signal returns its positive
  // number and ends the loop.
  while (sigtimedwait(&stop, nullptr, &tick) < 0) {
    const std::vector<Bytes> commands = sim.TakeCommands();
    if (options.verbose) {
      for (const Bytes& command : commands) LogCommand(command);
    }
  }
  sim.Stop();
  return 0;
}
