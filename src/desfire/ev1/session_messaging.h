// The secure messaging of a session around one command: what its data becomes on the way out
// and what the answer's data must prove on the way back, for the messaging its authentication
// put in place.
//
//   legacy (0x0A)   sent MACed:  header | data | MAC(data) (4)
//                   sent enciphered:  header | E(data | CRC16(data) | 0-padding)
//                   answers: data | MAC(data), or E(data | CRC16(data) | 0-padding);
//                   plain answers carry nothing
//   EV1 (0x1A/0xAA) every command is CMACed over code | header | data with the running IV,
//                   sent only in the MACed mode (8 bytes); enciphered:
//                   header | E(data | CRC32(code | header | data) | 0-padding);
//                   every answer with status 00 closes with the card's CMAC over
//                   data | status (8 bytes), or is E(data | CRC32(data | status) | 0-padding)
#pragma once

#include <cstddef>
#include <cstdint>

#include "desfire/ev1/legacy_messaging.h"
#include "desfire/ev1/session.h"

namespace rdr {

struct SessionCommand {
  uint8_t code = 0;
  const uint8_t* header = nullptr;  // parameters that travel plain
  size_t headerLength = 0;
  const uint8_t* data = nullptr;  // protected as sendMode says
  size_t dataLength = 0;
  uint8_t sendMode = RDR_DESFIRE_COMM_PLAIN;
  uint8_t answerMode = RDR_DESFIRE_COMM_PLAIN;
  // Plain bytes the answer must carry; kAnyAnswerLength when the card decides (up to
  // answerLimit).
  size_t answerLength = 0;
  size_t answerLimit = 0;
  // The header is protected already (ChangeKey's cryptogram): EV1 adds no CMAC to it.
  bool protectedHeader = false;
  // The command ends the card's authentication when it succeeds (a change of the key of the
  // session): its answer carries no CMAC.
  bool endsAuthentication = false;
};

inline constexpr size_t kAnyAnswerLength = SIZE_MAX;

// Sends the command and checks its answer. On RDR_DESFIRE_OK *answer points at the answer's
// plain data in the session (valid until the next command) and *answerLength is its length.
// A card status comes back as RDR_DESFIRE_CARD_STATUS_BASE + status. A failed check, a bad
// answer, a time-out or (after an EV1 authentication) a card status end the authentication.
int32_t RunCommand(DesfireSession& session, const SessionCommand& command, const uint8_t** answer,
                   size_t* answerLength);
// RunCommand, then the answer into the caller's buffer (CopyOut).
int32_t RunCommandInto(DesfireSession& session, const SessionCommand& command, uint8_t* out,
                       size_t* outLength);

// The legacy key of the session (16 bytes, DES or two-key Triple DES).
LegacyKey SessionLegacyKey(const DesfireSession& session);

}  // namespace rdr
