// A DESFire session of its own on one reader: its block numbering, transport, authentication
// and buffers. Nothing here is shared with RDR_DESFire's process-wide state or with another
// session, so sessions on different readers run on different threads at once.
//
// Every buffer an operation needs is a field, made once when the session is opened.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desfire/card/card_frame.h"
#include "desfire/ev1/secure_messaging.h"
#include "rdr/rdr_desfire.h"
#include "reader/reader_class.h"

namespace rdr {

inline constexpr size_t kSessionMaxData = RDR_DESFIRE_MAX_DATA;
// Data with what protection adds to it: a MAC or CMAC, a CRC, padding to a 16-byte block,
// and the command header that a MAC or CRC also covers.
inline constexpr size_t kSessionBufferSize = kSessionMaxData + 64;
// The INF of one card frame: what a card of 64-byte frames takes with PCB and CRC around it.
inline constexpr size_t kSessionFrameInf = 60;
inline constexpr size_t kSessionKeyMax = 24;
inline constexpr size_t kSessionIvMax = 16;

enum class SessionTransport : uint8_t { kNative, kIso };

// Which secure messaging the authentication put in place.
enum class Messaging : uint8_t {
  kNone,
  kLegacy,  // 0x0A: 4-byte MAC over data, CRC16, chains from zero (legacy_messaging.h)
  kEv1,     // 0x1A / 0xAA: CMAC over every command and answer, CRC32, the IV runs on
            // (secure_messaging.h)
};

struct SessionAuth {
  Messaging messaging = Messaging::kNone;
  uint8_t keyNo = 0;
  int32_t cipher = RDR_DESFIRE_KEY_DES;  // the session key's cipher
  uint8_t key[kSessionKeyMax] = {};
  size_t keyLength = 0;
  uint8_t iv[kSessionIvMax] = {};
};

struct DesfireSession {
  CReaderClass* reader = nullptr;
  bool ascii = false;
  SessionTransport transport = SessionTransport::kNative;
  BlockNumbering numbering;  // the session's own, of the type RDR_DESFire's context uses
  uint32_t aid = 0;          // the selected application
  SessionAuth auth;          // which messaging, the key number; the legacy session key
  Ev1Crypto ev1;             // the EV1 session: its key, IV and CMAC subkeys

  CardFrame frame;
  CardAnswer answer;                     // a card frame's answer, its chained blocks joined
  CardAnswer part;                       // the next block of a chained answer
  uint8_t out[kSessionBufferSize] = {};  // a command's data, protected as it travels
  uint8_t in[kSessionBufferSize] = {};   // the data of an answer's frames, collected
  size_t inLength = 0;
  uint8_t work[kSessionBufferSize] = {};  // plaintext on its way in or out

  DesfireSession() = default;
  DesfireSession(const DesfireSession&) = delete;
  DesfireSession& operator=(const DesfireSession&) = delete;
  ~DesfireSession();

  bool Authenticated() const { return auth.messaging != Messaging::kNone; }
  // Not authenticated any more: the key and IV wiped.
  void EndAuthentication();
  // Every buffer that held data or keys wiped.
  void WipeBuffers();
};

}  // namespace rdr
