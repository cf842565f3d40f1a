#include "command_table.h"

#include <algorithm>

#include "hex.h"

namespace rdrsim {

std::optional<size_t> DataLength(const DataShape& shape, std::string_view data) {
  switch (shape.kind) {
    case DataShape::Kind::kNone:
      return 0;
    case DataShape::Kind::kFixed:
      return shape.count;
    case DataShape::Kind::kUntilCr: {
      const size_t cr = data.find('\r');
      if (cr == std::string_view::npos) return std::nullopt;
      return cr + 1;
    }
    case DataShape::Kind::kHexBlock: {
      if (data.size() < 2) return std::nullopt;
      // A count that is no hex pair cannot size the block: the handler gets the two
      // characters and answers the malformed command.
      const std::optional<uint8_t> count = ParseHexByte(data);
      if (!count) return 2;
      return 4 + 2 * shape.count + 2 * size_t{*count};
    }
  }
  return 0;
}

void CommandTable::Add(CommandEntry entry) {
  for (CommandEntry& existing : entries_) {
    if (existing.text == entry.text) {
      existing = std::move(entry);
      return;
    }
  }
  entries_.push_back(std::move(entry));
}

bool CommandTable::Has(std::string_view text) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const CommandEntry& e) { return e.text == text; });
}

const CommandEntry* CommandTable::Longest(std::string_view input) const {
  const CommandEntry* best = nullptr;
  for (const CommandEntry& entry : entries_) {
    if (entry.text.empty() || !input.starts_with(entry.text)) continue;
    if (best == nullptr || entry.text.size() > best->text.size()) best = &entry;
  }
  return best;
}

bool CommandTable::Extends(std::string_view input) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const CommandEntry& e) {
    return e.text.size() > input.size() && std::string_view(e.text).starts_with(input);
  });
}

bool CommandTable::Begins(std::string_view input) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const CommandEntry& e) {
    return std::string_view(e.text).starts_with(input);
  });
}

AsciiScan ScanAscii(const CommandTable& table, std::string_view pending, bool quiet) {
  using Result = AsciiScan::Result;
  if (pending.empty()) return {};
  if (pending[0] == '\r' || pending[0] == '\n') return {Result::kSkip, nullptr, 1};
  // A command that begins a longer one waits for the next character (or the quiet line).
  if (!quiet && table.Extends(pending)) return {};
  const CommandEntry* entry = table.Longest(pending);
  if (entry != nullptr) {
    const std::string_view data = pending.substr(entry->text.size());
    const std::optional<size_t> need = DataLength(entry->data, data);
    if (need && *need <= data.size()) {
      return {Result::kCommand, entry, entry->text.size() + *need};
    }
    if (!quiet) return {};
    return {Result::kUnknown, nullptr, pending.size()};
  }
  // As the firmware reads them: characters are taken while they may still begin a command,
  // and the one that cannot is taken with them.
  size_t length = 1;
  while (length < pending.size() && table.Begins(pending.substr(0, length))) ++length;
  return {Result::kUnknown, nullptr, length};
}

}  // namespace rdrsim
