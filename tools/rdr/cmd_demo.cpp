// rdr demo: a whole narrated session against a simulated reader. The session lives in the
// rdr-demo program beside rdr (the simulated reader needs libcrypto, which rdr itself does
// not), and rdr runs it in its place.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "exit_codes.h"

#ifndef _WIN32
#include <limits.h>
#include <unistd.h>
#endif

namespace rdrtool {

namespace {

int RunDemoCommand() {
#ifdef _WIN32
  std::fprintf(stderr, "rdr: the demo needs the simulated reader, which Windows lacks\n");
  return kExitNoReader;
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
  char* const argv[] = {const_cast<char*>("rdr-demo"), nullptr};
  execv(demo.c_str(), argv);
  std::fprintf(stderr, "rdr: cannot run %s (%s); it comes with the simulated reader (rdr-sim)\n",
               demo.c_str(), std::strerror(errno));
  return kExitNoReader;
#endif
}

}  // namespace

void AddDemo(CLI::App& app, const CommonOptions&, Action& action) {
  CLI::App* sub = AddSubcommand(
      app, "demo", "Run a narrated session against a simulated reader (no hardware needed)");
  sub->callback([&] { action = RunDemoCommand; });
}

}  // namespace rdrtool
