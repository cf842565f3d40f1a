// rdr demo: a whole narrated session against a simulated reader started in-process.
#include <cstdio>

#include "commands.h"
#include "exit_codes.h"

#ifdef RDR_HAVE_DEMO
#include "demo.h"
#endif

namespace rdrtool {

namespace {

int RunDemoCommand() {
#ifdef RDR_HAVE_DEMO
  return RunDemo();
#else
  std::fprintf(stderr, "rdr: demo not built\n");
  return kExitUsage;
#endif
}

}  // namespace

void AddDemo(CLI::App& app, const CommonOptions&, Action& action) {
  CLI::App* sub = AddSubcommand(
      app, "demo", "Run a narrated session against a simulated reader (no hardware needed)");
  sub->callback([&] { action = RunDemoCommand; });
}

}  // namespace rdrtool
