// The body of every benchmark program's main: its own registrations, then Google Benchmark's
// flags and run.
#pragma once

#include <benchmark/benchmark.h>

namespace rdrbench {

inline int RunBenchmarks(int argc, char** argv, void (*registerAll)()) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace rdrbench
