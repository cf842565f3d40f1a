// The reader's command set: command characters, how much ascii data follows them, and who
// answers. Ascii commands arrive with nothing appended, so the table is also the grammar that
// tells where one command ends; binary frames delimit themselves and the table only splits a
// payload into command and data.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader_state.h"

namespace rdrsim {

// How much ascii data follows a command's characters.
struct DataShape {
  enum class Kind {
    kNone,      // nothing
    kFixed,     // exactly `count` characters, e.g. a register number in two hex digits
    kUntilCr,   // everything up to and including a carriage return
    kHexBlock,  // a count byte, an option byte, `count` more header bytes, then as many bytes
                // as the count byte says, all as hex pairs
  };
  Kind kind = Kind::kNone;
  size_t count = 0;
};

// The data length the shape asks for, judged from the data that has arrived so far; nothing
// while that cannot be told yet.
std::optional<size_t> DataLength(const DataShape& shape, std::string_view data);

using CommandHandler = std::function<Reply(ReaderState& reader, const Bytes& data)>;

struct CommandEntry {
  std::string text;
  DataShape data;
  CommandHandler handler;  // empty for a command that only a script answers
};

class CommandTable {
 public:
  // Replaces an entry with the same text.
  void Add(CommandEntry entry);
  bool Has(std::string_view text) const;
  // The longest entry whose text begins `input`.
  const CommandEntry* Longest(std::string_view input) const;
  // True when `input` could still grow into a longer entry's text.
  bool Extends(std::string_view input) const;
  // True when `input` begins some entry's text (or equals it).
  bool Begins(std::string_view input) const;

 private:
  std::vector<CommandEntry> entries_;
};

// What the start of the pending ascii input amounts to.
struct AsciiScan {
  enum class Result {
    kNeedMore,  // wait for more characters
    kSkip,      // a CR or LF between commands: dropped without an answer
    kCommand,   // `entry` with its data: the first `length` characters
    kUnknown,   // the first `length` characters make no command
  };
  Result result = Result::kNeedMore;
  const CommandEntry* entry = nullptr;
  size_t length = 0;
};

// `quiet`: the host has stopped sending, so whatever is pending has to be decided now.
AsciiScan ScanAscii(const CommandTable& table, std::string_view pending, bool quiet);

inline std::string_view AsText(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace rdrsim
