// The card and its applications.
//
//   select application    5A | aid (3)
//   create application    CA | aid (3) | key settings | key count and type
//                         [| ISO fid (2) | DF name]
//   delete application    DA | aid (3)
//   application ids       6A                 -> aid (3) ...          (chained)
//   DF names              6D                 -> aid (3) fid (2) name, one application a frame
//   version               60                 -> 7 | 7 | 14           (three frames)
//   card UID              51                 -> UID (7), enciphered
//   free memory           6E                 -> bytes (3)
//   format                FC
//   set configuration     5C | option | E(data)
#include <cstring>

#include "desfire/ev1/session_messaging.h"
#include "desfire/ev1/session_operations.h"
#include "desfire/ev1/session_transport.h"

namespace rdr {

namespace {

constexpr uint8_t kCommandSelect = 0x5A;
constexpr uint8_t kCommandCreateApplication = 0xCA;
constexpr uint8_t kCommandDeleteApplication = 0xDA;
constexpr uint8_t kCommandApplicationIds = 0x6A;
constexpr uint8_t kCommandDfNames = 0x6D;
constexpr uint8_t kCommandVersion = 0x60;
constexpr uint8_t kCommandCardUid = 0x51;
constexpr uint8_t kCommandFreeMemory = 0x6E;
constexpr uint8_t kCommandFormat = 0xFC;
constexpr uint8_t kCommandSetConfiguration = 0x5C;

constexpr size_t kAidSize = 3;
constexpr size_t kVersionSize = 28;
constexpr size_t kUidSize = 7;
constexpr size_t kMaxDfName = 16;
constexpr size_t kMaxConfiguration = 32;
constexpr uint8_t kMaxKeyCount = 14;
// Bits 7-6 of the key count byte: the application's key type.
constexpr uint8_t kKeyType3k3des = 0x40;
constexpr uint8_t kKeyTypeAes = 0x80;
// Bit 5: the application has ISO file ids.
constexpr uint8_t kIsoFileIds = 0x20;
// A card holds at most 28 applications; each DF name record is 5 + 16 bytes.
constexpr size_t kMaxApplications = 28;

int32_t Simple(DesfireSession& session, uint8_t code, const uint8_t* header, size_t length) {
  SessionCommand command;
  command.code = code;
  command.header = header;
  command.headerLength = length;
  const uint8_t* answer = nullptr;
  size_t answerLength = 0;
  return RunCommand(session, command, &answer, &answerLength);
}

// A command without parameters whose answer comes in frames of the card's choosing.
int32_t Listing(DesfireSession& session, uint8_t code, size_t limit, const uint8_t** answer,
                size_t* length) {
  SessionCommand command;
  command.code = code;
  command.answerLength = kAnyAnswerLength;
  command.answerLimit = limit;
  return RunCommand(session, command, answer, length);
}

}  // namespace

int32_t SessionSelectApplication(DesfireSession& session, uint32_t aid) {
  if (aid > kMax24) return RDR_DESFIRE_BAD_ARGUMENT;
  uint8_t header[kAidSize];
  PutLe24(aid, header);
  // Selecting ends the authentication at the card, whatever it answers.
  session.EndAuthentication();
  const int32_t result = Simple(session, kCommandSelect, header, sizeof header);
  if (result == RDR_DESFIRE_OK) session.aid = aid;
  return result;
}

int32_t SessionCreateApplication(DesfireSession& session, uint32_t aid, uint8_t keySettings,
                                 uint8_t keyCount, int32_t keyType, int32_t isoFileId,
                                 const uint8_t* dfName, size_t dfNameLength) {
  if (aid > kMax24 || aid == 0 || keyCount > kMaxKeyCount || dfNameLength > kMaxDfName ||
      isoFileId < RDR_DESFIRE_NO_ISO_ID || isoFileId > 0xFFFF ||
      (dfNameLength > 0 && isoFileId == RDR_DESFIRE_NO_ISO_ID)) {
    return RDR_DESFIRE_BAD_ARGUMENT;
  }
  uint8_t header[kAidSize + 4 + kMaxDfName];
  PutLe24(aid, header);
  header[3] = keySettings;
  uint8_t count = keyCount;
  switch (keyType) {
    case RDR_DESFIRE_KEY_DES:
    case RDR_DESFIRE_KEY_2K3DES:
      break;
    case RDR_DESFIRE_KEY_3K3DES:
      count |= kKeyType3k3des;
      break;
    case RDR_DESFIRE_KEY_AES:
      count |= kKeyTypeAes;
      break;
    default:
      return RDR_DESFIRE_BAD_ARGUMENT;
  }
  size_t length = kAidSize + 2;
  if (isoFileId != RDR_DESFIRE_NO_ISO_ID) {
    count |= kIsoFileIds;
    header[length++] = static_cast<uint8_t>(isoFileId & 0xFF);
    header[length++] = static_cast<uint8_t>((isoFileId >> 8) & 0xFF);
    if (dfNameLength > 0) std::memcpy(header + length, dfName, dfNameLength);
    length += dfNameLength;
  }
  header[4] = count;
  return Simple(session, kCommandCreateApplication, header, length);
}

int32_t SessionDeleteApplication(DesfireSession& session, uint32_t aid) {
  if (aid > kMax24) return RDR_DESFIRE_BAD_ARGUMENT;
  uint8_t header[kAidSize];
  PutLe24(aid, header);
  const int32_t result = Simple(session, kCommandDeleteApplication, header, sizeof header);
  // Deleting the selected application leaves the card level selected, and no authentication.
  if (result == RDR_DESFIRE_OK && aid == session.aid) {
    session.EndAuthentication();
    session.aid = 0;
  }
  return result;
}

int32_t SessionGetApplicationIds(DesfireSession& session, uint32_t* aids, size_t* count) {
  const uint8_t* answer = nullptr;
  size_t length = 0;
  const int32_t result =
      Listing(session, kCommandApplicationIds, kMaxApplications * kAidSize, &answer, &length);
  if (result != RDR_DESFIRE_OK) return result;
  if (length % kAidSize != 0) return RDR_DESFIRE_BAD_ANSWER;
  const size_t entries = length / kAidSize;
  const bool fits = *count >= entries;
  *count = entries;
  if (!fits) return RDR_DESFIRE_BUFFER_TOO_SMALL;
  for (size_t i = 0; i < entries; ++i) aids[i] = GetLe24(answer + kAidSize * i);
  return RDR_DESFIRE_OK;
}

// Each application's record comes in a frame of its own; the records are told apart by the
// frames, so they are collected frame by frame here. After an EV1 authentication the command
// is CMACed like any other and the card's CMAC closes the last frame (alone in it, or after
// the last record: a record is 5 bytes at least).
int32_t SessionGetDfNames(DesfireSession& session, uint8_t* out, size_t* outLength) {
  const bool ev1 = session.auth.messaging == Messaging::kEv1;
  uint8_t mac[kEv1MacSize];
  if (ev1 && session.ev1.MacCommand(kCommandDfNames, nullptr, 0, mac) != Ev1Status::kOk) {
    session.EndAuthentication();
    return RDR_DESFIRE_NOT_AUTHENTICATED;
  }
  const size_t macBytes = ev1 ? kEv1MacSize : 0;
  constexpr size_t kMaxRecord = kAidSize + 2 + kMaxDfName;
  size_t lengths[kMaxApplications + 1] = {};
  size_t frames = 0;
  session.inLength = 0;
  uint8_t code = kCommandDfNames;
  for (;;) {
    uint8_t status = 0;
    const uint8_t* data = nullptr;
    size_t length = 0;
    int32_t result = ExchangeOnce(session, code, nullptr, 0, &status, &data, &length);
    if (result == RDR_DESFIRE_OK && status != kCardOk && status != kCardMoreFrames) {
      result = RDR_DESFIRE_CARD_STATUS_BASE + status;
    }
    if (result == RDR_DESFIRE_OK &&
        (frames == kMaxApplications + 1 || length > kMaxRecord + macBytes)) {
      result = RDR_DESFIRE_BAD_ANSWER;
    }
    if (result != RDR_DESFIRE_OK) {
      session.EndAuthentication();
      return result;
    }
    std::memcpy(session.in + session.inLength, data, length);
    session.inLength += length;
    lengths[frames++] = length;
    if (status == kCardOk) break;
    code = kCardMoreFrames;
  }
  if (ev1) {
    size_t dataLength = 0;
    const Ev1Status status =
        session.ev1.CheckAnswerMac(session.in, session.inLength, kCardOk, &dataLength);
    if (status == Ev1Status::kOk && lengths[frames - 1] < kEv1MacSize) {
      session.EndAuthentication();
      return RDR_DESFIRE_BAD_ANSWER;  // a CMAC split over two frames
    }
    if (status != Ev1Status::kOk) {
      session.EndAuthentication();
      return status == Ev1Status::kMacFailed ? RDR_DESFIRE_MAC_FAILED : RDR_DESFIRE_BAD_ANSWER;
    }
    lengths[frames - 1] -= kEv1MacSize;
  }
  // Records as [length, record], one for every frame with data.
  uint8_t records[kMaxApplications * (1 + kMaxRecord)];
  size_t written = 0;
  const uint8_t* at = session.in;
  for (size_t i = 0; i < frames; ++i) {
    if (lengths[i] == 0) continue;
    if (lengths[i] < kAidSize + 2 || lengths[i] > kMaxRecord) {
      if (ev1) session.EndAuthentication();
      return RDR_DESFIRE_BAD_ANSWER;
    }
    records[written++] = static_cast<uint8_t>(lengths[i]);
    std::memcpy(records + written, at, lengths[i]);
    written += lengths[i];
    at += lengths[i];
  }
  return CopyOut(records, written, out, outLength);
}

int32_t SessionGetVersion(DesfireSession& session, uint8_t* out, size_t* outLength) {
  SessionCommand command;
  command.code = kCommandVersion;
  command.answerLength = kVersionSize;
  return RunCommandInto(session, command, out, outLength);
}

int32_t SessionGetCardUid(DesfireSession& session, uint8_t* uid, size_t* uidLength) {
  if (session.auth.messaging != Messaging::kEv1) return RDR_DESFIRE_NOT_AUTHENTICATED;
  SessionCommand command;
  command.code = kCommandCardUid;
  command.answerMode = RDR_DESFIRE_COMM_ENCIPHERED;
  command.answerLength = kUidSize;
  return RunCommandInto(session, command, uid, uidLength);
}

int32_t SessionGetFreeMemory(DesfireSession& session, uint32_t* bytes) {
  SessionCommand command;
  command.code = kCommandFreeMemory;
  command.answerLength = 3;
  const uint8_t* answer = nullptr;
  size_t length = 0;
  const int32_t result = RunCommand(session, command, &answer, &length);
  if (result == RDR_DESFIRE_OK) *bytes = GetLe24(answer);
  return result;
}

int32_t SessionFormat(DesfireSession& session) {
  return Simple(session, kCommandFormat, nullptr, 0);
}

int32_t SessionSetConfiguration(DesfireSession& session, uint8_t option, const uint8_t* data,
                                size_t length) {
  if (length == 0 || length > kMaxConfiguration) return RDR_DESFIRE_BAD_ARGUMENT;
  if (session.auth.messaging != Messaging::kEv1) return RDR_DESFIRE_NOT_AUTHENTICATED;
  SessionCommand command;
  command.code = kCommandSetConfiguration;
  command.header = &option;
  command.headerLength = 1;
  command.data = data;
  command.dataLength = length;
  command.sendMode = RDR_DESFIRE_COMM_ENCIPHERED;
  const uint8_t* answer = nullptr;
  size_t answerLength = 0;
  return RunCommand(session, command, &answer, &answerLength);
}

}  // namespace rdr
