// Where an ascii command ends, for each shape of data that may follow it.
#include <gtest/gtest.h>

#include "../../sim/reader/command_table.h"

namespace rdrsim {
namespace {

using Result = AsciiScan::Result;
using Kind = DataShape::Kind;

// "v" is a command and also the start of "vx", while "p" only begins "pr", so both kinds of
// unfinished input occur. The other entries take two fixed characters, text up to a carriage
// return, or a counted hex block.
CommandTable Table() {
  CommandTable table;
  table.Add({"v", {}, {}});
  table.Add({"vx", {}, {}});
  table.Add({"pr", {}, {}});
  table.Add({"rp", {Kind::kFixed, 2}, {}});
  table.Add({"m", {Kind::kUntilCr, 0}, {}});
  table.Add({"t", {Kind::kHexBlock, 0}, {}});
  return table;
}

// The quiet flag settles input that could still grow: "v" waits at first and is a command once
// quiet. The length covers the command with its data: "t020FAABB" is one letter, four digits of
// count and option and two bytes in four digits, 9 in all. While more is needed it is 0; for
// unknown input it is what to drop.
TEST(AsciiGrammar, WhereCommandsEnd) {
  struct Case {
    const char* pending;
    bool quiet;
    Result result;
    size_t length;
    const char* entry;
  } cases[] = {
      {"v", false, Result::kNeedMore, 0, nullptr},  // may still become "vx"
      {"v", true, Result::kCommand, 1, "v"},
      {"vx", false, Result::kCommand, 2, "vx"},
      {"vy", false, Result::kCommand, 1, "v"},
      {"p", false, Result::kNeedMore, 0, nullptr},
      {"p", true, Result::kUnknown, 1, nullptr},
      {"pq", false, Result::kUnknown, 2, nullptr},
      {"zv", false, Result::kUnknown, 1, nullptr},
      {"rp0", false, Result::kNeedMore, 0, nullptr},
      {"rp0", true, Result::kUnknown, 3, nullptr},
      {"rp0C", false, Result::kCommand, 4, "rp"},
      {"m12", false, Result::kNeedMore, 0, nullptr},
      {"m12\r", false, Result::kCommand, 4, "m"},
      {"m\r", false, Result::kCommand, 2, "m"},
      {"t020F", false, Result::kNeedMore, 0, nullptr},
      {"t020FAAB", false, Result::kNeedMore, 0, nullptr},
      {"t020FAABB", false, Result::kCommand, 9, "t"},
      {"t000F", false, Result::kCommand, 5, "t"},
      {"tzz", false, Result::kCommand, 3, "t"},  // no count to size it by: the handler decides
      {"\n", false, Result::kSkip, 1, nullptr},
  };
  const CommandTable table = Table();
  for (const Case& c : cases) {
    const AsciiScan scan = ScanAscii(table, c.pending, c.quiet);
    EXPECT_EQ(scan.result, c.result) << c.pending << (c.quiet ? " quiet" : "");
    EXPECT_EQ(scan.length, c.length) << c.pending;
    // Rows without an entry name check the result and length only.
    if (c.entry != nullptr) {
      ASSERT_NE(scan.entry, nullptr) << c.pending;
      EXPECT_EQ(scan.entry->text, c.entry) << c.pending;
    }
  }
}

}  // namespace
}  // namespace rdrsim
