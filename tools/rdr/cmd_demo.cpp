// rdr demo: a whole narrated session against a simulated reader started in-process.
#include <unistd.h>

#include <cstdio>

#include "commands.h"
#include "exit_codes.h"
#include "report.h"

#ifdef RDR_HAVE_DEMO
#include "demo.h"
#endif

namespace rdrtool {

namespace {

int RunDemoCommand(bool json) {
#ifdef RDR_HAVE_DEMO
  if (!json) return RunDemo();
  // Under --json stdout holds the document alone: the narration goes to stderr.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  const int code = RunDemo();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  if (code != kExitOk) Record(code, "demo_failed", "a step of the demo did not check out");
  return code;
#else
  (void)json;
  std::fprintf(stderr, "rdr: demo not built\n");
  return kExitUsage;
#endif
}

}  // namespace

void AddDemo(CLI::App& app, const CommonOptions& common, Action& action) {
  CLI::App* sub = AddSubcommand(
      app, "demo", "Run a narrated session against a simulated reader (no hardware needed)");
  sub->callback([&] { action = [&] { return RunDemoCommand(common.json); }; });
}

}  // namespace rdrtool
