/*
 * Carries one command through the protection that the session's authentication put in place.
 * RunCommand hands it to Run, which picks the legacy, EV1 or plain path by session.auth.messaging,
 * builds the outgoing bytes in session.out, has Transceive gather the answer in session.in and
 * then checks it; deciphered data lands in session.work. The EV1 state runs on from command to
 * answer, so prepare, exchange and check must follow one another in that order. The final result
 * then decides whether the authentication survives.
 */
#include "desfire/ev1/session_messaging.h"

#include <cstring>

#include "crypto/secure_wipe.h"
#include "desfire/ev1/legacy_messaging.h"
#include "desfire/ev1/secure_messaging.h"
#include "desfire/ev1/session_operations.h"
#include "desfire/ev1/session_transport.h"

namespace rdr {

namespace {

// memcpy of nothing may still not be given a null pointer.
void CopyBytes(uint8_t* to, const uint8_t* from, size_t count) {
  if (count > 0) std::memcpy(to, from, count);
}

// Any other mode byte counts as plain, as it does in the prepare and check steps below.
bool Protected(uint8_t mode) {
  return mode == RDR_DESFIRE_COMM_MACED || mode == RDR_DESFIRE_COMM_ENCIPHERED;
}

// header | data, protected for the legacy messaging, into session.out.
size_t LegacyPrepare(DesfireSession& session, const SessionCommand& command) {
  uint8_t* out = session.out;
  CopyBytes(out, command.header, command.headerLength);
  size_t length = command.headerLength;
  const LegacyKey key = SessionLegacyKey(session);
  switch (command.sendMode) {
    case RDR_DESFIRE_COMM_MACED:
      CopyBytes(out + length, command.data, command.dataLength);
      // The MAC covers the data only, not the code or header, and goes right behind the data. With
      // 7 header bytes and 10 of data it starts at offset 17, and 21 bytes are sent.
      LegacyMac(key, command.data, command.dataLength, out + length + command.dataLength);
      return length + command.dataLength + kLegacyMacBytes;
    case RDR_DESFIRE_COMM_ENCIPHERED:
      return length + LegacyEncipher(key, command.data, command.dataLength, out + length);
    default:
      CopyBytes(out + length, command.data, command.dataLength);
      return length + command.dataLength;
  }
}

// The answer's data in session.in, checked for the legacy messaging.
int32_t LegacyCheck(DesfireSession& session, const SessionCommand& command, const uint8_t** answer,
                    size_t* answerLength) {
  const size_t received = session.inLength;
  const LegacyKey key = SessionLegacyKey(session);
  switch (command.answerMode) {
    case RDR_DESFIRE_COMM_MACED: {
      // Exactly the data asked for and its MAC, where the command fixes the length.
      if (received < kLegacyMacBytes || (command.answerLength != kAnyAnswerLength &&
                                         received != command.answerLength + kLegacyMacBytes)) {
        return RDR_DESFIRE_BAD_ANSWER;
      }
      // The test above must come first: with fewer than 4 bytes received this subtraction would
      // wrap. For 10 bytes asked for, exactly 14 must have arrived, and the MAC starts at offset
      // 10.
      const size_t length = received - kLegacyMacBytes;
      uint8_t mac[kLegacyMacBytes];
      LegacyMac(key, session.in, length, mac);
      // Compared in constant time, so that the time taken does not tell how many bytes matched.
      if (!ConstantTimeEqual(mac, session.in + length, kLegacyMacBytes)) {
        return RDR_DESFIRE_MAC_FAILED;
      }
      *answer = session.in;
      *answerLength = length;
      return RDR_DESFIRE_OK;
    }
    case RDR_DESFIRE_COMM_ENCIPHERED: {
      // Zero is a multiple of the block size too, so an empty answer needs the second test.
      if (received % kLegacyBlock != 0 || received < kLegacyBlock) return RDR_DESFIRE_BAD_ANSWER;
      if (command.answerLength != kAnyAnswerLength) {
        const size_t length = command.answerLength;
        // The size is settled before anything is deciphered. For 10 bytes asked for, the CRC makes
        // 12 and the padding 16, so an answer of 8 or 24 bytes is refused.
        if (received != LegacyPadded(length + kLegacyCrcSize)) return RDR_DESFIRE_BAD_ANSWER;
        if (!LegacyDecipher(key, session.in, received, length, session.work)) {
          return RDR_DESFIRE_CRC_FAILED;
        }
        *answer = session.work;
        *answerLength = length;
        return RDR_DESFIRE_OK;
      }
      // The plain length unknown: the longest whose CRC checks with zeros after it.
      size_t length = 0;
      // Called for the plain bytes it leaves in session.work. Its verdict is for a length of 0 and
      // means nothing here; LegacyFindPlainLength gives the one that counts.
      LegacyDecipher(key, session.in, received, 0, session.work);
      if (LegacyFindPlainLength(session.work, received, &length)) {
        *answer = session.work;
        *answerLength = length;
        return RDR_DESFIRE_OK;
      }
      return RDR_DESFIRE_CRC_FAILED;
    }
    // Nothing proves a plain legacy answer; only its length is tested, later in Run.
    default:
      *answer = session.in;
      *answerLength = received;
      return RDR_DESFIRE_OK;
  }
}

// The core's verdicts as the session's statuses.
int32_t FromEv1(Ev1Status status) {
  // There is no default case, so a compiler that warns of unhandled enumerators points at a new
  // Ev1Status. Until it is given a case it comes out as a bad answer, which ends the
  // authentication.
  switch (status) {
    case Ev1Status::kOk:
      return RDR_DESFIRE_OK;
    case Ev1Status::kBadArgument:
      return RDR_DESFIRE_BAD_ARGUMENT;
    case Ev1Status::kBufferTooSmall:
      return RDR_DESFIRE_BUFFER_TOO_SMALL;
    case Ev1Status::kNotAuthenticated:
      return RDR_DESFIRE_NOT_AUTHENTICATED;
    case Ev1Status::kAuthenticationFailed:
      return RDR_DESFIRE_AUTH_FAILED;
    case Ev1Status::kMacFailed:
      return RDR_DESFIRE_MAC_FAILED;
    case Ev1Status::kCrcFailed:
    case Ev1Status::kPaddingFailed:
      return RDR_DESFIRE_CRC_FAILED;
    case Ev1Status::kLengthFailed:
    case Ev1Status::kCardStatus:
    case Ev1Status::kCryptoFailed:
      break;
  }
  return RDR_DESFIRE_BAD_ANSWER;
}

// header | data, protected for the EV1 messaging, into session.out. Every command is CMACed,
// so that the IV runs on as the card's does, whether or not the MAC travels.
int32_t Ev1Prepare(DesfireSession& session, const SessionCommand& command, size_t* length) {
  uint8_t* out = session.out;
  CopyBytes(out, command.header, command.headerLength);
  // This must return before the CMAC below, which would move the running IV on by a step the card
  // does not take. command.data is not looked at here, so such a command has to carry everything
  // in its header.
  if (command.protectedHeader) {
    *length = command.headerLength;
    return RDR_DESFIRE_OK;
  }
  if (command.sendMode == RDR_DESFIRE_COMM_ENCIPHERED) {
    size_t cryptogram = 0;
    // The code and header go in because the CRC32 covers them; the header itself stays plain in
    // front of the cryptogram.
    const Ev1Status status = session.ev1.EncipherCommand(
        command.code, command.header, command.headerLength, command.data, command.dataLength,
        out + command.headerLength, sizeof session.out - command.headerLength, &cryptogram);
    *length = command.headerLength + cryptogram;
    return FromEv1(status);
  }
  CopyBytes(out + command.headerLength, command.data, command.dataLength);
  *length = command.headerLength + command.dataLength;
  uint8_t mac[kEv1MacSize];
  // The CMAC runs over header and data as one piece, so both must already lie in out. With 8
  // header bytes and 20 of data, 28 bytes travel in plain mode and 36 in MACed mode.
  const Ev1Status status = session.ev1.MacCommand(command.code, out, *length, mac);
  if (status != Ev1Status::kOk) return FromEv1(status);
  if (command.sendMode == RDR_DESFIRE_COMM_MACED) {
    std::memcpy(out + *length, mac, kEv1MacSize);
    *length += kEv1MacSize;
  }
  return RDR_DESFIRE_OK;
}

// The answer's data in session.in, checked for the EV1 messaging: every answer carries the
// card's CMAC, or is enciphered.
int32_t Ev1Check(DesfireSession& session, const SessionCommand& command, const uint8_t** answer,
                 size_t* answerLength) {
  if (command.answerMode == RDR_DESFIRE_COMM_ENCIPHERED) {
    // 0 tells the core that the length is open; Run tests the plain length afterwards in either
    // case.
    const size_t expected = command.answerLength == kAnyAnswerLength ? 0 : command.answerLength;
    const Ev1Status status =
        session.ev1.DecipherAnswer(session.in, session.inLength, kCardOk, expected, session.work,
                                   sizeof session.work, answerLength);
    *answer = session.work;
    return FromEv1(status);
  }
  // Plain and MACed answers both come here, since the CMAC is there in both modes. The length
  // handed back leaves it out.
  const Ev1Status status =
      session.ev1.CheckAnswerMac(session.in, session.inLength, kCardOk, answerLength);
  *answer = session.in;
  return FromEv1(status);
}

int32_t Run(DesfireSession& session, const SessionCommand& command, const uint8_t** answer,
            size_t* answerLength) {
  // Refused before anything is built, as without an authentication the data would otherwise go out
  // unprotected.
  if ((Protected(command.sendMode) || Protected(command.answerMode)) && !session.Authenticated()) {
    return RDR_DESFIRE_NOT_AUTHENTICATED;
  }
  // Room for the data with the protection added.
  if (command.headerLength + command.dataLength > kSessionMaxData + 8) {
    return RDR_DESFIRE_BAD_ARGUMENT;
  }
  size_t length = 0;
  switch (session.auth.messaging) {
    case Messaging::kLegacy:
      length = LegacyPrepare(session, command);
      break;
    case Messaging::kEv1: {
      const int32_t prepared = Ev1Prepare(session, command, &length);
      if (prepared != RDR_DESFIRE_OK) return prepared;
      break;
    }
    case Messaging::kNone:
      CopyBytes(session.out, command.header, command.headerLength);
      CopyBytes(session.out + command.headerLength, command.data, command.dataLength);
      length = command.headerLength + command.dataLength;
      break;
  }
  // kAnyAnswerLength is SIZE_MAX, and adding 32 to it would wrap to 31, so answerLimit takes its
  // place.
  const size_t limit =
      command.answerLength == kAnyAnswerLength ? command.answerLimit : command.answerLength;
  // What protection may add to the answer: a MAC or CMAC, CRC and padding.
  uint8_t status = 0;
  int32_t result = Transceive(session, command.code, session.out, length, limit + 32, &status);
  if (result != RDR_DESFIRE_OK) return result;
  // Transceive reports success for an error status as well, so it is sorted out here, before the
  // checks: only an answer with status 00 carries a CMAC to test.
  if (status != kCardOk) return RDR_DESFIRE_CARD_STATUS_BASE + status;
  if (command.endsAuthentication) {
    // The card ended the session with this command; its answer carries no MAC.
    session.EndAuthentication();
    *answer = session.in;
    *answerLength = session.inLength;
  } else if (session.auth.messaging == Messaging::kLegacy) {
    result = LegacyCheck(session, command, answer, answerLength);
  } else if (session.auth.messaging == Messaging::kEv1) {
    result = Ev1Check(session, command, answer, answerLength);
  } else {
    *answer = session.in;
    *answerLength = session.inLength;
  }
  if (result != RDR_DESFIRE_OK) return result;
  // Needed for plain answers above all, which no check has measured. Transceive lets in 32 bytes
  // more than the limit, so 40 plain bytes where 20 were asked for get this far and are refused
  // here.
  if (command.answerLength != kAnyAnswerLength && *answerLength != command.answerLength) {
    return RDR_DESFIRE_BAD_ANSWER;
  }
  if (command.answerLength == kAnyAnswerLength && *answerLength > command.answerLimit) {
    return RDR_DESFIRE_BAD_ANSWER;
  }
  return RDR_DESFIRE_OK;
}

// The card drops an authentication on a failed check (0x1E) and a refused key (0xAE); after
// EV1 on every error status. A time-out or bad answer leaves the card's state unknown.
bool EndsAuthentication(const DesfireSession& session, int32_t result) {
  switch (result) {
    case RDR_DESFIRE_OK:
    case RDR_DESFIRE_BAD_ARGUMENT:
    case RDR_DESFIRE_NOT_AUTHENTICATED:
      return false;
    case RDR_DESFIRE_CARD_STATUS_BASE + 0x1E:
    case RDR_DESFIRE_CARD_STATUS_BASE + 0xAE:
      return true;
    default:
      // The two codes above end any authentication; the rest depend on the messaging. Status 0xF0
      // leaves a legacy authentication standing but ends an EV1 one.
      if (RDR_DESFIRE_IS_CARD_STATUS(result)) {
        return session.auth.messaging == Messaging::kEv1;
      }
      // Whatever is not listed ends the authentication, so a result added later costs a new
      // authentication at worst.
      return true;
  }
}

}  // namespace

// DES and two-key Triple DES keys both fill 16 bytes, so the length cannot tell them apart; the
// flag, taken from the cipher, does.
LegacyKey SessionLegacyKey(const DesfireSession& session) {
  return {session.auth.key, session.auth.cipher == RDR_DESFIRE_KEY_DES};
}

int32_t RunCommand(DesfireSession& session, const SessionCommand& command, const uint8_t** answer,
                   size_t* answerLength) {
  *answer = session.in;
  *answerLength = 0;
  const int32_t result = Run(session, command, answer, answerLength);
  // The decision reads session.auth.messaging, so it has to be taken before the authentication is
  // dropped.
  if (EndsAuthentication(session, result)) session.EndAuthentication();
  return result;
}

int32_t RunCommandInto(DesfireSession& session, const SessionCommand& command, uint8_t* out,
                       size_t* outLength) {
  const uint8_t* answer = nullptr;
  size_t length = 0;
  const int32_t result = RunCommand(session, command, &answer, &length);
  if (result != RDR_DESFIRE_OK) return result;
  // A buffer that is too small is found only after the card has carried out the command, and does
  // not end the authentication. With room for 10 bytes and an answer of 28, nothing is copied and
  // *outLength becomes 28.
  return CopyOut(answer, length, out, outLength);
}

}  // namespace rdr
