// A session against the simulated reader: the library finds the reader's rate and protocol,
// identifies the model, activates a card with the ISO keywords, reads a DESFire file after an
// authentication, and moves the reader to a faster rate, showing the wire traffic as it goes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "rdr/rdr.h"
#include "rdrsim/desfire_card.h"
#include "rdrsim/sim.h"

namespace {

using Clock = std::chrono::steady_clock;

// The simulated DESFire card behind the reader's card frames.
class DesfireApplication : public rdrsim::CardApplication {
 public:
  rdrsim::Bytes OnApdu(const rdrsim::Bytes& inf) override { return card_.Process(inf); }
  void Reset() override { card_.Reset(); }

 private:
  rdrsim::DesfireCard card_ = rdrsim::DesfireCard::Personalised();
};

// Every pair carries a trailing blank, so 0A 1F gives "0A 1F ". A count of zero gives "(no
// answer)" instead of an empty string.
std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  // Two digits, a blank and the terminating zero fill the four bytes exactly.
  char pair[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02X ", bytes[i]);
    text += pair;
  }
  return text.empty() ? "(no answer)" : text;
}

// Taking the trace empties it, so a call right after a command shows that command's traffic alone.
// An empty trace prints nothing.
void ShowTrace(RDR_READER reader) {
  char trace[2048];
  RDR_GetDebugOutput(reader, trace);
  if (trace[0] != 0) std::printf("      wire %s\n", trace);
}

// One keyword with binary data; prints the answer and the traffic.
void Keyword(RDR_READER reader, const char* keyword, const rdrsim::Bytes& data) {
  // The count takes the first of the 64 bytes, so callers must pass at most 63 bytes of data.
  uint8_t in[64] = {static_cast<uint8_t>(data.size())};
  std::copy(data.begin(), data.end(), in + 1);
  uint8_t out[513];
  RDR_SendCommandGetData(reader, keyword, in, out);
  std::printf("  %-16s -> %s\n", keyword, Hex(out + 1, out[0]).c_str());
  ShowTrace(reader);
}

// One DESFire operation (binary protocol: count-prefixed input and result).
std::string Desfire(RDR_READER reader, int32_t op, const rdrsim::Bytes& input) {
  uint8_t in[64] = {static_cast<uint8_t>(input.size())};
  std::copy(input.begin(), input.end(), in + 1);
  uint8_t out[513];
  RDR_DESFire(reader, op, in, out);
  // out[0] counts the bytes behind it, so the result proper begins at out[1].
  return Hex(out + 1, out[0]);
}

// Prints the time since the previous step ended and moves `since` on, so one variable in main
// serves for all the steps.
void Step(const char* what, Clock::time_point& since) {
  const auto now = Clock::now();
  std::printf("  [%s: %lld ms]\n\n", what,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count()));
  // Set to the time taken before the printing, not to a new reading, so no time falls between two
  // steps.
  since = now;
}

}  // namespace

int main() {
  rdrsim::ReaderSettings settings;
  settings.version = "Polyband 1.07";
  settings.protocol = rdrsim::Protocol::kBinary;
  settings.baud = 57600;
  settings.wireTime = true;  // answers take their time on the line, as on a real one
  rdrsim::Simulator sim(settings);
  if (!sim.Start()) {
    std::fprintf(stderr, "could not start the simulated reader\n");
    return 1;
  }
  sim.SetCardApplication(std::make_shared<DesfireApplication>());
  char version[8];
  std::printf("rdr %s demo: a simulated %s reader on %s\n\n", RDR_GetDLLVersionStr(version),
              settings.version.c_str(), sim.Port().c_str());
  Clock::time_point since = Clock::now();

  std::printf("1. Probing rates and protocols\n");
  // No channel exists yet, hence the null. The short time-out has to be in place before the open,
  // whose probing meets silence at wrong settings.
  RDR_SetCommTimeout(nullptr, 60);
  RDR_COMM comm = nullptr;
  RDR_READER reader = nullptr;
  // No configuration is passed, so rate and protocol have to come from probing; the line printed
  // below shows what was found.
  if (!RDR_OpenSingle(&comm, &reader, sim.Port().c_str(), 1 | 4, 0, nullptr)) {
    std::fprintf(stderr, "no reader found\n");
    return 1;
  }
  char type[100];
  char id[20];
  // Model and device id need a buffer each, because printf reads both texts only after all the
  // calls have run.
  std::printf("  found %d baud, %s protocol; model %s, station %u, device id %s\n",
              RDR_GetCommBaudRate(comm), RDR_GetCommProtocol(comm) ? "binary" : "ascii",
              RDR_GetReaderType(reader, type), RDR_GetStationID(reader),
              RDR_GetDeviceID(reader, id));
  Step("probing", since);

  std::printf("2. Activating the card with keywords\n");
  // Switched on after the probing, so the trace starts with the keywords of this step.
  RDR_SetDebugOutputState(reader, 1);
  Keyword(reader, "antenna on", {});
  Keyword(reader, "iso reqa", {});
  // After 70 come four identifier bytes and their XOR: 88 ^ 04 ^ 52 ^ 1C = C2. The leading 88 is
  // the cascade tag, which says that the identifier goes on at the second level.
  Keyword(reader, "iso sel1", {0x70, 0x88, 0x04, 0x52, 0x1C, 0xC2});
  // The second level has its own check byte: 7A ^ 2B ^ 3D ^ 80 = EC. With the three bytes after
  // the cascade tag, the card's identifier is 04521C7A2B3D80.
  Keyword(reader, "iso sel2", {0x70, 0x7A, 0x2B, 0x3D, 0x80, 0xEC});
  Keyword(reader, "iso rats", {0x00});
  Step("activation", since);

  std::printf("3. DESFire: select, authenticate (2K3DES), read the plain file\n");
  // The key number comes first, then the key itself.
  rdrsim::Bytes auth = {0x00};
  auth.insert(auth.end(), rdrsim::kDemoKey0.begin(), rdrsim::kDemoKey0.end());
  std::printf("  reset block number   -> %s\n", Desfire(reader, 47, {}).c_str());
  std::printf("  select 010203        -> %s\n", Desfire(reader, 9, {0x01, 0x02, 0x03}).c_str());
  std::printf("  authenticate key 0   -> %s\n", Desfire(reader, 1, auth).c_str());
  // File number 1, plain communication (0), then the access rights E100, low byte first.
  std::printf("  current file 1       -> %s\n",
              Desfire(reader, 32, {0x01, 0x00, 0x00, 0xE1}).c_str());
  // Six bytes of input: offset 0 and length 28, each in three bytes with the low one first.
  uint8_t in[8] = {6, 0, 0, 0, 28, 0, 0};
  uint8_t out[513];
  RDR_DESFire(reader, 21, in, out);
  // out[0] counts the status byte as well, so 28 bytes of data give 29 and the text starts at out
  // + 2. The test keeps the precision from going negative on an empty answer.
  std::printf("  read 28 bytes        -> \"%.*s\"\n", out[0] > 0 ? out[0] - 1 : 0,
              reinterpret_cast<char*>(out + 2));
  char trace[2048];
  // The last keyword took its own trace, so anything shown here would have come from step 3.
  std::printf("  (DESFire traffic stays out of the trace: \"%s\")\n",
              RDR_GetDebugOutput(reader, trace));
  Step("DESFire", since);

  std::printf("4. Moving the reader to 115200 baud\n");
  // The protocol stays binary (1), because Keyword goes on reading count-prefixed answers.
  ReaderConfig fast{115200, 1, 1, {0, 0}};
  RDR_SetReaderConfig(reader, &fast);
  RDR_SetDebugOutputState(reader, 1);
  // An answer to this shows that reader and channel agree on the new settings.
  Keyword(reader, "version", {});
  std::printf("  now at %d baud\n", RDR_GetCommBaudRate(comm));
  Step("configuration", since);

  std::printf("keyword \"use icode uid\" on this model: %s\n",
              RDR_IsCommandAvailable(reader, "use icode uid") ? "available" : "lacking");
  // The reader goes first, since it works over the channel.
  RDR_CloseReader(reader);
  RDR_CloseComm(comm);
  return 0;
}
