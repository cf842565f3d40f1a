// The reader-level steps: probing, identification, the move to a faster rate and the card's
// activation with the ISO keywords.
#include <cctype>
#include <cstdio>
#include <string>

#include "demo_card.h"
#include "demo_output.h"
#include "demo_steps.h"

namespace rdrtool::demo {

namespace {

constexpr size_t kAnswerSize = 513;
constexpr size_t kTraceSize = 2048;
constexpr int32_t kProbeFlags = RDR_COMM_PROBE_QUERY | RDR_COMM_FIVE_RATES;

// The text is copied into the returned string, so it outlives the local buffer handed to the
// library.
std::string TakeTrace(RDR_READER reader) {
  char trace[kTraceSize] = {};
  return RDR_GetDebugOutput(reader, trace);
}

// A keyword with binary data; the answer's bytes after the count.
Bytes Keyword(RDR_READER reader, const char* keyword, const Bytes& data) {
  // The first byte is the count and the data follow it, so {0x20} goes out as 01 20 and an empty
  // vector as a count of 0.
  uint8_t in[64] = {static_cast<uint8_t>(data.size())};
  std::copy(data.begin(), data.end(), in + 1);
  // The buffer starts as zeros, so if the library writes nothing the count reads 0 and the result
  // is empty. The callers take that as no answer, since the call's own return value is not looked
  // at.
  uint8_t out[kAnswerSize] = {};
  RDR_SendCommandGetData(reader, keyword, in, out);
  return Bytes(out + 1, out + 1 + out[0]);
}

// A keyword, its answer as a row, and (traced) its frames.
Bytes ShowKeyword(RDR_READER reader, const std::string& label, const char* keyword,
                  const Bytes& data, bool traced) {
  // Tracing is set before the command goes out, so that its frames are there for Wire to print.
  // Setting it on each call also turns it off again when an untraced keyword follows a traced one.
  RDR_SetDebugOutputState(reader, traced ? 1 : 0);
  const Bytes answer = Keyword(reader, keyword, data);
  Row(label, answer.empty() ? "no answer" : Hex(answer));
  if (traced) Wire(TakeTrace(reader));
  return answer;
}

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The letters a reader command begins with ("wp", "x"); its data follow them.
size_t LetterCount(const Bytes& command) {
  size_t letters = 0;
  while (letters < command.size() && std::islower(command[letters]) != 0) ++letters;
  return letters;
}

// A reader command as the reader received it: its letters, then its data in hex.
std::string CommandText(const Bytes& command) {
  // For "wp" followed by 0x0C and 0x04 the count is 2 and the text becomes "wp 0C 04".
  const auto letters = static_cast<long>(LetterCount(command));
  const Bytes data(command.begin() + letters, command.end());
  return std::string(command.begin(), command.begin() + letters) +
         (data.empty() ? "" : " " + Hex(data));
}

// What the configuration commands of this model (Polyband) do.
std::string CommandMeaning(const Bytes& command) {
  const size_t letters = LetterCount(command);
  const std::string name(command.begin(), command.begin() + static_cast<long>(letters));
  // The register is the first byte after the letters, so "wp" with 0x0C next gives "write
  // register: baud rate". With no byte after the letters reg is -1, which matches no address and
  // falls to "another".
  const int reg = letters < command.size() ? command[letters] : -1;
  const char* what = reg == 0x0A   ? "station address"
                     : reg == 0x0B ? "protocol"
                     : reg == 0x0C ? "baud rate"
                                   : "another";
  if (name == "wp") return std::string("write register: ") + what;
  if (name == "rp") return std::string("read register: ") + what;
  if (name == "ox") return "apply the registers";
  if (name == "x") return "reset";
  if (name == "pr") return "at the new rate: anyone there?";
  return "";
}

// One cascade level: anticollision (the UID bytes and their check byte), then select. The
// SAK's bit 2 says another level follows.
bool Cascade(RDR_READER reader, const char* keyword, Bytes& uid, bool& more, bool traced) {
  const Bytes found =
      ShowKeyword(reader, std::string(keyword) + " (anticollision)", keyword, {0x20}, traced);
  // A full answer is a zero status, four UID bytes and their check byte, six in all. Anything
  // else, an empty answer included, ends the activation.
  if (found.size() != 6 || found[0] != 0x00) return false;
  // Select sends back the five bytes after the status unchanged, check byte included, behind 0x70.
  const Bytes select = Bytes{0x70} + Bytes(found.begin() + 1, found.end());
  const Bytes sak =
      ShowKeyword(reader, std::string(keyword) + " (select)", keyword, select, traced);
  if (sak.size() != 2 || sak[0] != 0x00) return false;
  // A SAK of 0x24 has the bit set and asks for another level; 0x20 does not.
  more = (sak[1] & 0x04) != 0;
  // A cascade tag 0x88 stands before the first three bytes of a longer UID.
  const size_t from = more && found[1] == 0x88 ? 2 : 1;
  // The end stops short of found[5], the check byte. A level with the cascade tag adds three bytes
  // and one without adds four.
  uid.insert(uid.end(), found.begin() + static_cast<long>(from), found.begin() + 5);
  return true;
}

}  // namespace

bool Probe(Session& session) {
  Section(1, "Probing the port");
  Say("The library tries 9600, 115200, 460800, 57600 and 19200 baud, and at");
  Say("each rate the ascii and then the binary protocol, until the reader");
  Say("answers its probe.");
  Row("port", session.sim->Port());
  // The handles stored here in the session are what the later steps work on and what RunDemo
  // closes at the end. Only a result of exactly 1 counts as found.
  if (RDR_OpenSingle(&session.comm, &session.reader, session.sim->Port().c_str(), kProbeFlags,
                     RDR_TYPE_NONE, nullptr) != 1) {
    Row("reader", "none found");
    return false;
  }
  char rate[48];
  std::snprintf(rate, sizeof rate, "%d baud, %s protocol", RDR_GetCommBaudRate(session.comm),
                RDR_GetCommProtocol(session.comm) == RDR_PROTOCOL_BINARY ? "binary" : "ascii");
  Row("found", rate);
  return true;
}

bool Identify(Session& session) {
  RDR_READER reader = session.reader;
  Section(2, "Model and identification");
  char type[100] = {};
  char id[20] = {};
  char version[8] = {};
  Row("model (answer to \"v\")", RDR_GetReaderType(reader, type));
  Row("station address", std::to_string(RDR_GetStationID(reader)));
  Row("identification (registers 0-4)", RDR_GetDeviceID(reader, id));
  const uint8_t binary = RDR_GetBinProtocol(reader);
  Row("frames", binary == 2 ? "binary, with flag byte" : binary == 1 ? "binary" : "ascii");
  Row("library version", RDR_GetDLLVersionStr(version));
  Say("Keywords stand for each model's own commands:");
  for (const char* keyword : {"antenna on", "iso reqa", "transfer data", "write masterkey"}) {
    Row(std::string("  ") + keyword,
        RDR_IsCommandAvailable(reader, keyword) == 1 ? "available" : "not on this model");
  }
  // The step fails only on an unknown model; the other rows are shown for reading and are not
  // checked.
  return std::string(type) != "Unknown";
}

bool ChangeRate(Session& session) {
  RDR_READER reader = session.reader;
  char title[48];
  std::snprintf(title, sizeof title, "Moving the reader to %d baud", kFastBaud);
  Section(3, title);
  Say("The library reads and writes the reader's registers, resets it and");
  Say("follows it to the new rate. What the reader received:");
  // Emptying the list first leaves only the commands of the rate change for the rows below.
  session.sim->ClearReceived();
  ReaderConfig fast{kFastBaud, RDR_PROTOCOL_BINARY, 1, {0, 0}};
  RDR_SetReaderConfig(reader, &fast);
  // The list is read before the "version" keyword goes out, so that keyword does not appear among
  // the configuration commands.
  for (const rdrsim::Bytes& command : session.sim->Commands()) {
    Row("  " + CommandText(command), CommandMeaning(command));
  }
  const ReaderConfig now = RDR_GetReaderConfig(reader);
  char config[64];
  std::snprintf(config, sizeof config, "%d baud, %s, station %u", now.baudRate,
                now.protocol == RDR_PROTOCOL_BINARY ? "binary" : "ascii", now.stationId);
  Row("configuration", config);
  const Bytes answer = Keyword(reader, "version", {});
  Row("\"version\" at the new rate", answer.empty() ? "no answer" : Text(answer));
  // Both signs are needed: the library's settings must show the fast rate, and the reader must
  // answer a keyword sent with them. The settings alone would not prove that the reader followed.
  return now.baudRate == kFastBaud && !answer.empty();
}

bool ActivateCard(Session& session) {
  RDR_READER reader = session.reader;
  Section(4, "Activating the card with keywords");
  Say("ISO 14443-3 type A: field on, request, the cascade levels of the");
  Say("UID, then RATS into ISO 14443-4. The wire trace of the first two");
  Say("(frames: 02, station, length, command and data, check byte, 03):");
  const Bytes field = ShowKeyword(reader, "antenna on", "antenna on", {}, true);
  const Bytes atqa = ShowKeyword(reader, "iso reqa", "iso reqa", {}, true);
  // For the antenna, getting an answer is enough; the request needs a zero status and the two
  // bytes of the ATQA.
  if (field.empty() || atqa.size() != 3 || atqa[0] != 0x00) return false;
  Bytes uid;
  bool more = true;
  const char* levels[] = {"iso sel1", "iso sel2", "iso sel3"};
  // A level runs only while the one before asked for another, and more starts true so that the
  // first one runs. With cascade tags in place, one, two or three levels give a UID of 4, 7 or 10
  // bytes, the longest as 3 + 3 + 4.
  for (size_t level = 0; level < 3 && more; ++level) {
    if (!Cascade(reader, levels[level], uid, more, false)) return false;
  }
  Row("UID", Hex(uid));
  const Bytes ats = ShowKeyword(reader, "iso rats", "iso rats", {0x00}, false);
  RDR_SetDebugOutputState(reader, 0);
  // Something must follow the zero status: a lone 0x00 carries no ATS and fails the step.
  return ats.size() > 1 && ats[0] == 0x00;
}

}  // namespace rdrtool::demo
