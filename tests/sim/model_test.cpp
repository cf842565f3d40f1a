// Each reader model answers the commands of its own command set and no others.
#include "host_exchange.h"
#include "sim_host.h"

namespace simtest {
namespace {

using rdrsim::Model;
using rdrsim::Protocol;

// The name must stand at the very start and the major version must fit: "Brio 20.1" is not taken
// for version 2, though it begins with the same characters. "Brio" with no version at all is still
// recognised.
TEST(ModelOf, FollowsTheVersionText) {
  struct Case {
    const char* version;
    Model model;
  } cases[] = {
      {"Polyband 1.07", Model::kPolyband},
      {"Polyband 2.0", Model::kUnknown},
      {"Brio 2.03 X5", Model::kBrio},
      {"Brio", Model::kBrio},
      {"Brio 20.1", Model::kUnknown},
      {"Tav 1.5b 02", Model::kTav},
      {"Cobalt 1.2", Model::kCobalt},
      {"Cobalt 2.0", Model::kUnknown},
      {"Bootloader 1.00", Model::kBootloader},
      {"Bootloader 0.9", Model::kBootloader},
      {"Bootloader 2.00", Model::kUnknown},
      {".Polyband 1.0", Model::kUnknown},
      {"", Model::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(rdrsim::ModelOf(c.version), c.model) << c.version;
}

// One bit for each model, so a command's models are a mask; kReaders is all four, 15.
enum : unsigned { kP = 1, kB = 2, kC = 4, kT = 8, kReaders = kP | kB | kC | kT };

// A model under test and its bit in the masks. With bit 0 no mask can match, so "?" is expected
// for the whole table.
struct ModelCase {
  const char* version;
  unsigned bit;  // the bootloader and the unknown reader have none of the commands below
};

// One command, split so that Command can build it for either protocol: "k" with "05" goes out as
// the characters k05 in ascii and as 'k' and the byte 0x05 in binary.
struct CommandCase {
  const char* text;
  const char* hex;  // data
  unsigned models;
  const char* tail = "";
};

// "m" appears twice because its data is optional; the CR ends it in both forms.
const CommandCase kCommands[] = {
    {"s", "", kReaders},
    {"h", "", kP | kB},
    {"poff", "", kReaders},
    {"pon", "", kReaders},
    {"oa", "", kP | kB},
    {"ob", "", kP | kB},
    {"ot", "", kP | kB},
    {"os", "", kP | kB},
    {"ov", "", kP},
    {"oe", "", kP},
    {"oi", "", kP},
    {"od", "", kP},
    {"k", "05", kP | kB},
    {"pw", "01", kReaders},
    {"rp", "0A", kP | kB | kT},
    {"wp", "0D00", kP | kB | kT},
    {"re", "04", kC},
    {"we", "0700", kC},
    {"ox", "", kP | kB},
    {"wm", "00FFFFFFFFFFFF", kB | kC},
    {"m", "", kP | kB | kC, "\r"},                // multilist
    {"m", "04521C7A2B3D80", kP | kB | kC, "\r"},  // multiselect
    {"c", "", kReaders},
    {"t", "01E326", kP | kB | kC},
    {"l", "01FFFFFFFFFFFF", kReaders},
    {"rb", "05", kReaders},
    {"wb", "05000102030405060708090A0B0C0D0E0F", kReaders},
    {"rv", "05", kP | kB | kC},
    {"wv", "0500000010", kP | kB | kC},
    {"+", "0500000001", kP | kB | kC},
    {"-", "0500000001", kP | kB | kC},
    {"=", "0506", kP | kB | kC},
    {"dg", "", kP | kB | kT},
    {"dr", "", kP | kB | kT},
    {"dn", "", kP | kB | kT},
};

// Each instance pairs one model with one protocol and runs through the whole command table.
class ModelCommands : public SimHost,
                      public ::testing::WithParamInterface<std::tuple<ModelCase, Protocol>> {};

// A fresh reader for each command: in ascii the characters of a command the model lacks are
// read as whatever they may begin, so only the first answer tells.
TEST_P(ModelCommands, AnsweredExactlyByTheirModels) {
  const auto& [model, protocol] = GetParam();
  rdrsim::ReaderSettings settings = Reader(protocol);
  settings.version = model.version;
  for (const CommandCase& c : kCommands) {
    Start(settings);
    ASSERT_TRUE(host_->Write(Command(protocol, c.text, c.hex, c.tail)));
    const Bytes answer = ReadAnswer(*host_, protocol);
    ASSERT_FALSE(answer.empty()) << c.text << " on " << model.version;
    // Only "?" means the command is unknown. Any other answer counts as known, even one reporting
    // that the command failed, so the test checks the command set and not the results. For "ov",
    // mask 1, Polyband (1) must answer and Brio (2) must give "?", since 1 & 2 is 0.
    EXPECT_EQ(answer != Text("?"), (c.models & model.bit) != 0)
        << c.text << " on " << model.version;
  }
}

// The last two rows check that readers with none of these commands still answer, with "?", and do
// not stay silent.
const ModelCase kModels[] = {{"Polyband 1.07", kP}, {"Brio 2.03", kB},      {"Cobalt 1.2", kC},
                             {"Tav 1.5b 02", kT},   {"Bootloader 1.00", 0}, {"Nothing we know", 0}};

INSTANTIATE_TEST_SUITE_P(Models, ModelCommands,
                         ::testing::Combine(::testing::ValuesIn(kModels),
                                            ::testing::Values(Protocol::kAscii, Protocol::kBinary)),
                         [](const ::testing::TestParamInfo<std::tuple<ModelCase, Protocol>>& info) {
                           // GoogleTest allows no spaces or dots in a test name, so only the first
                           // word of the version is kept: "Polyband 1.07" in ascii becomes
                           // PolybandAscii. The names must be unique, so a new model needs a first
                           // word of its own.
                           std::string name = std::get<0>(info.param).version;
                           name = name.substr(0, name.find(' '));
                           return name + (std::get<1>(info.param) == Protocol::kAscii ? "Ascii"
                                                                                      : "Binary");
                         });

}  // namespace
}  // namespace simtest
