// The SAM's command processor: one APDU in, response data and status word out. Key entries are
// shared; every logical channel (the low two bits of the class byte) has its own sessions.
#pragma once

#include <array>
#include <optional>

#include "sam_apdu.h"
#include "sam_keys.h"

namespace rdrsim::sam {

inline constexpr size_t kChannels = 4;
inline constexpr uint8_t kDiversifyTag = 0x88;

struct HostSession {
  enum class State { kNone, kFirstStep, kKeyed, kPassThrough };
  State state = State::kNone;
  Key key{};  // the authentication key (diversified where asked for)
  Block rndB{};
  bool singleDes = false;
  Key sessionKey{};  // single DES uses both halves equal
};

struct CardSession {
  enum class State { kNone, kFirstStep, kActive };
  State state = State::kNone;
  Key key{};
  Block rndA{};
  Block rndB{};
  Key sessionKey{};
};

struct Channel {
  HostSession host;
  CardSession card;
  Block iv{};
  std::array<uint8_t, 3> aid{};
  std::array<uint8_t, 2> disabled{};
};

class SamCore {
 public:
  Bytes Process(std::span<const uint8_t> apdu);
  void EndSessions();
  KeyStore& Keys() { return keys_; }

 private:
  Bytes Dispatch(const Apdu& apdu, Channel& channel);
  Bytes GetVersion(const Apdu& apdu);
  Bytes GetKeyEntry(const Apdu& apdu) const;
  Bytes GetKucEntry(const Apdu& apdu) const;
  Bytes HostAuthenticate(const Apdu& apdu, Channel& channel);
  Bytes HostSecondStep(const Apdu& apdu, HostSession& host);
  Bytes CardAuthenticate(const Apdu& apdu, Channel& channel);
  Bytes CardSecondStep(const Apdu& apdu, Channel& channel);
  Bytes DumpSessionKey(const Apdu& apdu, const Channel& channel) const;
  Bytes GenerateMac(const Apdu& apdu, const Channel& channel) const;
  Bytes VerifyMac(const Apdu& apdu, const Channel& channel) const;
  Bytes EncipherData(const Apdu& apdu, const Channel& channel) const;
  Bytes DecipherData(const Apdu& apdu, const Channel& channel) const;
  Bytes ChangeKeyPicc(const Apdu& apdu, const Channel& channel) const;
  Bytes ChangeKeyEntry(const Apdu& apdu, const Channel& channel);
  Bytes ChangeKucEntry(const Apdu& apdu, const Channel& channel);

  // The key a first step names: entry, version and, with `diversify`, 0x88 and seven bytes at
  // `divAt` of the data. Nothing when the entry or version does not exist.
  std::optional<Key> KeyFor(std::span<const uint8_t> data, size_t divAt, bool diversify) const;
  // C1 and CC data as the host protected it: deciphered under a keyed host session, checked
  // against the CRC after `size` entry bytes (or `altSize` when given and that one matches).
  std::optional<Bytes> OpenEntry(std::span<const uint8_t> data, const Channel& channel, size_t size,
                                 size_t altSize) const;

  KeyStore keys_;
  std::array<Channel, kChannels> channels_{};
};

}  // namespace rdrsim::sam
