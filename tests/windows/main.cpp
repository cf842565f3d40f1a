// The dynamically loading test program: rdr.dll is looked up next to the program, as a host
// that ships it beside its executable would.
#include <gtest/gtest.h>

#include <cstdio>

#include "exports.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string missing = rdrwin::LoadExports("rdr.dll", rdrwin::dll);
  if (missing == "LoadLibraryA failed") {
    std::fprintf(stderr, "rdr.dll could not be loaded\n");
    return 1;
  }
  // A missing name would be a call through a null pointer: only the export test runs then.
  if (!missing.empty()) {
    std::fprintf(stderr, "rdr.dll lacks: %s\n", missing.c_str());
    GTEST_FLAG_SET(filter, "Exports.*");
  }
  return RUN_ALL_TESTS();
}
