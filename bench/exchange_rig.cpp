/*
 * Builds the two ends of a comparison on one pty and proves them equal before anything is timed.
 * Request, Wire and Delivered derive, from one RigCommand, the bytes sent, the bytes answered and
 * the bytes the library should hand out, so the responder's rules and the checks cannot drift
 * apart. Start loads the rules, starts the responder, opens the bare client and then the library,
 * and runs each command through both.
 */
#include "exchange_rig.h"

#include <cstring>

namespace rdrbench {

namespace {

// The responder answers the fixed-settings probe, the version query and the stop of a
// continuous read, so opening takes no time-outs beyond the first listen.
constexpr int32_t kOpenTimeoutMs = 20;
constexpr char kVersion[] = "Bench 1.0";

// Letters only, so an ascii answer holds no CR or LF before its end. Index 26 is 'A' again, and a
// 200-byte payload ends in 'R' (199 % 26 = 17).
Bytes Payload(size_t size) {
  Bytes payload(size);
  for (size_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>('A' + i % 26);
  return payload;
}

}  // namespace

// Start can fail halfway, hence the null checks. The reader goes before the comm it was opened on,
// and the responder stays up until both clients are closed.
ExchangeRig::~ExchangeRig() {
  if (reader != nullptr) RDR_CloseReader(reader);
  if (comm != nullptr) RDR_CloseComm(comm);
  bare.Close();
  responder.Stop();
}

// In binary, "zq" becomes 02 01 02 7A 71 08 03; in ascii it is just the two letters.
Bytes ExchangeRig::Request(const RigCommand& command) const {
  const Bytes text = TextBytes(command.command);
  return protocol == kBinary ? BinaryFrame(kRigStation, text) : text;
}

Bytes ExchangeRig::Wire(const RigCommand& command) const {
  const Bytes payload = Payload(command.answerSize);
  if (protocol == kBinary) return BinaryFrame(0x00, payload);
  Bytes line = payload;
  line.push_back('\r');
  line.push_back('\n');
  return line;
}

// The binary count is a single byte, so answerSize must stay within 255. In ascii a terminating
// zero takes the place of CR LF.
Bytes ExchangeRig::Delivered(const RigCommand& command) const {
  Bytes payload = Payload(command.answerSize);
  if (protocol == kBinary) {
    payload.insert(payload.begin(), static_cast<uint8_t>(command.answerSize));
  } else {
    payload.push_back(0);
  }
  return payload;
}

bool ExchangeRig::Start(uint8_t wireProtocol, std::string& error) {
  protocol = wireProtocol;
  const bool binary = protocol == kBinary;
  for (const RigCommand& command : {kShortAnswer, kLongAnswer, kLateLastByte}) {
    responder.Answer(Request(command), Wire(command), command.splitLast);
  }
  if (binary) {
    responder.Answer(BinaryFrame(0xFF, {'g'}), BinaryFrame(0x00, {0x01}));
    responder.Answer(BinaryFrame(0xFF, {'v'}), BinaryFrame(0x00, TextBytes(kVersion)));
  } else {
    // A rule fires as soon as the received bytes end with its text, so test commands must not
    // contain these: "zr" ends in r but not in "pr".
    responder.Answer(TextBytes("pr"), TextBytes("0001\r\n"));
    responder.Answer(TextBytes("v"), TextBytes(std::string(kVersion) + "\r\n"));
    responder.Answer(TextBytes("."), TextBytes("?"));
  }
  if (!responder.Start()) {
    error = "cannot open a pty";
    return false;
  }
  if (!bare.Open(responder.Port())) {
    error = "the bare client cannot open " + responder.Port();
    return false;
  }
  RDR_SetCommTimeout(nullptr, kOpenTimeoutMs);
  ReaderConfig config{kRigBaud, protocol, 0, {0, 0}};
  comm = RDR_OpenComm(responder.Port().c_str(), RDR_COMM_FIXED, &config);
  if (comm == nullptr) {
    error = "RDR_OpenComm failed";
    return false;
  }
  reader = RDR_OpenReader(comm, kRigStation, RDR_TYPE_NONE);
  if (reader == nullptr) {
    error = "RDR_OpenReader failed";
    return false;
  }
  // The short time-out was for opening only; exchanges get a full second, well beyond the late
  // last byte.
  RDR_SetCommTimeout(comm, 1000);
  uint8_t out[kOutSize];
  for (const RigCommand& command : {kShortAnswer, kLongAnswer, kLateLastByte}) {
    if (!LibraryExchange(command, out)) {
      error = std::string("the library got a wrong answer to ") + command.command;
      return false;
    }
    if (!BareExchange(command, out)) {
      error = std::string("the bare client got a wrong answer to ") + command.command;
      return false;
    }
  }
  return true;
}

// The verdict rests on the bytes in `out` alone, which must have room for the longest expected
// answer, 201 bytes.
bool ExchangeRig::LibraryExchange(const RigCommand& command, uint8_t* out) {
  RDR_SendCommandGetData(reader, command.command, nullptr, out);
  const Bytes expected = Delivered(command);
  return std::memcmp(out, expected.data(), expected.size()) == 0;
}

bool ExchangeRig::BareExchange(const RigCommand& command, uint8_t* buffer) {
  const Bytes wire = Wire(command);
  return bare.Exchange(Request(command), buffer, wire.size()) &&
         std::memcmp(buffer, wire.data(), wire.size()) == 0;
}

}  // namespace rdrbench
