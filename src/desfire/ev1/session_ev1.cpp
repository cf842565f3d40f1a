// The EV1 authentications and key change, on the secure-messaging core (secure_messaging.h).
//
//   1A | AA keyNo                 -> AF E(RndB)           8 bytes (DES family) or 16 (AES)
//   AF E(RndA | RndB')            -> 00 E(RndA')
//   C4 keyNumber cryptogram       -> 00 [CMAC]            no CMAC when the session's own key
//                                                         changed: the card ended the session
#include <cstring>

#include "crypto/secure_wipe.h"
#include "desfire/ev1/session_keys.h"
#include "desfire/ev1/session_messaging.h"
#include "desfire/ev1/session_transport.h"

namespace rdr {

namespace {

constexpr uint8_t kCommandChangeKey = 0xC4;
constexpr size_t kReplyMax = 2 * kMaxRandomSize;

KeyType CoreType(int32_t type) {
  switch (type) {
    case RDR_DESFIRE_KEY_DES:
      return KeyType::kDes;
    case RDR_DESFIRE_KEY_2K3DES:
      return KeyType::k2K3Des;
    case RDR_DESFIRE_KEY_3K3DES:
      return KeyType::k3K3Des;
    default:
      return KeyType::kAes128;
  }
}

// The key as the core takes it: KeySize(type) bytes (a DES key's 8), and its version.
void ToCoreKey(const SessionKey& key, uint8_t version, Ev1Key* out) {
  out->type = CoreType(key.type);
  std::memcpy(out->bytes, key.bytes, KeySize(out->type));
  out->version = version;
}

int32_t ExchangeStep(DesfireSession& session, uint8_t code, const uint8_t* data, size_t length,
                     uint8_t expectedStatus, const uint8_t** answer, size_t* answerLength) {
  uint8_t status = 0;
  const int32_t result = ExchangeOnce(session, code, data, length, &status, answer, answerLength);
  if (result != RDR_DESFIRE_OK) return result;
  if (status == expectedStatus) return RDR_DESFIRE_OK;
  // A status the step does not expect but that is no refusal is an answer of the wrong form.
  if (status == kCardOk || status == kCardMoreFrames) return RDR_DESFIRE_BAD_ANSWER;
  return RDR_DESFIRE_CARD_STATUS_BASE + status;
}

}  // namespace

int32_t AuthenticateEv1(DesfireSession& session, int32_t mode, uint8_t keyNo,
                        const SessionKey& key) {
  const bool aes = key.type == RDR_DESFIRE_KEY_AES;
  if (aes != (mode == RDR_DESFIRE_AUTH_AES)) return RDR_DESFIRE_BAD_ARGUMENT;
  Ev1Key core;
  WipeOnExit wipeKey(&core, sizeof core);
  ToCoreKey(key, 0, &core);

  const uint8_t* answer = nullptr;
  size_t length = 0;
  int32_t result = ExchangeStep(session, static_cast<uint8_t>(mode), &keyNo, 1, kCardMoreFrames,
                                &answer, &length);
  if (result != RDR_DESFIRE_OK) return result;
  uint8_t reply[kReplyMax];
  WipeOnExit wipeReply(reply, sizeof reply);
  size_t replyLength = 0;
  Ev1Status status = session.ev1.BeginAuthentication(core.type, keyNo, core.bytes, answer, length,
                                                     reply, sizeof reply, &replyLength);
  // The card's challenge of the wrong size for the key.
  if (status != Ev1Status::kOk) return RDR_DESFIRE_BAD_ANSWER;
  result = ExchangeStep(session, kCardMoreFrames, reply, replyLength, kCardOk, &answer, &length);
  if (result != RDR_DESFIRE_OK) {
    session.ev1.End();
    return result;
  }
  status = session.ev1.FinishAuthentication(answer, length);
  if (status == Ev1Status::kLengthFailed || status == Ev1Status::kBadArgument) {
    return RDR_DESFIRE_BAD_ANSWER;
  }
  if (status != Ev1Status::kOk) return RDR_DESFIRE_AUTH_FAILED;
  session.auth.messaging = Messaging::kEv1;
  session.auth.keyNo = keyNo;
  session.auth.cipher = key.type;
  return RDR_DESFIRE_OK;
}

int32_t ChangeKeyEv1(DesfireSession& session, uint8_t keyNo, const SessionKey& newKey,
                     const SessionKey* oldKey, uint8_t newVersion) {
  Ev1Key keys[2];
  WipeOnExit wipe(keys, sizeof keys);
  ToCoreKey(newKey, newVersion, &keys[0]);
  if (oldKey != nullptr) ToCoreKey(*oldKey, 0, &keys[1]);
  // The card master key changes its type with the type's bits in the key number.
  uint8_t keyNumber = keyNo;
  if (session.aid == 0) keyNumber = static_cast<uint8_t>(keyNumber | KeyTypeBits(keys[0].type));
  uint8_t header[1 + 48];
  WipeOnExit wipeHeader(header, sizeof header);
  header[0] = keyNumber;
  size_t length = 0;
  const Ev1Status status =
      session.ev1.ChangeKeyCryptogram(keyNumber, keys[0], oldKey != nullptr ? &keys[1] : nullptr,
                                      header + 1, sizeof header - 1, &length);
  if (status != Ev1Status::kOk) return RDR_DESFIRE_BAD_ARGUMENT;
  SessionCommand command;
  command.code = kCommandChangeKey;
  command.header = header;
  command.headerLength = 1 + length;
  command.protectedHeader = true;
  command.endsAuthentication = oldKey == nullptr;
  const uint8_t* answer = nullptr;
  size_t answerLength = 0;
  return RunCommand(session, command, &answer, &answerLength);
}

}  // namespace rdr
