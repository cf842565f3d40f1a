// What the card remembers between two commands: the selected application, the
// authentication, and a transfer that spans several frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>

#include "desfire_cipher.h"
#include "desfire_model.h"
#include "ev1_channel.h"
#include "ev1_pending_auth.h"

namespace rdrsim {

struct DesfireContext;
using Finish = std::function<Bytes(DesfireContext&, const Bytes& payload)>;

// The second step of an authentication, awaited after 0x0A.
struct PendingAuth {
  uint8_t keyNo = 0;
  DesfireKey key{};
  DesBlock rndB{};
};

// A command whose data the host sends in several frames (0xAF continuations).
struct IncomingChain {
  size_t expected = 0;
  Bytes payload;
  Finish finish;
};

struct Session {
  DesfireAid selected = kPiccAid;
  std::optional<uint8_t> authKey;  // the key number of a completed authentication
  DesfireKey sessionKey{};         // single DES as its 8 bytes twice
  std::optional<Ev1Channel> ev1;   // after 0x1A or 0xAA, instead of sessionKey
  std::optional<PendingAuth> auth;
  std::optional<PendingEv1Auth> ev1Auth;
  std::deque<Bytes> outgoing;  // answer frames still to send, status included
  std::optional<IncomingChain> incoming;

  void EndAuthentication() {
    authKey.reset();
    ev1.reset();
  }
  void DropChains() {
    auth.reset();
    ev1Auth.reset();
    outgoing.clear();
    incoming.reset();
  }
};

struct DesfireContext {
  CardStore& card;
  Session& session;

  // The selected application; null at the PICC level.
  DesfireApplication* App();
  DesfireApplication* FindApp(const DesfireAid& aid);
  DesfireFile* FindFile(uint8_t fileNo);  // in the selected application; none at the PICC level
  size_t KeyCount();
  TypedKey* Key(uint8_t keyNo);  // null when there is no such key
  uint8_t& KeySettings();
  bool AuthenticatedWith(uint8_t keyNo) const { return session.authKey == keyNo; }
};

// Answers: a status alone, or success with data.
Bytes Status(DesfireStatus status);
Bytes Ok(std::span<const uint8_t> data = {});

// Sends `data` in frames of at most `frameData` bytes: the first now, the rest one per 0xAF.
Bytes SendChained(DesfireContext& ctx, const Bytes& data, size_t frameData);
// Frames of outgoing answers carry at most this many data bytes after the status.
inline constexpr size_t kFrameData = 59;

// Collects `expected` bytes, `first` now and the rest from 0xAF frames, then runs `finish` on
// them. More bytes than expected is a length error.
Bytes ReceiveChained(DesfireContext& ctx, size_t expected, std::span<const uint8_t> first,
                     Finish finish);
// An 0xAF frame from the host.
Bytes Continue(DesfireContext& ctx, std::span<const uint8_t> data);

}  // namespace rdrsim
