// rdr demo: a whole narrated session against a simulated reader. The session lives in the
// rdr-demo program beside rdr (the simulated reader needs libcrypto, which rdr itself does
// not), and rdr runs it and waits for it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "report.h"

#ifndef _WIN32
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace rdrtool {

namespace {

int RunDemoCommand(bool json) {
#ifdef _WIN32
  (void)json;
  return Fail(kExitNoReader, "no_demo", "the demo needs the simulated reader, which Windows lacks");
#else
  // The program's own folder, not PATH: the demo of this very installation runs.
  char self[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string demo = "rdr-demo";
  if (length > 0) {
    std::string path(self, static_cast<size_t>(length));
    demo = path.substr(0, path.rfind('/') + 1) + "rdr-demo";
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    // Under --json stdout holds the document alone: the narration goes to stderr.
    if (json) dup2(STDERR_FILENO, STDOUT_FILENO);
    char* const argv[] = {const_cast<char*>("rdr-demo"), nullptr};
    execv(demo.c_str(), argv);
    std::fprintf(stderr, "rdr: cannot run %s (%s); it comes with the simulated reader (rdr-sim)\n",
                 demo.c_str(), std::strerror(errno));
    _exit(kExitNoReader);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    return Fail(kExitNoReader, "no_demo", "cannot run " + demo);
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : kExitRefused;
  if (code != kExitOk) Record(code, "demo_failed", "a step of the demo did not check out");
  return code;
#endif
}

}  // namespace

void AddDemo(CLI::App& app, const CommonOptions& common, Action& action) {
  CLI::App* sub = AddSubcommand(
      app, "demo", "Run a narrated session against a simulated reader (no hardware needed)");
  sub->callback([&] { action = [&] { return RunDemoCommand(common.json); }; });
}

}  // namespace rdrtool
