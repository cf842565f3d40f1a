// rdr watch PORT: the reader's continuous read, shown as its results stream in, until Ctrl-C.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "card_events.h"
#include "commands.h"
#include "exchange.h"
#include "exit_codes.h"
#include "report.h"
#include "session.h"
#include "watch_wait.h"

namespace rdrtool {

namespace {

// Starts the reader's continuous read and shows what arrives until a stop signal, a limit or the
// loss of the port ends it. RunWatch polls for results in one loop. Without --changes it prints
// each result; with it, results and quiet spells go to a CardEvents tracker, and only the events
// that come back are shown through ShowEvent. The start is a command followed by a switch to
// continuous receiving, and leaving the loop normally undoes both. Times are counted from just
// before the command is sent.
struct WatchArgs {
  std::string port;
  int count = 0;
  bool changes = false;
  double durationS = 0;  // 0: until Ctrl-C
  int leaveMs = 250;
};

// Uses the steady clock, so a change of the system time cannot bend the event times or the
// --duration limit.
double ElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// One event as text or as a JSON line.
void ShowEvent(const CardEvent& event, double ms, const CommonOptions& common) {
  if (common.json) {
    Json line = Json::Object();
    line.Set("seconds", ms / 1000);
    line.Set("event", event.Name());
    line.Set("uid", event.uid);
    std::printf("%s\n", line.Dump().c_str());
  } else {
    std::printf("%8.3f s  card %-7s %s\n", ms / 1000, event.Name(), event.uid.c_str());
  }
  // Flushed for each event, because stdout into a pipe is buffered and a program reading it would
  // otherwise get events late.
  std::fflush(stdout);
}

int RunWatch(const WatchArgs& args, const CommonOptions& common) {
  // Caught from the start: a Ctrl-C while the port is being opened still stops cleanly.
  CatchStopSignals();
  Doc().Set("model", Json());
  // Starts at zero and is updated with each result, so the final document has the right count on
  // every way out.
  Doc().Set("results", 0);
  auto session = OpenSession(args.port, common);
  if (!session) return NoReader();
  Doc().Set("model", session->Model());
  if (RDR_IsCommandAvailable(session->Reader(), "continuous read") == 0) {
    return Fail(kExitRefused, "not_available", session->Model() + " has no continuous read");
  }
  // A stop caught while the port was opening ends here, before the continuous read is started, so
  // there is nothing to stop on the reader.
  if (stopRequested != 0) return kExitOk;
  const auto start = std::chrono::steady_clock::now();
  std::FILE* out = HumanOut(common);
  std::fprintf(out, "watching %s (%s); Ctrl-C stops\n", session->Port().c_str(),
               session->Model().c_str());
  std::fflush(out);
  RDR_SendCommand2(session->Reader(), "continuous read", nullptr, 0);
  RDR_SetCommContRcv(session->Comm(), RDR_RECEIVE_CONTINUOUS);
  int results = 0;
  int events = 0;
  bool portGone = false;
  Bytes buffer(1025, 0);
  CardEvents tracker(args.leaveMs);
  const double endMs = args.durationS * 1000;
  // The limits are tested once per pass, between reads. --count counts events with --changes and
  // results without it; zero turns either limit off. A duration of 2.5 s gives an endMs of 2500.
  while (stopRequested == 0 &&
         (args.count == 0 || (args.changes ? events : results) < args.count) &&
         (endMs <= 0 || ElapsedMs(start) < endMs)) {
    int32_t length = 0;
    RDR_GetData2(session->Reader(), buffer.data(), &length);
    if (length <= 0) {
      // A departure shows only as silence, so the tracker must be asked on passes without data.
      // This comes before the wait, so that a departure already due is shown without waiting for
      // input.
      if (args.changes) {
        if (auto left = tracker.OnQuiet(ElapsedMs(start))) {
          ShowEvent(*left, ElapsedMs(start), common);
          ++events;
        }
      }
      // A false return is taken as the port being gone, which ends the watch with an error instead
      // of polling a dead port.
      if (!WaitForInput(session->Comm())) {
        portGone = true;
        break;
      }
      continue;
    }
    // The copy is capped at 1024 bytes, one less than the buffer: a reported length of 1500 still
    // copies 1024, where the plain length would run past the end.
    const Bytes answer(buffer.begin(), buffer.begin() + std::min<int32_t>(length, 1024));
    ++results;
    Doc().Set("results", results);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Binary answers become hex digits and ascii ones stay text. The tracker gets this same
    // string, so it works on text in both protocols.
    const std::string shown =
        session->Binary() ? ToHex(answer) : std::string(answer.begin(), answer.end());
    if (args.changes) {
      // One result can give no event or several, hence the loop; results is counted either way.
      for (const CardEvent& event : tracker.OnResult(shown, ElapsedMs(start))) {
        ShowEvent(event, ElapsedMs(start), common);
        ++events;
      }
      continue;
    }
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
  // Returns before the stop sequence below, since there is no open port left to send it through.
  if (portGone) {
    return Fail(kExitNoReader, "port_closed",
                session->Port() + " was closed after " + std::to_string(results) + " results");
  }
  // Ascii readers stop on the abort's "."; a binary reader is stopped by its reset. Nothing
  // empties the port after it: that would also discard the reset before it is out.
  RDR_SetCommContRcv(session->Comm(), RDR_RECEIVE_NORMAL);
  RDR_AbortContinuousRead(session->Comm());
  if (session->Binary()) RDR_ResetReader(session->Reader());
  if (args.changes) {
    std::fprintf(out, "stopped after %d event%s\n", events, events == 1 ? "" : "s");
  } else {
    std::fprintf(out, "stopped after %d result%s\n", results, results == 1 ? "" : "s");
  }
  return kExitOk;
}

}  // namespace

void AddWatch(CLI::App& app, const CommonOptions& common, Action& action) {
  CLI::App* sub =
      AddSubcommand(app, "watch", "Run the reader's continuous read and show its results");
  auto args = std::make_shared<WatchArgs>();
  sub->add_option("PORT", args->port, "Serial port (default $RDR_PORT)");
  sub->add_option("--count", args->count,
                  "Stop after this many results, or events with --changes (0: no limit)")
      ->check(CLI::NonNegativeNumber);
  sub->add_flag("--changes", args->changes,
                "Show a card's arrival and departure (with its UID) instead of every result");
  sub->add_option("--duration", args->durationS, "Stop after this many seconds (0: no limit)")
      ->check(CLI::NonNegativeNumber);
  sub->add_option("--leave-ms", args->leaveMs,
                  "With --changes: a card has left when no result came for this long")
      ->check(CLI::Range(20, 60000))
      ->capture_default_str();
  sub->footer(
      "With --json every result (or event) is one JSON object on a line of its own, and the\n"
      "last line is the run's document with \"ok\", \"results\" and \"error\".\n"
      "The response time-out is --timeout, as for every command; --duration ends the watch.");
  // Capturing args by value keeps the option storage alive until the action runs, long after
  // AddWatch has returned.
  sub->callback([&, args] { action = [&, args] { return RunWatch(*args, common); }; });
}

}  // namespace rdrtool
