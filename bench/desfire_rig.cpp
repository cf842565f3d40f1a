/*
 * Brings up a simulated reader and card, opens the library on the simulator's port and leaves an
 * authenticated session with a file of known content. Start must succeed before the other
 * operations are of use. Run turns hex text into an input record, passes it through RunRaw and
 * turns the output record back into text; timed code calls RunRaw with records it has prepared
 * itself. The flag binary, set by Start, decides the layout of both records.
 */
#include "desfire_rig.h"

#include <algorithm>
#include <cstdio>

namespace rdrbench {

namespace {

constexpr int32_t kTimeoutMs = 500;

// Hex text of a fixed byte sequence, 5, 18, 31 and so on modulo 256. Start writes it and
// ReadResult rebuilds it, so both must use the same formula.
std::string Pattern(size_t count) {
  std::string hex;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = static_cast<uint8_t>(i * 13 + 5);
    hex += HexOf(&b, 1);
  }
  return hex;
}

}  // namespace

std::string Le3(unsigned value) {
  // For example, 230 gives the bytes E6 00 00.
  const uint8_t bytes[3] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16)};
  return HexOf(bytes, 3);
}

DesfireRig::~DesfireRig() {
  // The reader goes before the channel it was opened on, and the simulator stops last, so its end
  // of the port is still served while the library closes.
  if (reader != nullptr) RDR_CloseReader(reader);
  if (comm != nullptr) RDR_CloseComm(comm);
  if (sim) sim->Stop();
}

void DesfireRig::Input(const std::string& hex, uint8_t* in) const {
  in[0] = 0;
  // The ASCII record is the hex text itself with a terminating zero.
  if (!binary) {
    hex.copy(reinterpret_cast<char*>(in), kInSize - 1);
    in[hex.size()] = 0;
    return;
  }
  const size_t count = hex.size() / 2;
  // The binary record is a count byte and then the bytes: "010203" becomes 03 01 02 03. One count
  // byte limits the input to 255 bytes; the longest used in Start is 3 + 230 = 233.
  in[0] = static_cast<uint8_t>(count);
  for (size_t i = 0; i < count; ++i) {
    in[1 + i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
}

std::string DesfireRig::Result(const uint8_t* out) const {
  if (!binary) return std::string(reinterpret_cast<const char*>(out));
  const size_t count = out[0];
  if (count == 0) return "";
  // The count includes the status byte, hence count - 1 data bytes. Status 0 becomes "00"; another
  // is kept as a letter, so 02 44 DE reads as "DDE", the form that Start compares with.
  if (out[1] == 0x00) return "00" + HexOf(out + 2, count - 1);
  return std::string(1, static_cast<char>(out[1])) + HexOf(out + 2, count - 1);
}

void DesfireRig::RunRaw(int32_t op, const uint8_t* in, uint8_t* out) {
  // Operations may write into their input record; the caller's stays as it was.
  uint8_t scratch[kInSize];
  std::copy(in, in + kInSize, scratch);
  RDR_DESFire(reader, op, scratch, out);
}

std::string DesfireRig::Run(int32_t op, const std::string& hex) {
  uint8_t in[kInSize] = {};
  uint8_t out[kInSize] = {};
  Input(hex, in);
  RunRaw(op, in, out);
  return Result(out);
}

std::string DesfireRig::ReadInput() const {
  return Le3(0) + Le3(kEncipheredSize);
}

std::string DesfireRig::ReadResult() const {
  return "00" + Pattern(kEncipheredSize);
}

bool DesfireRig::Start(rdrsim::Protocol protocol, uint32_t baud, bool wireTime,
                       std::string& error) {
  binary = protocol == rdrsim::Protocol::kBinary;
  rdrsim::ReaderSettings settings;
  settings.protocol = protocol;
  settings.baud = baud;
  sim = std::make_unique<rdrsim::Simulator>(settings);
  if (!sim->Start()) {
    error = "the simulator cannot start";
    return false;
  }
  rdrsim::CardSettings card;
  card.activated = true;
  sim->SetCard(card);
  sim->SetCardApplication(std::make_shared<rdrsim::DesfireCardApplication>());
  RDR_SetCommTimeout(nullptr, 40);
  ReaderConfig config{static_cast<int32_t>(baud), binary ? uint8_t{1} : uint8_t{0}, 0, {0, 0}};
  if (RDR_OpenSingle(&comm, &reader, sim->Port().c_str(), RDR_COMM_FIXED, RDR_TYPE_NONE, &config) !=
      1) {
    error = "RDR_OpenSingle failed";
    return false;
  }
  RDR_SetCommTimeout(comm, kTimeoutMs);
  const std::string key0 = HexOf(rdrsim::kDemoKey0.data(), rdrsim::kDemoKey0.size());
  const struct {
    int32_t op;
    std::string input;
    const char* what;
  } steps[] = {
      {47, "", "block number reset"},
      {9, "010203", "select"},
      {1, "00" + key0, "authenticate"},
      {32, "06030000", "current file"},
      {15, Le3(kEncipheredSize), "create file"},
      {23, Le3(0) + Pattern(kEncipheredSize), "write file"},
  };
  // The steps depend on their order: the file is created and written only after the application is
  // selected and authenticated. The first unexpected result ends the setup.
  for (const auto& step : steps) {
    const std::string result = Run(step.op, step.input);
    // Creating a file that a previous run left is fine.
    if (result != "00" && !(step.op == RDR_DF_CREATE_STD_DATA_FILE && result == "DDE")) {
      error = std::string(step.what) + " gave " + result;
      return false;
    }
  }
  // Proves the whole path once, so that later readers can compare with ReadResult.
  if (Run(RDR_DF_READ_DATA, ReadInput()) != ReadResult()) {
    error = "the enciphered read gave the wrong data";
    return false;
  }
  if (wireTime) {
    // Pacing is switched on only now, so the setup above does not run at line speed.
    settings = sim->Settings();
    settings.wireTime = true;
    sim->Update(settings);
  }
  return true;
}

}  // namespace rdrbench
