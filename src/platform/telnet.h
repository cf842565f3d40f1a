// The telnet coding of an RFC 2217 port (telnet with the COM-port option): data bytes with
// 0xFF doubled, option negotiation, and the COM-port subnegotiations with the server's
// acknowledgements. Pure coding, no I/O: the network port feeds it what the socket gave and
// sends what it asks for.
//
//   data           bytes; 0xFF travels as IAC IAC
//   negotiation    IAC WILL|WONT|DO|DONT option
//   subnegotiation IAC SB 44 command value... IAC SE   (0xFF inside the value doubled)
//   COM-port commands from the client 1..12; the server acknowledges with command + 100
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace rdr::platform {

namespace telnet {
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kOptionBinary = 0;
inline constexpr uint8_t kOptionEcho = 1;
inline constexpr uint8_t kOptionSuppressGoAhead = 3;
inline constexpr uint8_t kOptionComPort = 44;

// COM-port commands (client to server; the server's answer adds kServerOffset).
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kPurgeData = 12;
inline constexpr uint8_t kServerOffset = 100;
inline constexpr uint8_t kLastCommand = 12;

// Values of the commands above.
inline constexpr uint8_t kParityNone = 1;
inline constexpr uint8_t kStopBitsOne = 1;
inline constexpr uint8_t kControlNoFlow = 1;
inline constexpr uint8_t kControlBreakOn = 5;
inline constexpr uint8_t kControlBreakOff = 6;
inline constexpr uint8_t kControlDtrOn = 8;
inline constexpr uint8_t kControlDtrOff = 9;
inline constexpr uint8_t kControlRtsOn = 11;
inline constexpr uint8_t kControlRtsOff = 12;
inline constexpr uint8_t kPurgeBoth = 3;
}  // namespace telnet

// Room for the replies that one decoded buffer can ask for; replies beyond it are dropped
// (a server that sends thousands of requests in one go gets answers to the first of them).
inline constexpr size_t kTelnetReplyMax = 96;
// Longest COM-port subnegotiation value kept; a longer one is read to its end and ignored.
inline constexpr size_t kTelnetValueMax = 8;
// Longest subnegotiation a client command takes on the wire: IAC SB 44 command, four value
// bytes each possibly doubled, IAC SE.
inline constexpr size_t kTelnetCommandMax = 14;

class TelnetCodec {
 public:
  // The options the client offers at once: WILL BINARY, DO BINARY, WILL SGA, DO SGA and
  // WILL COM-PORT. Writes them to `out` (at least kTelnetCommandMax bytes) and returns
  // their count.
  size_t Offer(uint8_t* out);

  // Decodes `count` received bytes in place: the data bytes move to the front of `bytes`
  // and their count is returned. Negotiation is answered into Replies(); acknowledgements
  // are counted. Coding that ends mid-sequence is completed by the next call.
  size_t Decode(uint8_t* bytes, size_t count);

  // The replies Decode asked for, to be sent before the next data; TakeReplies empties them.
  const uint8_t* Replies() const { return replies_; }
  size_t ReplyLength() const { return replyLength_; }
  void TakeReplies() { replyLength_ = 0; }

  // Whether the server agreed to (DO) or refused (DONT) the COM-port option so far.
  bool ComPortAccepted() const { return comPortAccepted_; }
  bool ComPortRefused() const { return comPortRefused_; }
  // Acknowledgements received of the client command `command` (1..kLastCommand).
  uint32_t AckCount(uint8_t command) const;
  // The rate of the last SET-BAUDRATE acknowledgement.
  uint32_t AckedBaudRate() const { return ackedBaudRate_; }
  // Inside a sequence that the received bytes have not finished (a subnegotiation above all).
  bool MidSequence() const { return state_ != State::kData; }

  // Doubles each 0xFF of `count` data bytes into `out`, which holds 2 x `count`. Returns
  // the coded length.
  static size_t EscapeData(const uint8_t* data, size_t count, uint8_t* out);
  // One COM-port command with a one-byte or a four-byte (most significant first) value into
  // `out` (kTelnetCommandMax bytes). Returns its length.
  static size_t Command(uint8_t command, uint8_t value, uint8_t* out);
  static size_t Command32(uint8_t command, uint32_t value, uint8_t* out);

 private:
  enum class State { kData, kIac, kOption, kSbOption, kSbValue, kSbIac };

  void Negotiate(uint8_t verb, uint8_t option);
  void Reply(uint8_t verb, uint8_t option);
  void EndSubnegotiation();

  State state_ = State::kData;
  uint8_t verb_ = 0;
  uint8_t sbOption_ = 0;
  uint8_t value_[kTelnetValueMax] = {};
  size_t valueLength_ = 0;
  bool valueOverflow_ = false;
  // Per option we take part in: in force on our side (WILL given and taken) or theirs (DO
  // given and taken), and whether we asked for it and await the answer.
  struct OptionState {
    bool ours = false;
    bool oursAsked = false;
    bool theirs = false;
    bool theirsAsked = false;
  };
  // BINARY, ECHO, SGA, COM-PORT; any other option has no index and is refused.
  static std::optional<size_t> OptionIndex(uint8_t option);
  OptionState options_[4] = {};
  bool comPortAccepted_ = false;
  bool comPortRefused_ = false;
  uint32_t acks_[telnet::kLastCommand + 1] = {};
  uint32_t ackedBaudRate_ = 0;
  uint8_t replies_[kTelnetReplyMax] = {};
  size_t replyLength_ = 0;
};

}  // namespace rdr::platform
