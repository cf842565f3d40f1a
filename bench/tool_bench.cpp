// The rdr tool as a script runs it: `rdr send PORT v` as a process against a simulated reader,
// with the settings cache warm, with --baud/--protocol given, and with no cache at all (the
// tool probes). The first two should cost the same: a warm cache is a fixed open.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_main.h"
#include "rdrsim/sim.h"

extern char** environ;

namespace rdrbench {
namespace {

namespace fs = std::filesystem;

// A rate the tool's probing reaches only after six failed tries.
constexpr uint32_t kBaud = 57600;

struct Rig {
  rdrsim::Simulator sim;
  fs::path cache;
  Rig() : sim(Settings()) {
    sim.Start();
    cache = fs::temp_directory_path() / ("rdr-tool-bench-" + std::to_string(getpid()));
    fs::create_directories(cache);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  }
  ~Rig() {
    std::error_code ignored;
    fs::remove_all(cache, ignored);
  }
  static rdrsim::ReaderSettings Settings() {
    rdrsim::ReaderSettings settings;
    settings.baud = kBaud;
    return settings;
  }
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

// Runs the tool to its end; false when it did not exit 0.
bool RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string tool = RDR_TOOL_PATH;
  argv.push_back(tool.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Send(benchmark::State& state, const std::vector<std::string>& extra, bool cold) {
  Rig& rig = TheRig();
  std::vector<std::string> args = {"send", rig.sim.Port(), "v"};
  args.insert(args.end(), extra.begin(), extra.end());
  // A first run leaves the settings in the cache.
  if (!RunTool({"send", rig.sim.Port(), "v"})) state.SkipWithError("rdr send failed");
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      std::error_code ignored;
      fs::remove(rig.cache / "rdr" / "ports", ignored);
      state.ResumeTiming();
    }
    if (!RunTool(args)) state.SkipWithError("rdr send failed");
  }
}

void Register() {
  benchmark::RegisterBenchmark("tool/send/warm_cache", Send, std::vector<std::string>{}, false)
      ->Iterations(20)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(
      "tool/send/fixed_settings", Send,
      std::vector<std::string>{"--baud", std::to_string(kBaud), "--protocol", "binary"}, false)
      ->Iterations(20)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("tool/send/probing", Send, std::vector<std::string>{}, true)
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace rdrbench

int main(int argc, char** argv) {
  return rdrbench::RunBenchmarks(argc, argv, rdrbench::Register);
}
