/*
 * Builds the command table of one reader model. It starts from the built-in commands and adds the
 * rows whose mask holds the model's bit, then the SAM slot command where the model or version text
 * calls for it. Add replaces an entry of equal text, so a model's row takes over from a built-in
 * command with the same characters; that makes the order of these steps matter.
 */
#include "model_commands.h"

#include <algorithm>
#include <cctype>

#include "builtin_commands.h"
#include "model_handlers.h"

namespace rdrsim {

namespace {

using Kind = DataShape::Kind;

// One bit per model, so a row can name several models and one AND tests it. The bootloader and the
// unknown model are in no mask, which leaves them with the built-in commands.
enum : unsigned {
  kP = 1u << static_cast<unsigned>(Model::kPolyband),
  kB = 1u << static_cast<unsigned>(Model::kBrio),
  kC = 1u << static_cast<unsigned>(Model::kCobalt),
  kT = 1u << static_cast<unsigned>(Model::kTav),
  kReaders = kP | kB | kC | kT,
};

// Ascii hex digits for `bytes` bytes of data.
constexpr DataShape Hex(size_t bytes) {
  // Two characters per byte: Hex(7) makes ScanAscii wait for 14 characters before the command
  // counts as complete.
  return {Kind::kFixed, 2 * bytes};
}

// Rows may share a text, as the two for "t" do, only while their masks do not overlap; otherwise
// the later row would replace the earlier one.
struct ModelCommand {
  const char* text;
  DataShape data;
  Reply (*handler)(ReaderState&, const Bytes&);
  unsigned models;
};

// Which model has which command: the host's translation tables, read the other way round.
const ModelCommand kModelCommands[] = {
    {"s", {}, Select, kReaders},
    {"h", {}, Select, kP | kB},
    {"pon", {}, AntennaOn, kReaders},
    {"poff", {}, AntennaOff, kReaders},
    {"oa", {}, Accept, kP | kB},
    {"ob", {}, Accept, kP | kB},
    {"ot", {}, Accept, kP | kB},
    {"os", {}, Accept, kP | kB},
    {"ov", {}, Accept, kP},
    {"oe", {}, Accept, kP},
    {"oi", {}, Accept, kP},
    {"od", {}, Accept, kP},
    {"k", Hex(1), LockBlock, kP | kB},
    {"pw", Hex(1), WriteUserport, kReaders},
    {"rp", Hex(1), ReadRegister, kP | kB | kT},
    {"wp", Hex(2), WriteRegister, kP | kB | kT},
    {"re", Hex(1), ReadRegister, kC},
    {"we", Hex(2), WriteRegister, kC},
    {"ox", {}, ApplyRegisters, kP | kB},
    {"wm", Hex(7), WriteMasterKey, kB | kC},
    {"m", {Kind::kUntilCr, 0}, Multiselect, kP | kB | kC},
    {"c", {}, ContinuousRead, kReaders},
    {"t", {Kind::kHexBlock, 0}, TransferWithFixedHalt, kP | kB},
    {"t", {Kind::kHexBlock, 0}, Transfer, kC},
    {"t0002000F0063635000", {}, FixedHalt, kP | kB},
    {"l", Hex(7), Login, kReaders},
    {"rb", Hex(1), ReadBlock, kReaders},
    {"wb", Hex(1 + kCardBlockSize), WriteBlock, kReaders},
    {"rv", Hex(1), ReadValue, kP | kB | kC},
    {"wv", Hex(5), WriteValue, kP | kB | kC},
    {"+", Hex(5), IncrementValue, kP | kB | kC},
    {"-", Hex(5), DecrementValue, kP | kB | kC},
    {"=", Hex(2), CopyValue, kP | kB | kC},
    {"dg", {}, Accept, kP | kB | kT},
    {"dr", {}, Accept, kP | kB | kT},
    {"dn", {}, Accept, kP | kB | kT},
};

}  // namespace

bool HasSamSlots(Model model, const std::string& version) {
  if (model == Model::kPolyband) return true;
  // A model outside the masks has no slots, even if its version text holds the word searched for
  // below.
  if ((kReaders & (1u << static_cast<unsigned>(model))) == 0) return false;
  std::string lower = version;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("vanta") != std::string::npos;
}

// The size of an "e" block follows from its first byte: a count of 5 makes 4 + 2 * 2 + 2 * 5 = 18
// characters.
CommandTable ModelCommands(Model model, const std::string& version) {
  CommandTable table = BuiltinCommands();
  const unsigned bit = 1u << static_cast<unsigned>(model);
  for (const ModelCommand& command : kModelCommands) {
    if (command.models & bit) table.Add({command.text, command.data, command.handler});
  }
  // n, control, time-out, speed, then n bytes.
  if (HasSamSlots(model, version)) table.Add({"e", {Kind::kHexBlock, 2}, SamSlot});
  return table;
}

}  // namespace rdrsim
