// rdr watch PORT: the reader's continuous read, shown as its results stream in, until Ctrl-C.
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "exchange.h"
#include "exit_codes.h"
#include "session.h"

namespace rdrtool {

namespace {

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) {
  stopRequested = 1;
}

// Without SA_RESTART, so that a signal also ends the wait for the port at once.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

struct WatchArgs {
  std::string port;
  int count = 0;
};

// Waits until the port has bytes, a signal arrives or a short while has passed. False when
// the port has gone (the reader was unplugged, the simulator ended).
bool WaitForInput(RDR_COMM comm) {
  const auto fd = static_cast<int>(reinterpret_cast<intptr_t>(RDR_GetCommDeviceHandle(comm)));
  if (fd <= 0) return false;
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, 100) <= 0 || (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

int RunWatch(const WatchArgs& args, const CommonOptions& common) {
  // Caught from the start: a Ctrl-C while the port is being opened still stops cleanly.
  CatchStopSignals();
  auto session = OpenSession(args.port, common);
  if (!session) return NoReader(args.port);
  if (RDR_IsCommandAvailable(session->Reader(), "continuous read") == 0) {
    std::fprintf(stderr, "rdr: %s has no continuous read\n", session->Model().c_str());
    return kExitRefused;
  }
  if (stopRequested != 0) return kExitOk;
  const auto start = std::chrono::steady_clock::now();
  std::FILE* out = HumanOut(common);
  std::fprintf(out, "watching %s (%s); Ctrl-C stops\n", args.port.c_str(),
               session->Model().c_str());
  std::fflush(out);
  RDR_SendCommand2(session->Reader(), "continuous read", nullptr, 0);
  RDR_SetCommContRcv(session->Comm(), RDR_RECEIVE_CONTINUOUS);
  int results = 0;
  bool portGone = false;
  Bytes buffer(1025, 0);
  while (stopRequested == 0 && (args.count == 0 || results < args.count)) {
    int32_t length = 0;
    RDR_GetData2(session->Reader(), buffer.data(), &length);
    if (length <= 0) {
      if (!WaitForInput(session->Comm())) {
        portGone = true;
        break;
      }
      continue;
    }
    const Bytes answer(buffer.begin(), buffer.begin() + std::min<int32_t>(length, 1024));
    ++results;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string shown =
        session->Binary() ? ToHex(answer) : std::string(answer.begin(), answer.end());
    if (common.json) {
      // One JSON object a line, as the results come.
      Json line = Json::Object();
      line.Set("seconds", seconds);
      line.Set("result", shown);
      std::printf("%s\n", line.Dump().c_str());
    } else {
      std::printf("%8.3f s  %s\n", seconds, shown.c_str());
    }
    std::fflush(stdout);
  }
  if (portGone) {
    std::fprintf(stderr, "rdr: %s was closed after %d results\n", args.port.c_str(), results);
    return kExitNoReader;
  }
  // Ascii readers stop on the abort's "."; a binary reader is stopped by its reset. Nothing
  // empties the port after it: that would also discard the reset before it is out.
  RDR_SetCommContRcv(session->Comm(), RDR_RECEIVE_NORMAL);
  RDR_AbortContinuousRead(session->Comm());
  if (session->Binary()) RDR_ResetReader(session->Reader());
  std::fprintf(out, "stopped after %d result%s\n", results, results == 1 ? "" : "s");
  return kExitOk;
}

}  // namespace

void AddWatch(CLI::App& app, const CommonOptions& common, Action& action) {
  CLI::App* sub =
      AddSubcommand(app, "watch", "Run the reader's continuous read and show its results");
  auto args = std::make_shared<WatchArgs>();
  sub->add_option("PORT", args->port, "Serial port")->required();
  sub->add_option("--count", args->count, "Stop after this many results (0: until Ctrl-C)")
      ->check(CLI::NonNegativeNumber);
  sub->footer("With --json every result is one JSON object on a line of its own.");
  sub->callback([&, args] { action = [&, args] { return RunWatch(*args, common); }; });
}

}  // namespace rdrtool
