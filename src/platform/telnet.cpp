#include "platform/telnet.h"

#include <cstring>

namespace rdr::platform {

using namespace telnet;

namespace {

constexpr uint8_t kOptions[] = {kOptionBinary, kOptionEcho, kOptionSuppressGoAhead, kOptionComPort};

// What each side may have: we send binary and take the COM-port role; the server may send
// binary, without go-ahead, and may say it echoes (a port server does not, so it costs
// nothing to agree).
bool WeMay(uint8_t option) {
  return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionComPort;
}
bool TheyMay(uint8_t option) {
  return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionEcho;
}

}  // namespace

std::optional<size_t> TelnetCodec::OptionIndex(uint8_t option) {
  for (size_t i = 0; i < sizeof kOptions; ++i) {
    if (kOptions[i] == option) return i;
  }
  return std::nullopt;
}

size_t TelnetCodec::Offer(uint8_t* out) {
  const uint8_t offers[][2] = {{kWill, kOptionBinary},
                               {kDo, kOptionBinary},
                               {kWill, kOptionSuppressGoAhead},
                               {kDo, kOptionSuppressGoAhead},
                               {kWill, kOptionComPort}};
  size_t length = 0;
  for (const auto& offer : offers) {
    OptionState& state = options_[*OptionIndex(offer[1])];  // every offer is one of ours
    (offer[0] == kWill ? state.oursAsked : state.theirsAsked) = true;
    out[length++] = kIac;
    out[length++] = offer[0];
    out[length++] = offer[1];
  }
  return length;
}

// Answers only a change of state, and never the answer to a request of ours, so two sides
// that both follow this cannot talk each other into a loop.
void TelnetCodec::Negotiate(uint8_t verb, uint8_t option) {
  const std::optional<size_t> index = OptionIndex(option);
  const bool aboutUs = verb == kDo || verb == kDont;
  const bool enable = verb == kDo || verb == kWill;
  if (!index || !(aboutUs ? WeMay(option) : TheyMay(option))) {
    // Refused at once; a request to switch it off is already met.
    if (enable) Reply(aboutUs ? kWont : kDont, option);
    return;
  }
  OptionState& state = options_[*index];
  bool& inForce = aboutUs ? state.ours : state.theirs;
  bool& asked = aboutUs ? state.oursAsked : state.theirsAsked;
  if (option == kOptionComPort && aboutUs) {
    comPortAccepted_ = enable;
    comPortRefused_ = !enable;
  }
  if (inForce == enable) {
    asked = false;
    return;
  }
  inForce = enable;
  if (!asked) Reply(aboutUs ? (enable ? kWill : kWont) : (enable ? kDo : kDont), option);
  asked = false;
}

void TelnetCodec::Reply(uint8_t verb, uint8_t option) {
  if (replyLength_ + 3 > sizeof replies_) return;
  replies_[replyLength_++] = kIac;
  replies_[replyLength_++] = verb;
  replies_[replyLength_++] = option;
}

// A COM-port answer from the server; anything else in a subnegotiation (NOTIFY-LINESTATE,
// NOTIFY-MODEMSTATE, other options) is read and ignored.
void TelnetCodec::EndSubnegotiation() {
  if (sbOption_ != kOptionComPort || valueLength_ == 0 || valueOverflow_) return;
  const uint8_t answer = value_[0];
  if (answer <= kServerOffset || answer > kServerOffset + kLastCommand) return;
  const uint8_t command = static_cast<uint8_t>(answer - kServerOffset);
  ++acks_[command];
  if (command == kSetBaudRate && valueLength_ == 5) {
    ackedBaudRate_ = static_cast<uint32_t>(value_[1]) << 24 |
                     static_cast<uint32_t>(value_[2]) << 16 |
                     static_cast<uint32_t>(value_[3]) << 8 | value_[4];
  }
}

size_t TelnetCodec::Decode(uint8_t* bytes, size_t count) {
  size_t out = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          bytes[out++] = b;
        }
        break;
      case State::kIac:
        state_ = State::kData;
        if (b == kIac) {
          bytes[out++] = b;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          state_ = State::kSbOption;
        }
        // Any other command (NOP, GA, a stray SE ...) carries nothing for us.
        break;
      case State::kOption:
        Negotiate(verb_, b);
        state_ = State::kData;
        break;
      case State::kSbOption:
        sbOption_ = b;
        valueLength_ = 0;
        valueOverflow_ = false;
        state_ = State::kSbValue;
        break;
      case State::kSbValue:
        if (b == kIac) {
          state_ = State::kSbIac;
        } else if (valueLength_ < sizeof value_) {
          value_[valueLength_++] = b;
        } else {
          valueOverflow_ = true;
        }
        break;
      case State::kSbIac:
        if (b == kSe) {
          EndSubnegotiation();
          state_ = State::kData;
        } else {
          // IAC IAC is a value byte 0xFF; a lone IAC before anything else is taken the same
          // way rather than losing the rest of the stream.
          if (valueLength_ < sizeof value_) {
            value_[valueLength_++] = b;
          } else {
            valueOverflow_ = true;
          }
          state_ = State::kSbValue;
        }
        break;
    }
  }
  return out;
}

uint32_t TelnetCodec::AckCount(uint8_t command) const {
  return command <= kLastCommand ? acks_[command] : 0;
}

size_t TelnetCodec::EscapeData(const uint8_t* data, size_t count, uint8_t* out) {
  size_t length = 0;
  for (size_t i = 0; i < count; ++i) {
    out[length++] = data[i];
    if (data[i] == kIac) out[length++] = kIac;
  }
  return length;
}

namespace {
size_t Subnegotiation(uint8_t command, const uint8_t* value, size_t valueLength, uint8_t* out) {
  size_t length = 0;
  out[length++] = kIac;
  out[length++] = kSb;
  out[length++] = kOptionComPort;
  out[length++] = command;
  length += TelnetCodec::EscapeData(value, valueLength, out + length);
  out[length++] = kIac;
  out[length++] = kSe;
  return length;
}
}  // namespace

size_t TelnetCodec::Command(uint8_t command, uint8_t value, uint8_t* out) {
  return Subnegotiation(command, &value, 1, out);
}

size_t TelnetCodec::Command32(uint8_t command, uint32_t value, uint8_t* out) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return Subnegotiation(command, bytes, sizeof bytes, out);
}

}  // namespace rdr::platform
