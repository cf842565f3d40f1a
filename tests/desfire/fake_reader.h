// A reader object that never opens its port: it records every command it is given and
// answers with scripted replies, or with a card played by a test, in its channel's protocol.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "comm/comm_serial.h"
#include "reader/reader_class.h"

namespace rdr::test {

using Bytes = std::vector<uint8_t>;

// "0A 0B0c" -> 0A 0B 0C; spaces are skipped.
Bytes HexBytes(const std::string& hex);
// Upper-case hexadecimal, no spaces.
std::string HexText(const Bytes& bytes);
Bytes Concat(std::initializer_list<Bytes> parts);

// One command as the reader received it.
struct SentCommand {
  std::string command;
  std::string text;        // ascii: the data text as given
  Bytes bytes;             // the data as bytes: ascii decoded from the text, binary as given
  uint8_t traceState = 0;  // the channel's debugOutputState while it was sent
  uint8_t contRcv = 0;
};

struct Reply {
  Bytes bytes;             // binary: the payload; ascii: sent as its hexadecimal text
  std::string rawText;     // ascii only, when set: sent exactly as written
  bool mirrorPcb = false;  // byte 1 becomes the PCB of the frame that was sent
};

// A card's answer: reader byte, the PCB of the frame it answers, status, data.
Reply CardReply(uint8_t status, const Bytes& data = {});
// The reader's own one-character answer.
Reply ReaderLetter(char letter);
// Bytes as they are, e.g. answers too short for a status.
Reply RawReply(const Bytes& bytes);

class FakeReader final : public CReaderClass {
 public:
  // Answers a card frame (LL, 0F, PCB, command, data) when no scripted reply is left.
  using Card = std::function<Reply(const Bytes& frame)>;

  explicit FakeReader(uint8_t protocol);

  void TranslateCommand(char* command, uint8_t* data, int32_t* length) override;
  void ApplyConfig(const ReaderConfig* config) override;
  void LoadConfig() override;
  int32_t SendCommand(const char* command, const uint8_t* data, int32_t length) override;
  void ReceiveData(uint8_t* buffer, int32_t* length) override;
  void ReceiveDataTimeout(uint8_t* buffer, int32_t* length, int32_t timeoutMs) override;

  CCommSerial channel;
  std::vector<SentCommand> sent;
  std::deque<Reply> script;
  Card card;

 private:
  Reply pending_;
  bool hasPending_ = false;
};

}  // namespace rdr::test
