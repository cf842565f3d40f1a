// Authentication and the keys of the selected application (or the card).
//
//   legacy authentication   0A keyNo                  -> AF E(RndB)              8 bytes
//                           AF D(RndA) D(D(RndA)^RndB')  -> 00 E(RndA')
//   get key settings        45                        -> settings | max keys
//   change key settings     54 | protected(settings)
//   change key              C4 | keyNo | cryptogram
//   get key version         64 keyNo                  -> version
#include <cstring>

#include "crypto/random_byte.h"
#include "crypto/secure_wipe.h"
#include "desfire/ev1/legacy_authentication.h"
#include "desfire/ev1/legacy_messaging.h"
#include "desfire/ev1/session_keys.h"
#include "desfire/ev1/session_messaging.h"
#include "desfire/ev1/session_operations.h"
#include "desfire/ev1/session_transport.h"
#include "desfire/session_key.h"

namespace rdr {

namespace {

constexpr uint8_t kCommandAuthenticateLegacy = 0x0A;
constexpr uint8_t kCommandGetKeySettings = 0x45;
constexpr uint8_t kCommandChangeKeySettings = 0x54;
constexpr uint8_t kCommandChangeKey = 0xC4;
constexpr uint8_t kCommandGetKeyVersion = 0x64;
// Key numbers run from 0 to 13; in a file's access rights the next values, 14 and 15, mean free
// and denied instead of a key.
constexpr uint8_t kMaxKeyNo = 13;

// Runs the two exchanges of the legacy handshake and fills session.auth only once the card's proof
// has been checked, so an early return leaves no new authentication there. The key must already be
// normalised, because its second half is read as well as its first.
int32_t AuthenticateLegacy(DesfireSession& session, uint8_t keyNo, const SessionKey& key) {
  uint8_t status = 0;
  const uint8_t* data = nullptr;
  size_t length = 0;
  int32_t result =
      ExchangeOnce(session, kCommandAuthenticateLegacy, &keyNo, 1, &status, &data, &length);
  if (result != RDR_DESFIRE_OK) return result;
  // The card has to ask for another frame here. Plain success would mean it skipped its challenge,
  // which counts as a malformed answer; other statuses are passed on as card errors.
  if (status != kCardMoreFrames) {
    return status == kCardOk ? RDR_DESFIRE_BAD_ANSWER : RDR_DESFIRE_CARD_STATUS_BASE + status;
  }
  if (length != kLegacyRandomSize) return RDR_DESFIRE_BAD_ANSWER;

  // rndA, rndB, and the reply of two blocks
  uint8_t secrets[4 * kLegacyRandomSize];
  // One buffer holds rndA at 0, rndB at 8 and the reply at 16 to 31, so a single guard wipes them
  // all on every return path.
  WipeOnExit wipe(secrets, sizeof secrets);
  uint8_t* rndA = secrets;
  uint8_t* rndB = secrets + kLegacyRandomSize;
  uint8_t* reply = secrets + 2 * kLegacyRandomSize;
  for (size_t i = 0; i < kLegacyRandomSize; ++i) rndA[i] = RandomByte();
  // Consumes the card's challenge in data and leaves rndB behind for MakeSessionKey. It must come
  // before the next exchange, which points data at the card's second answer.
  LegacyAuthenticationReply(key.bytes, data, rndA, rndB, reply);

  result =
      ExchangeOnce(session, kCardMoreFrames, reply, 2 * kLegacyRandomSize, &status, &data, &length);
  if (result != RDR_DESFIRE_OK) return result;
  if (status != kCardOk) return RDR_DESFIRE_CARD_STATUS_BASE + status;
  if (length != kLegacyRandomSize) return RDR_DESFIRE_BAD_ANSWER;
  // The second answer has to match the rndA chosen above, which shows that the card holds the same
  // key.
  if (!LegacyAuthenticationProof(key.bytes, data, rndA)) return RDR_DESFIRE_AUTH_FAILED;

  SessionAuth& auth = session.auth;
  auth.messaging = Messaging::kLegacy;
  auth.keyNo = keyNo;
  // A key with equal halves is single DES, whatever type the caller named, and so is the
  // session: the first 8 bytes of its key.
  const bool singleDes =
      std::memcmp(key.bytes, key.bytes + kLegacyRandomSize, kLegacyRandomSize) == 0;
  auth.cipher = singleDes ? RDR_DESFIRE_KEY_DES : RDR_DESFIRE_KEY_2K3DES;
  MakeSessionKey(rndA, rndB, auth.key);
  auth.keyLength = kLegacyKeySize;
  return RDR_DESFIRE_OK;
}

// ChangeKey after a legacy authentication: the first generation's block (legacy_authentication.h)
// deciphered in send mode as three blocks.
int32_t ChangeKeyLegacy(DesfireSession& session, uint8_t keyNo, const SessionKey& newKey,
                        const SessionKey* oldKey) {
  // The block is built from 16-byte keys, so a 24-byte 3K3DES key is refused. A DES key given as 8
  // bytes passes, since NormaliseKey has doubled it.
  if (newKey.length != kLegacyKeySize || (oldKey != nullptr && oldKey->length != kLegacyKeySize)) {
    return RDR_DESFIRE_BAD_ARGUMENT;
  }
  uint8_t block[kLegacyChangeKeyBlock];
  WipeOnExit wipe(block, sizeof block);
  // Without an old key the block is made from the new key alone, the form used when the session's
  // own key changes.
  LegacyChangeKeyBlock(newKey.bytes, oldKey != nullptr ? oldKey->bytes : nullptr, block);
  uint8_t header[1 + sizeof block];
  WipeOnExit wipeHeader(header, sizeof header);
  header[0] = keyNo;
  // The cryptogram is made here with the session key and placed behind the key number, so it goes
  // out as header and not as data for RunCommand to protect.
  LegacyEncipherBlocks(SessionLegacyKey(session), block, sizeof block, header + 1);
  SessionCommand command;
  command.code = kCommandChangeKey;
  command.header = header;
  command.headerLength = sizeof header;
  // SessionChangeKey passes no old key just when keyNo is the session's own. RunCommand has to
  // know beforehand that the session will be over when the answer arrives.
  command.endsAuthentication = oldKey == nullptr && keyNo == session.auth.keyNo;
  const uint8_t* answer = nullptr;
  size_t answerLength = 0;
  return RunCommand(session, command, &answer, &answerLength);
}

}  // namespace

int32_t SessionAuthenticate(DesfireSession& session, int32_t mode, uint8_t keyNo, int32_t keyType,
                            const uint8_t* key, size_t keyLength) {
  // A new authentication ends the one before, whatever it comes to.
  session.EndAuthentication();
  SessionKey normal;
  WipeOnExit wipe(&normal, sizeof normal);
  // This check follows the call to EndAuthentication, so even a bad key number or key length costs
  // the caller the earlier session.
  if (keyNo > kMaxKeyNo || !NormaliseKey(keyType, key, keyLength, &normal)) {
    return RDR_DESFIRE_BAD_ARGUMENT;
  }
  // Stays the result for an unknown mode and for a legacy request with a 3K3DES or AES key. For
  // the other two modes AuthenticateEv1 itself checks that AES keys and AES mode go together.
  int32_t result = RDR_DESFIRE_BAD_ARGUMENT;
  switch (mode) {
    case RDR_DESFIRE_AUTH_LEGACY:
      if (keyType == RDR_DESFIRE_KEY_DES || keyType == RDR_DESFIRE_KEY_2K3DES) {
        result = AuthenticateLegacy(session, keyNo, normal);
      }
      break;
    case RDR_DESFIRE_AUTH_ISO:
    case RDR_DESFIRE_AUTH_AES:
      result = AuthenticateEv1(session, mode, keyNo, normal);
      break;
    default:
      break;
  }
  // A handshake can fail after its first exchange, so whatever state it had built up is dropped
  // here.
  if (result != RDR_DESFIRE_OK) session.EndAuthentication();
  return result;
}

int32_t SessionGetKeySettings(DesfireSession& session, uint8_t* settings, uint8_t* maxKeys) {
  SessionCommand command;
  command.code = kCommandGetKeySettings;
  // The reads of answer[0] and answer[1] below rely on this exact length. On failure both outputs
  // keep their former values.
  command.answerLength = 2;
  const uint8_t* answer = nullptr;
  size_t length = 0;
  const int32_t result = RunCommand(session, command, &answer, &length);
  if (result != RDR_DESFIRE_OK) return result;
  *settings = answer[0];
  *maxKeys = answer[1];
  return RDR_DESFIRE_OK;
}

int32_t SessionChangeKeySettings(DesfireSession& session, uint8_t settings) {
  // The settings byte is sent enciphered, which takes a session key.
  if (!session.Authenticated()) return RDR_DESFIRE_NOT_AUTHENTICATED;
  SessionCommand command;
  command.code = kCommandChangeKeySettings;
  command.data = &settings;
  command.dataLength = 1;
  command.sendMode = RDR_DESFIRE_COMM_ENCIPHERED;
  const uint8_t* answer = nullptr;
  size_t length = 0;
  return RunCommand(session, command, &answer, &length);
}

// Splits into two cases by key number. Changing the session's own key needs no old key, and one
// that is passed is ignored; changing another key needs its present value, checked against the
// type of the new one. The messaging of the current session, not the type of the key, then picks
// the legacy or the EV1 form of the command.
int32_t SessionChangeKey(DesfireSession& session, uint8_t keyNo, int32_t newType,
                         const uint8_t* newKey, size_t newLength, uint8_t newVersion,
                         const uint8_t* oldKey, size_t oldLength) {
  if (!session.Authenticated()) return RDR_DESFIRE_NOT_AUTHENTICATED;
  SessionKey keys[2];
  WipeOnExit wipe(keys, sizeof keys);
  if (keyNo > kMaxKeyNo || !NormaliseKey(newType, newKey, newLength, &keys[0])) {
    return RDR_DESFIRE_BAD_ARGUMENT;
  }
  const bool ownKey = keyNo == session.auth.keyNo;
  const SessionKey* old = nullptr;
  if (!ownKey) {
    // Another key's change carries its present value, of the application's key type (which
    // is the new key's; DES and 2K3DES keys are one type at the card).
    const bool desFamily = newType == RDR_DESFIRE_KEY_DES || newType == RDR_DESFIRE_KEY_2K3DES;
    // Within the DES family the old key's type follows from its length, so an 8-byte DES key may
    // be replaced by a 16-byte 2K3DES key. Outside it, the old key must have the very type and
    // length of the new one.
    const bool oldValid =
        oldKey != nullptr && (desFamily ? NormaliseKeyOfLength(oldKey, oldLength, &keys[1])
                                        : NormaliseKey(newType, oldKey, oldLength, &keys[1]));
    // A 24-byte old key passes NormaliseKeyOfLength as 3K3DES, but cannot belong to an application
    // with DES or 2K3DES keys.
    if (!oldValid || (desFamily && keys[1].type == RDR_DESFIRE_KEY_3K3DES)) {
      return RDR_DESFIRE_BAD_ARGUMENT;
    }
    old = &keys[1];
  }
  int32_t result = RDR_DESFIRE_BAD_ARGUMENT;
  if (session.auth.messaging == Messaging::kLegacy) {
    // The legacy command has no field for a version, so it is written into the key's own bytes
    // before they are enciphered. The EV1 path hands newVersion to the core beside the key.
    SetKeyVersion(&keys[0], newVersion);
    result = ChangeKeyLegacy(session, keyNo, keys[0], old);
  } else {
    result = ChangeKeyEv1(session, keyNo, keys[0], old, newVersion);
  }
  // The card ends the authentication when its own key changed.
  if (result == RDR_DESFIRE_OK && ownKey) session.EndAuthentication();
  return result;
}

// Works with or without an authentication. The key number goes to the card as given, and *version
// is written only on success.
int32_t SessionGetKeyVersion(DesfireSession& session, uint8_t keyNo, uint8_t* version) {
  SessionCommand command;
  command.code = kCommandGetKeyVersion;
  command.header = &keyNo;
  command.headerLength = 1;
  command.answerLength = 1;
  const uint8_t* answer = nullptr;
  size_t length = 0;
  const int32_t result = RunCommand(session, command, &answer, &length);
  if (result == RDR_DESFIRE_OK) *version = answer[0];
  return result;
}

}  // namespace rdr
