// The files of the selected application.
//
//   file ids              6F                 -> fileNo ...
//   ISO file ids          61                 -> fid (2) ...          (chained)
//   file settings         F5 fileNo          -> type | comm | access (2) | by type
//   change file settings  5F fileNo | protected(comm | access (2))
//   standard / backup     CD / CB fileNo [fid (2)] comm access (2) size (3)
//   value                 CC fileNo comm access (2) lower (4) upper (4) value (4) limited (1)
//   linear / cyclic       C1 / C0 fileNo [fid (2)] comm access (2) record size (3) records (3)
//   delete                DF fileNo
#include <cstring>

#include "desfire/ev1/session_files.h"
#include "desfire/ev1/session_messaging.h"
#include "desfire/ev1/session_operations.h"

namespace rdr {

namespace {

constexpr uint8_t kCommandFileIds = 0x6F;
constexpr uint8_t kCommandIsoFileIds = 0x61;
constexpr uint8_t kCommandFileSettings = 0xF5;
constexpr uint8_t kCommandChangeFileSettings = 0x5F;
constexpr uint8_t kCommandDeleteFile = 0xDF;
constexpr uint8_t kCommandCreateValueFile = 0xCC;
constexpr uint8_t kMaxFileNo = 31;
constexpr size_t kMaxFiles = 32;
constexpr size_t kMaxSettings = 17;  // a value file's

uint8_t CreateCommand(FileKind kind) {
  switch (kind) {
    case FileKind::kStandard:
      return 0xCD;
    case FileKind::kBackup:
      return 0xCB;
    case FileKind::kLinearRecord:
      return 0xC1;
    case FileKind::kCyclicRecord:
      return 0xC0;
  }
  return 0;
}

// Takes one of exactly three codes. It serves both the settings byte stored with a file and, in
// ResolveCommMode, a mode the caller names for a single operation.
bool CommSettingsValid(uint8_t comm) {
  return comm == RDR_DESFIRE_COMM_PLAIN || comm == RDR_DESFIRE_COMM_MACED ||
         comm == RDR_DESFIRE_COMM_ENCIPHERED;
}

// Writes the mode and then the access word low byte first, so access 0x1230 goes out as 30 12. The
// return value is the number of bytes written, which SessionCreateFile adds to its running length.
size_t PutAccess(uint8_t comm, uint16_t access, uint8_t* at) {
  at[0] = comm;
  at[1] = static_cast<uint8_t>(access & 0xFF);
  at[2] = static_cast<uint8_t>(access >> 8);
  return 3;
}

// The value is turned unsigned before shifting, so negative limits keep their two's complement
// pattern: -2 becomes FE FF FF FF.
void PutLe32(int32_t value, uint8_t* at) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Runs a command whose whole content is its header and drops the answer, so the caller learns only
// the result code. The other SessionCommand fields keep their defaults.
int32_t Simple(DesfireSession& session, uint8_t code, const uint8_t* header, size_t length) {
  SessionCommand command;
  command.code = code;
  command.header = header;
  command.headerLength = length;
  const uint8_t* answer = nullptr;
  size_t answerLength = 0;
  return RunCommand(session, command, &answer, &answerLength);
}

}  // namespace

int32_t SessionGetFileIds(DesfireSession& session, uint8_t* ids, size_t* count) {
  SessionCommand command;
  command.code = kCommandFileIds;
  command.answerLength = kAnyAnswerLength;
  // Each file number takes one byte, and the numbers 0 to 31 make 32 at most.
  command.answerLimit = kMaxFiles;
  return RunCommandInto(session, command, ids, count);
}

// On entry *count is the room in ids, counted in ids and not bytes; on return it is the number the
// card reported. When the room is too small, ids is left untouched but *count still tells how much
// is needed for another call.
int32_t SessionGetIsoFileIds(DesfireSession& session, uint16_t* ids, size_t* count) {
  SessionCommand command;
  command.code = kCommandIsoFileIds;
  command.answerLength = kAnyAnswerLength;
  command.answerLimit = 2 * kMaxFiles;
  const uint8_t* answer = nullptr;
  size_t length = 0;
  const int32_t result = RunCommand(session, command, &answer, &length);
  if (result != RDR_DESFIRE_OK) return result;
  // An odd byte count cannot be split into two-byte ids, so the answer is refused before *count
  // changes.
  if (length % 2 != 0) return RDR_DESFIRE_BAD_ANSWER;
  const size_t entries = length / 2;
  // The caller's capacity has to be compared before the next statement overwrites it with the
  // number found.
  const bool fits = *count >= entries;
  *count = entries;
  if (!fits) return RDR_DESFIRE_BUFFER_TOO_SMALL;
  for (size_t i = 0; i < entries; ++i) {
    // Low byte first: the bytes 10 E1 give 0xE110.
    ids[i] = static_cast<uint16_t>(answer[2 * i] | (answer[2 * i + 1] << 8));
  }
  return RDR_DESFIRE_OK;
}

int32_t ReadFileSettings(DesfireSession& session, uint8_t fileNo, const uint8_t** settings,
                         size_t* length) {
  if (fileNo > kMaxFileNo) return RDR_DESFIRE_BAD_ARGUMENT;
  SessionCommand command;
  command.code = kCommandFileSettings;
  command.header = &fileNo;
  command.headerLength = 1;
  command.answerLength = kAnyAnswerLength;
  command.answerLimit = kMaxSettings + 8;  // EV1 cards may add fields of their own
  const int32_t result = RunCommand(session, command, settings, length);
  // ResolveCommMode reads the bytes at index 1 to 3 with no length check of its own, so a shorter
  // answer must stop here.
  if (result == RDR_DESFIRE_OK && *length < 4) return RDR_DESFIRE_BAD_ANSWER;
  return result;
}

int32_t SessionGetFileSettings(DesfireSession& session, uint8_t fileNo, uint8_t* out,
                               size_t* outLength) {
  const uint8_t* settings = nullptr;
  size_t length = 0;
  const int32_t result = ReadFileSettings(session, fileNo, &settings, &length);
  if (result != RDR_DESFIRE_OK) return result;
  return CopyOut(settings, length, out, outLength);
}

// An explicit commMode is only checked and handed back, with nothing sent.
// RDR_DESFIRE_COMM_FROM_FILE costs a settings command to the card ahead of the real operation, and
// a failure of that command becomes the result, with *mode left as it was.
int32_t ResolveCommMode(DesfireSession& session, uint8_t fileNo, uint8_t accessSet,
                        int32_t commMode, uint8_t* mode) {
  if (commMode != RDR_DESFIRE_COMM_FROM_FILE) {
    // The range is tested before the cast, since 0x100 would otherwise be narrowed to 0x00 and
    // judged as that code.
    if (commMode < 0 || commMode > 0xFF || !CommSettingsValid(static_cast<uint8_t>(commMode))) {
      return RDR_DESFIRE_BAD_ARGUMENT;
    }
    *mode = static_cast<uint8_t>(commMode);
    return RDR_DESFIRE_OK;
  }
  const uint8_t* settings = nullptr;
  size_t length = 0;
  const int32_t result = ReadFileSettings(session, fileNo, &settings, &length);
  if (result != RDR_DESFIRE_OK) return result;
  // The access word holds four key numbers of four bits each. Bytes 30 12 give 0x1230: key 1
  // reads, key 2 writes, key 3 does both, and the lowest four bits, here 0, play no part in this
  // choice.
  const uint16_t access = static_cast<uint16_t>(settings[2] | (settings[3] << 8));
  const uint8_t comm = settings[1] & 0x03;
  // After the mask, a value that is neither MACed nor enciphered counts as plain, so no unknown
  // mode leaves this method.
  const uint8_t fileMode = comm == RDR_DESFIRE_COMM_MACED || comm == RDR_DESFIRE_COMM_ENCIPHERED
                               ? comm
                               : RDR_DESFIRE_COMM_PLAIN;
  // The card applies the file's mode to a right it grants through the session's key; a right
  // used because it is free travels plain.
  const struct {
    uint8_t member;
    int shift;
  } kRights[] = {{kAccessRightRead, 12}, {kAccessRightWrite, 8}, {kAccessRightReadWrite, 4}};
  bool keyGrants = false;
  for (const auto& right : kRights) {
    const uint8_t key = static_cast<uint8_t>((access >> right.shift) & 0xF);
    // With access 0x1230 and a read, whose set is read plus read-and-write, a session on key 1 or
    // 3 gets the file's mode and one on key 2 gets plain. SessionAuthenticate refuses key numbers
    // above 13, so the field values 14 (free) and 15 (denied) cannot match a session key.
    if ((accessSet & right.member) != 0 && session.Authenticated() && key == session.auth.keyNo) {
      keyGrants = true;
    }
  }
  *mode = keyGrants ? fileMode : RDR_DESFIRE_COMM_PLAIN;
  return RDR_DESFIRE_OK;
}

// The file number travels as header and the three settings bytes as data, so only the latter come
// under sendMode. The mode is not looked up from the file: the caller must name plain or
// enciphered, and anything else is refused.
int32_t SessionChangeFileSettings(DesfireSession& session, uint8_t fileNo, uint8_t commSettings,
                                  uint16_t accessRights, int32_t commMode) {
  if (fileNo > kMaxFileNo || !CommSettingsValid(commSettings) ||
      (commMode != RDR_DESFIRE_COMM_PLAIN && commMode != RDR_DESFIRE_COMM_ENCIPHERED)) {
    return RDR_DESFIRE_BAD_ARGUMENT;
  }
  uint8_t data[3];
  PutAccess(commSettings, accessRights, data);
  SessionCommand command;
  command.code = kCommandChangeFileSettings;
  command.header = &fileNo;
  command.headerLength = 1;
  command.data = data;
  command.dataLength = sizeof data;
  command.sendMode = static_cast<uint8_t>(commMode);
  const uint8_t* answer = nullptr;
  size_t length = 0;
  return RunCommand(session, command, &answer, &length);
}

int32_t SessionCreateFile(DesfireSession& session, const FileSpec& spec) {
  const bool record = spec.kind == FileKind::kLinearRecord || spec.kind == FileKind::kCyclicRecord;
  // Size and record count must fit the three bytes PutLe24 writes. The record count is checked for
  // every kind, though only record files send it.
  if (spec.fileNo > kMaxFileNo || !CommSettingsValid(spec.commSettings) || spec.size > kMax24 ||
      spec.maxRecords > kMax24 || spec.isoFileId < RDR_DESFIRE_NO_ISO_ID ||
      spec.isoFileId > 0xFFFF) {
    return RDR_DESFIRE_BAD_ARGUMENT;
  }
  // The longest form is a record file with an ISO id: 1 + 2 + 3 + 3 + 3 = 12 bytes. A standard
  // file without one takes 1 + 3 + 3 = 7.
  uint8_t header[12];
  size_t length = 0;
  header[length++] = spec.fileNo;
  // The optional id shifts everything after it by two bytes, which is why the fields are placed by
  // a running length and not at fixed offsets.
  if (spec.isoFileId != RDR_DESFIRE_NO_ISO_ID) {
    header[length++] = static_cast<uint8_t>(spec.isoFileId & 0xFF);
    header[length++] = static_cast<uint8_t>((spec.isoFileId >> 8) & 0xFF);
  }
  length += PutAccess(spec.commSettings, spec.accessRights, header + length);
  PutLe24(spec.size, header + length);
  length += 3;
  if (record) {
    PutLe24(spec.maxRecords, header + length);
    length += 3;
  }
  return Simple(session, CreateCommand(spec.kind), header, length);
}

// All fields are always present, so the offsets are fixed: number at 0, mode and access at 1 to 3,
// the three values at 4, 8 and 12, the limited credit flag at 16. How the limits and the value
// relate to each other is not checked here.
int32_t SessionCreateValueFile(DesfireSession& session, uint8_t fileNo, uint8_t commSettings,
                               uint16_t accessRights, int32_t lowerLimit, int32_t upperLimit,
                               int32_t value, uint8_t limitedCredit) {
  if (fileNo > kMaxFileNo || !CommSettingsValid(commSettings) || limitedCredit > 1) {
    return RDR_DESFIRE_BAD_ARGUMENT;
  }
  uint8_t header[17];
  header[0] = fileNo;
  PutAccess(commSettings, accessRights, header + 1);
  PutLe32(lowerLimit, header + 4);
  PutLe32(upperLimit, header + 8);
  PutLe32(value, header + 12);
  header[16] = limitedCredit;
  return Simple(session, kCommandCreateValueFile, header, sizeof header);
}

int32_t SessionDeleteFile(DesfireSession& session, uint8_t fileNo) {
  if (fileNo > kMaxFileNo) return RDR_DESFIRE_BAD_ARGUMENT;
  return Simple(session, kCommandDeleteFile, &fileNo, 1);
}

}  // namespace rdr
