// Seed corpora from real exchanges: each driver runs against the simulated reader over a
// pseudo-terminal while the fake port records what the reader answered to every write; the
// host's part and those answers become one corpus file. The receivers' seeds reuse the
// recorded answers. Usage: fuzz_make_seeds CORPUS_DIR
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers.h"
#include "harness.h"
#include "rdrsim/desfire_card.h"
#include "rdrsim/desfire_card_application.h"
#include "rdrsim/sam.h"
#include "rdrsim/sim.h"
#include "reader/keywords.h"
#include "support/hex_text.h"

using rdrtest::HexOf;

namespace {

using rdr::fuzz::Bytes;
using Driver = void (*)(const Bytes&);

using DesfireApp = rdrsim::DesfireCardApplication;

// Used twice per firmware seed: to pack the image and as bytes of the host's part, so that the
// driver is given the key that fits its image.
constexpr uint8_t kFirmwareKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                      0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// One corpus file to record: where it goes, which driver runs on which host bytes, and how the
// simulated reader is set up for it. main fills it by position, so the order of the fields
// matters, and entries that stop early take the defaults below.
struct Seed {
  std::string target;
  std::string name;
  Driver driver;
  Bytes host;
  rdrsim::Protocol protocol = rdrsim::Protocol::kBinary;
  std::string version = "Polyband 1.07";
  // Puts an activated card with a DESFire application on the simulated reader.
  bool desfire = false;
  // Puts a SAM with the demo keys in the simulated reader's slots.
  bool sam = false;
};

// Set once by main before the first Write.
std::filesystem::path outDir;
// Every recorded answer per protocol, for the receivers' seeds.
std::vector<Bytes> binaryAnswers;
// Filled by Record in the order the seeds run; main later cuts runs of eight neighbours out of
// these lists.
std::vector<Bytes> asciiAnswers;

// Joins the parts with the marker and stores them as outDir/target/name. The directory is made
// when missing, and a file of the same name is replaced.
void Write(const std::string& target, const std::string& name, const std::vector<Bytes>& parts) {
  const std::filesystem::path dir = outDir / target;
  std::filesystem::create_directories(dir);
  const Bytes bytes = rdr::fuzz::JoinParts(parts);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Runs one driver against a fresh simulator and writes the host's part plus the recorded answers
// as a seed. False means that the simulator did not start; a check that fails inside the driver
// aborts the program instead.
bool Record(const Seed& seed) {
  rdrsim::ReaderSettings settings;
  settings.protocol = seed.protocol;
  settings.version = seed.version;
  rdrsim::Simulator sim(settings);
  if (seed.desfire) {
    rdrsim::CardSettings card;
    card.activated = true;
    sim.SetCard(card);
    // Made anew for each seed, so no session sees files or keys that an earlier one left on the
    // card.
    sim.SetCardApplication(std::make_shared<DesfireApp>());
  }
  if (seed.sam) {
    // The same SAM object sits in each slot, so a session finds these keys whichever slot it
    // picks.
    auto sam = std::make_shared<rdrsim::SimulatedSam>();
    sam->SetKey(0, rdrsim::kDemoKey0.data(), 0);
    sam->SetKey(1, rdrsim::kDemoKey1.data(), 0);
    sam->SetKey(5, rdrsim::kDemoHostKey.data(), 0);
    for (int slot = 0; slot < static_cast<int>(rdrsim::kSamSlots); ++slot) sim.SetSam(slot, sam);
  }
  if (!sim.Start()) return false;
  rdr::fuzz::FakeLine& line = rdr::fuzz::Line();
  // Must come after Start and before the driver, which opens whatever path stands here.
  rdr::fuzz::PortPath() = sim.Port();
  // Set before the driver runs because SerialPort::Open looks at it to choose between the real
  // terminal and the fake handle.
  line.recording = true;
  // Clears the answers recorded for the previous seed and restarts the random sequence; the
  // recording flag is kept.
  line.Reset({});
  // The answers depend on the challenges sent, so recording has to draw the same random bytes as
  // the later replay.
  rdr::fuzz::UseFixedRandom();
  seed.driver(seed.host);
  line.recording = false;
  sim.Stop();
  std::vector<Bytes> parts{seed.host};
  // Empty answers are kept here. The replay hands out one part per write, so dropping one would
  // shift each later answer to the wrong write.
  parts.insert(parts.end(), line.recorded.begin(), line.recorded.end());
  for (const Bytes& answer : line.recorded) {
    // A receiver's seed has no writes to stay in step with, so writes that got no answer are left
    // out of these lists.
    if (answer.empty()) continue;
    (seed.protocol == rdrsim::Protocol::kBinary ? binaryAnswers : asciiAnswers).push_back(answer);
  }
  Write(seed.target, seed.name, parts);
  std::printf("%-14s %-24s %zu answers\n", seed.target.c_str(), seed.name.c_str(),
              line.recorded.size());
  return true;
}

// Two digits make one byte, so "010203" gives 01 02 03; a single digit left at the end is ignored.
// Text that does not start with a hex digit makes stoi throw.
Bytes Hex(const std::string& text) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// A DESFire session: setup byte, SAM time-out, then (op, control 0, count, bytes) records.
Bytes Session(uint8_t setup, const std::vector<std::pair<uint8_t, std::string>>& ops) {
  // The count below is a single byte, so an input may have at most 255 bytes. The row {9,
  // "010203"} becomes 09 00 03 01 02 03.
  Bytes host{setup, 16};
  for (const auto& [op, hex] : ops) {
    const Bytes input = Hex(hex);
    host.push_back(op);
    host.push_back(0);
    host.push_back(static_cast<uint8_t>(input.size()));
    host.insert(host.end(), input.begin(), input.end());
  }
  return host;
}

// Lays out a translate input as DriveTranslate reads it: setup byte, command, a zero, then the
// data up to the end. Setup 8 with "v" and no data gives 08 76 00.
Bytes Text(uint8_t setup, const std::string& command, const Bytes& data) {
  Bytes host{setup};
  host.insert(host.end(), command.begin(), command.end());
  host.push_back(0);
  host.insert(host.end(), data.begin(), data.end());
  return host;
}

// Ascii results are printed as text of at most 60 characters. Binary results carry their length in
// the first byte, and at most 30 of the bytes after it are shown in hex.
void ShowResult(int32_t op, bool ascii, const uint8_t* out) {
  if (ascii) {
    std::printf("    %2d -> %.60s\n", op, reinterpret_cast<const char*>(out));
  } else {
    std::printf("    %2d -> %s\n", op, HexOf(out + 1, out[0] < 30 ? out[0] : 30).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  outDir = argv[1];
  // Results are shown only when the variable is set, whatever its value; otherwise the hook stays
  // null.
  if (std::getenv("RDR_SEEDS_VERBOSE") != nullptr) rdr::fuzz::DesfireResults() = ShowResult;
  using rdr::fuzz::DriveDesfire;
  using rdrsim::Protocol;
  // The sessions are written as hex text, so the demo keys are turned into hex to be joined with
  // the other arguments.
  const std::string key0 = HexOf(rdrsim::kDemoKey0.data(), rdrsim::kDemoKey0.size());
  const std::string key1 = HexOf(rdrsim::kDemoKey1.data(), rdrsim::kDemoKey1.size());
  // Each row is an op number and its input in hex. Session writes the rows in this order into one
  // host part, so the whole list runs as a single session on one card.
  const std::vector<std::pair<uint8_t, std::string>> plainSession = {
      {47, ""},         {9, "010203"},        {1, "00" + key0},
      {32, "010000E1"}, {21, "000000050000"}, {23, "0000004A"},
      {32, "02010011"}, {21, "000000080000"}, {23, "00000002AABB"},
      {30, ""},         {32, "03030011"},     {25, ""},
      {26, "32000000"}, {27, "1E000000"},     {30, ""},
      {11, ""}};
  const std::vector<std::pair<uint8_t, std::string>> cardSession = {
      {47, ""},         {8, ""},
      {9, "010203"},    {12, ""},
      {13, "01"},       {5, "00"},
      {3, ""},          {1, "01" + key1},
      {32, "04000011"}, {22, "100000000000"},
      {32, "05010011"}, {24, "000000080000" + std::string(16, '7')},
      {30, ""},         {22, "080000000000"},
      {29, "05"}};
  // Thirty-two digits, which Hex turns into 16 bytes.
  const std::string zeros(32, '0');
  const std::vector<std::pair<uint8_t, std::string>> managementSession = {
      {47, ""},
      {9, "000000"},
      {1, "00" + zeros},
      {6, "1122330F01"},
      {8, ""},
      {9, "010203"},
      {1, "00" + key0},
      {32, "06003412"},
      {15, "140000"},
      {13, "06"},
      {14, "0100E1"},
      {32, "07000011"},
      {17,
       "00000000E803000064000000"
       "01"},
      {20, "06"},
      {2, "0B"},
      {4, "010F" + key1 + key0},
      {5, "01"},
      {9, "000000"},
      {1, "00" + zeros},
      {7, "112233"},
      {68, "6A"}};
  // The SAM keeps the session (mode 1) or hands its key to the host (mode 2).
  const auto samSession = [](const std::string& mode) {
    // The mode becomes the one-byte input of op 0: "01" yields the record 00 00 01 01. The last
    // row runs op 0 again with 00.
    return std::vector<std::pair<uint8_t, std::string>>{{66, "00"},
                                                        {0, mode},
                                                        {54, ""},
                                                        {47, ""},
                                                        {9, "010203"},
                                                        {1, "00000000"},
                                                        {32, "02010011"},
                                                        {21, "000000040000"},
                                                        {23, "00000011223344556677"},
                                                        {30, ""},
                                                        {32, "03030011"},
                                                        {25, ""},
                                                        {26, "05000000"},
                                                        {30, ""},
                                                        {32, "010000E1"},
                                                        {21, "000000050000"},
                                                        {1, "01000100"},
                                                        {0, "00"}};
  };
  // The bytes of key0, then 32 zero bytes, then a tail of 3 + 3 + 1 + 2 + 3 = 12 bytes: 44 bytes
  // beyond the key. A change in one field's length moves the fields after it.
  const std::string keyEntry =
      std::string(key0) + std::string(64, '0') + "010203" + "000000" + "02" + "0100" + "000000";
  const std::vector<std::pair<uint8_t, std::string>> samHostSession = {
      {66, "00"},
      {0, "03"},
      {55, "000500" + HexOf(rdrsim::kDemoHostKey.data(), 16)},
      {49, "000900" + keyEntry},
      {51,
       "000200"
       "1000000009"
       "00"},
      {50, "09"},
      {52, "02"},
      {55, "010500" + HexOf(rdrsim::kDemoHostKey.data(), 16)},
      {50, "09"},
      {0, "00"}};

  std::vector<Seed> seeds;
  // The whole set is made once per protocol, with the protocol in the file name, so that the two
  // runs do not overwrite each other.
  for (const Protocol protocol : {Protocol::kBinary, Protocol::kAscii}) {
    const bool binary = protocol == Protocol::kBinary;
    // The desfire and open_reader seeds carry the protocol in bit 0 of their first byte. It has to
    // agree with the protocol given to the simulator, or the two ends would not understand each
    // other.
    const uint8_t setup = binary ? 1 : 0;
    const std::string p = binary ? "binary" : "ascii";
    seeds.push_back({"desfire", p + "_files", DriveDesfire, Session(setup, plainSession), protocol,
                     "Polyband 1.07", true, false});
    seeds.push_back({"desfire", p + "_records", DriveDesfire, Session(setup, cardSession), protocol,
                     "Polyband 1.07", true, false});
    seeds.push_back({"desfire", p + "_management", DriveDesfire, Session(setup, managementSession),
                     protocol, "Polyband 1.07", true, false});
    // The last flag adds the SAM to the simulated reader; the sessions above run without one.
    seeds.push_back({"desfire", p + "_sam_mode1", DriveDesfire, Session(setup, samSession("01")),
                     protocol, "Polyband 1.07", true, true});
    seeds.push_back({"desfire", p + "_sam_mode2", DriveDesfire, Session(setup, samSession("02")),
                     protocol, "Polyband 1.07", true, true});
    seeds.push_back({"desfire", p + "_sam_host", DriveDesfire, Session(setup, samHostSession),
                     protocol, "Polyband 1.07", true, true});
    const std::pair<const char*, uint8_t> models[] = {{"Polyband 1.07", 0},   {"Brio 2.03", 0},
                                                      {"Cobalt 1.0", 0},      {"Tav 1.2", 0},
                                                      {"Bootloader 1.00", 0}, {"Zebra 3.1", 0}};
    // Reconfiguration: 115200 in the other protocol at station 2, and a host-only rate.
    seeds.push_back({"open_reader", p + "_config", rdr::fuzz::DriveOpenReader,
                     Bytes{static_cast<uint8_t>(setup | 4), 1, 0, 0,
                           static_cast<uint8_t>(binary ? 4 : 0x14), 2},
                     protocol, "Polyband 1.07"});
    seeds.push_back({"open_reader", p + "_config_cobalt", rdr::fuzz::DriveOpenReader,
                     Bytes{static_cast<uint8_t>(setup | 4), 1, 0, 0, 7, 3}, protocol,
                     "Cobalt 1.0"});
    int n = 0;
    for (const auto& [version, unused] : models) {
      (void)unused;
      // The host bytes are the same for each version, so only the simulator's version text
      // differs. The files are numbered in list order, from model0 to model5.
      seeds.push_back({"open_reader", p + "_model" + std::to_string(n++),
                       rdr::fuzz::DriveOpenReader, Bytes{setup, 1, 0, 0}, protocol, version});
    }
    seeds.push_back({"open_comm", p + "_fixed", rdr::fuzz::DriveOpenComm,
                     Bytes{0, static_cast<uint8_t>(binary ? 0x10 : 0x00)}, protocol});
    // Both probing seeds use the same host bytes in either protocol, so only the simulated
    // reader's protocol changes between their two recordings.
    seeds.push_back(
        {"open_comm", p + "_probe_zero_one", rdr::fuzz::DriveOpenComm, Bytes{2, 0}, protocol});
    seeds.push_back({"open_comm", p + "_probe_g", rdr::fuzz::DriveOpenComm, Bytes{5, 0}, protocol});
    // DriveTranslate takes the protocol from bit 3, so binary is 8 here and not the 1 used above.
    const uint8_t tsetup = binary ? 8 : 0;
    // Every keyword, with data of its usual form, and a raw command.
    const std::vector<std::pair<std::string, Bytes>> commands = [&] {
      // Binary data is raw bytes, ascii data is hex digits as text: the characters 0102 stand for
      // the two bytes 01 02.
      const Bytes some = binary ? Bytes{0x01, 0x02, 0x03, 0x04} : Bytes{'0', '1', '0', '2'};
      std::vector<std::pair<std::string, Bytes>> list;
      // Keyword codes start at 1 and kKeywordCount is itself a valid code, hence the <=.
      for (int32_t code = 1; code <= rdr::kKeywordCount; ++code) {
        list.emplace_back(rdr::KeywordText(code), some);
      }
      list.emplace_back("select", Bytes{});
      // The same two bytes in both forms, 02 60, raw or spelled as four digits.
      list.emplace_back("iso apdu", binary ? Bytes{0x02, 0x60} : Bytes{'0', '2', '6', '0'});
      list.emplace_back("v", Bytes{});
      return list;
    }();
    // Counts again from 0, so the number in a file name is the place in the list: keyword code 1
    // is in binary_0 and "select" has the number kKeywordCount.
    n = 0;
    for (const auto& [command, data] : commands) {
      seeds.push_back({"translate", p + "_" + std::to_string(n++), rdr::fuzz::DriveTranslate,
                       Text(tsetup, command, data), protocol, "Polyband 1.07", true});
    }
  }
  const Bytes header = {'R', 'D', 'R', '-', 'F', 'W', '1', 0x01};
  // One image with a single chunk and one with two, so that the step from one chunk to the next is
  // covered as well.
  for (int chunks = 1; chunks <= 2; ++chunks) {
    std::vector<Bytes> plain;
    for (int c = 0; c < chunks; ++c) {
      Bytes chunk(256);
      // The cast keeps the low eight bits: in chunk 0, byte 40 is 280 - 256 = 24. The step of 7 is
      // odd, so the 256 bytes of a chunk are all different, and the 31 shifts the second chunk
      // against the first.
      for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(c * 31 + i * 7);
      plain.push_back(chunk);
    }
    const Bytes image = rdrsim::PackFirmware(header, plain, Bytes(20, 0x5A), kFirmwareKey);
    // The second byte is one less than the number of chunks. After these six bytes come the 16 key
    // bytes and then the image, which runs to the end.
    Bytes host{0, static_cast<uint8_t>(chunks - 1), 0, 0, 0, 0};
    host.insert(host.end(), kFirmwareKey, kFirmwareKey + 16);
    host.insert(host.end(), image.begin(), image.end());
    seeds.push_back({"firmware", "chunks" + std::to_string(chunks), rdr::fuzz::DriveFirmware, host,
                     Protocol::kBinary, "Bootloader 1.00"});
  }
  // Must finish before the receivers' seeds below, which are cut from the answers collected here.
  // The first failure ends the program, and the files written so far stay.
  for (const Seed& seed : seeds) {
    if (!Record(seed)) {
      std::fprintf(stderr, "cannot start the simulated reader\n");
      return 1;
    }
  }

  // The receivers: the recorded answers as they came, in each receive mode and mixed.
  const std::pair<const char*, std::vector<uint8_t>> stepPlans[] = {
      {"normal", {0x00}},
      {"continuous", {0x02, 0x06, 0x02}},
      {"raw", {0x01}},
      {"mixed", {0x00, 0x02, 0x01, 0x06, 0x00}}};
  for (const bool binary : {true, false}) {
    const std::vector<Bytes>& answers = binary ? binaryAnswers : asciiAnswers;
    for (const auto& [plan, steps] : stepPlans) {
      // Takes at most three runs of eight answers, spread over the list: 30 answers give starts 0,
      // 10 and 20. With fewer than eight the body never runs, so a step of zero cannot loop for
      // ever.
      for (size_t start = 0; start + 8 <= answers.size(); start += answers.size() / 3) {
        std::vector<Bytes> parts{Bytes{binary ? uint8_t{0} : uint8_t{0}}};
        for (size_t i = 0; i < 8; ++i) {
          // One step byte per answer, repeating the plan when it is shorter than eight: continuous
          // becomes 02 06 02 02 06 02 02 06.
          parts[0].push_back(steps[i % steps.size()]);
          parts.push_back(answers[start + i]);
        }
        // The start index in the name keeps the runs of one plan apart.
        Write(binary ? "receive_frame" : "receive_text",
              std::string(plan) + "_" + std::to_string(start), parts);
      }
    }
  }
  return 0;
}
