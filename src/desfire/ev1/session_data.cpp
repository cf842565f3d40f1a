// Data files, record files, value files and the transaction.
//
//   read data / records   BD / BB fileNo | offset (3) | length or count (3)  -> data (chained)
//   write data / record   3D / 3B fileNo | offset (3) | length (3) | protected(data)
//   get value             6C fileNo                                    -> value (4)
//   credit / debit / limited credit   0C / DC / 1C fileNo | protected(value (4))
//   clear record file     EB fileNo
//   commit / abort        C7 / A7
// Values and lengths are little endian; the length field always counts the plain data.
#include "desfire/ev1/session_files.h"
#include "desfire/ev1/session_messaging.h"
#include "desfire/ev1/session_operations.h"

namespace rdr {

namespace {

constexpr uint8_t kCommandGetValue = 0x6C;
constexpr uint8_t kMaxFileNo = 31;
constexpr size_t kValueSize = 4;

// The EV1 core opens and builds cryptograms of a bounded size.
bool FitsEncipherment(const DesfireSession& session, uint8_t mode, size_t length) {
  return session.auth.messaging != Messaging::kEv1 || mode != RDR_DESFIRE_COMM_ENCIPHERED ||
         length <= RDR_DESFIRE_MAX_ENCIPHERED;
}

}  // namespace

int32_t SessionRead(DesfireSession& session, uint8_t command, uint8_t fileNo, uint32_t offset,
                    uint32_t length, int32_t commMode, uint8_t* out, size_t* outLength) {
  if (fileNo > kMaxFileNo || offset > kMax24 || length > kSessionMaxData) {
    return RDR_DESFIRE_BAD_ARGUMENT;
  }
  uint8_t mode = RDR_DESFIRE_COMM_PLAIN;
  int32_t result =
      ResolveCommMode(session, fileNo, kAccessRightRead | kAccessRightReadWrite, commMode, &mode);
  if (result != RDR_DESFIRE_OK) return result;
  if (!FitsEncipherment(session, mode, length)) return RDR_DESFIRE_BAD_ARGUMENT;
  uint8_t header[7] = {fileNo};
  PutLe24(offset, header + 1);
  PutLe24(length, header + 4);
  SessionCommand read;
  read.code = command;
  read.header = header;
  read.headerLength = sizeof header;
  read.answerMode = mode;
  // Records come as many as the card holds, of a size the command does not say.
  read.answerLength = command == kCommandReadData && length > 0 ? length : kAnyAnswerLength;
  read.answerLimit = kSessionMaxData;
  const uint8_t* answer = nullptr;
  size_t answerLength = 0;
  result = RunCommand(session, read, &answer, &answerLength);
  if (result != RDR_DESFIRE_OK) return result;
  return CopyOut(answer, answerLength, out, outLength);
}

int32_t SessionWrite(DesfireSession& session, uint8_t command, uint8_t fileNo, uint32_t offset,
                     const uint8_t* data, size_t length, int32_t commMode) {
  if (fileNo > kMaxFileNo || offset > kMax24 || length == 0 || length > kSessionMaxData) {
    return RDR_DESFIRE_BAD_ARGUMENT;
  }
  uint8_t mode = RDR_DESFIRE_COMM_PLAIN;
  int32_t result =
      ResolveCommMode(session, fileNo, kAccessRightWrite | kAccessRightReadWrite, commMode, &mode);
  if (result != RDR_DESFIRE_OK) return result;
  if (!FitsEncipherment(session, mode, length)) return RDR_DESFIRE_BAD_ARGUMENT;
  uint8_t header[7] = {fileNo};
  PutLe24(offset, header + 1);
  PutLe24(static_cast<uint32_t>(length), header + 4);
  SessionCommand write;
  write.code = command;
  write.header = header;
  write.headerLength = sizeof header;
  write.data = data;
  write.dataLength = length;
  write.sendMode = mode;
  const uint8_t* answer = nullptr;
  size_t answerLength = 0;
  return RunCommand(session, write, &answer, &answerLength);
}

int32_t SessionGetValue(DesfireSession& session, uint8_t fileNo, int32_t commMode, int32_t* value) {
  if (fileNo > kMaxFileNo) return RDR_DESFIRE_BAD_ARGUMENT;
  uint8_t mode = RDR_DESFIRE_COMM_PLAIN;
  int32_t result =
      ResolveCommMode(session, fileNo, kAccessRightRead | kAccessRightWrite | kAccessRightReadWrite,
                      commMode, &mode);
  if (result != RDR_DESFIRE_OK) return result;
  SessionCommand get;
  get.code = kCommandGetValue;
  get.header = &fileNo;
  get.headerLength = 1;
  get.answerMode = mode;
  get.answerLength = kValueSize;
  const uint8_t* answer = nullptr;
  size_t length = 0;
  result = RunCommand(session, get, &answer, &length);
  if (result != RDR_DESFIRE_OK) return result;
  uint32_t bits = 0;
  for (size_t i = 0; i < kValueSize; ++i) bits |= static_cast<uint32_t>(answer[i]) << (8 * i);
  *value = static_cast<int32_t>(bits);
  return RDR_DESFIRE_OK;
}

int32_t SessionChangeValue(DesfireSession& session, uint8_t command, uint8_t fileNo, int32_t amount,
                           int32_t commMode) {
  if (fileNo > kMaxFileNo || amount < 0) return RDR_DESFIRE_BAD_ARGUMENT;
  // Credit is granted by the read-and-write key alone; debit by any of the three; limited
  // credit by write or read-and-write.
  uint8_t accessSet = kAccessRightReadWrite;
  if (command == kCommandDebit) accessSet |= kAccessRightRead | kAccessRightWrite;
  if (command == kCommandLimitedCredit) accessSet |= kAccessRightWrite;
  uint8_t mode = RDR_DESFIRE_COMM_PLAIN;
  const int32_t result = ResolveCommMode(session, fileNo, accessSet, commMode, &mode);
  if (result != RDR_DESFIRE_OK) return result;
  uint8_t value[kValueSize];
  const uint32_t bits = static_cast<uint32_t>(amount);
  for (size_t i = 0; i < kValueSize; ++i) value[i] = static_cast<uint8_t>(bits >> (8 * i));
  SessionCommand change;
  change.code = command;
  change.header = &fileNo;
  change.headerLength = 1;
  change.data = value;
  change.dataLength = sizeof value;
  change.sendMode = mode;
  const uint8_t* answer = nullptr;
  size_t length = 0;
  return RunCommand(session, change, &answer, &length);
}

int32_t SessionSimpleCommand(DesfireSession& session, uint8_t command, const uint8_t* header,
                             size_t headerLength) {
  if (headerLength > 0 && header[0] > kMaxFileNo) return RDR_DESFIRE_BAD_ARGUMENT;
  SessionCommand simple;
  simple.code = command;
  simple.header = header;
  simple.headerLength = headerLength;
  const uint8_t* answer = nullptr;
  size_t length = 0;
  return RunCommand(session, simple, &answer, &length);
}

}  // namespace rdr
