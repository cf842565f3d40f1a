// The operations of a DESFire session, as the exports of rdr_desfire.h call them: arguments
// checked by the exports for null pointers, everything else here. Each returns a status of
// rdr_desfire.h. An answer's `size_t*` length is the caller's room going in (bytes, or ids)
// and what the answer takes coming out: told on success, and when the room is too small for
// it (RDR_DESFIRE_BUFFER_TOO_SMALL, and larger than the room); left as it was otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desfire/ev1/session.h"
#include "desfire/little_endian.h"

namespace rdr {

// Opening: the card activated through the reader's keywords when `activate`.
int32_t OpenSession(DesfireSession& session, CReaderClass* reader, int32_t transport,
                    bool activate);

int32_t SessionTransceive(DesfireSession& session, const uint8_t* command, size_t length,
                          uint8_t* answer, size_t* answerLength);

int32_t SessionAuthenticate(DesfireSession& session, int32_t mode, uint8_t keyNo, int32_t keyType,
                            const uint8_t* key, size_t keyLength);
int32_t SessionGetKeySettings(DesfireSession& session, uint8_t* settings, uint8_t* maxKeys);
int32_t SessionChangeKeySettings(DesfireSession& session, uint8_t settings);
int32_t SessionChangeKey(DesfireSession& session, uint8_t keyNo, int32_t newType,
                         const uint8_t* newKey, size_t newLength, uint8_t newVersion,
                         const uint8_t* oldKey, size_t oldLength);
int32_t SessionGetKeyVersion(DesfireSession& session, uint8_t keyNo, uint8_t* version);

int32_t SessionSelectApplication(DesfireSession& session, uint32_t aid);
int32_t SessionCreateApplication(DesfireSession& session, uint32_t aid, uint8_t keySettings,
                                 uint8_t keyCount, int32_t keyType, int32_t isoFileId,
                                 const uint8_t* dfName, size_t dfNameLength);
int32_t SessionDeleteApplication(DesfireSession& session, uint32_t aid);
int32_t SessionGetApplicationIds(DesfireSession& session, uint32_t* aids, size_t* count);
int32_t SessionGetDfNames(DesfireSession& session, uint8_t* out, size_t* outLength);
int32_t SessionGetVersion(DesfireSession& session, uint8_t* out, size_t* outLength);
int32_t SessionGetCardUid(DesfireSession& session, uint8_t* uid, size_t* uidLength);
int32_t SessionGetFreeMemory(DesfireSession& session, uint32_t* bytes);
int32_t SessionFormat(DesfireSession& session);
int32_t SessionSetConfiguration(DesfireSession& session, uint8_t option, const uint8_t* data,
                                size_t length);

int32_t SessionGetFileIds(DesfireSession& session, uint8_t* ids, size_t* count);
int32_t SessionGetIsoFileIds(DesfireSession& session, uint16_t* ids, size_t* count);
int32_t SessionGetFileSettings(DesfireSession& session, uint8_t fileNo, uint8_t* out,
                               size_t* outLength);
int32_t SessionChangeFileSettings(DesfireSession& session, uint8_t fileNo, uint8_t commSettings,
                                  uint16_t accessRights, int32_t commMode);

enum class FileKind : uint8_t { kStandard, kBackup, kLinearRecord, kCyclicRecord };
struct FileSpec {
  FileKind kind = FileKind::kStandard;
  uint8_t fileNo = 0;
  int32_t isoFileId = RDR_DESFIRE_NO_ISO_ID;
  uint8_t commSettings = 0;
  uint16_t accessRights = 0;
  uint32_t size = 0;        // data files: bytes; record files: bytes per record
  uint32_t maxRecords = 0;  // record files
};
int32_t SessionCreateFile(DesfireSession& session, const FileSpec& spec);
int32_t SessionCreateValueFile(DesfireSession& session, uint8_t fileNo, uint8_t commSettings,
                               uint16_t accessRights, int32_t lowerLimit, int32_t upperLimit,
                               int32_t value, uint8_t limitedCredit);
int32_t SessionDeleteFile(DesfireSession& session, uint8_t fileNo);

// Read data (0xBD) or read records (0xBB): offset / first record and length / count.
int32_t SessionRead(DesfireSession& session, uint8_t command, uint8_t fileNo, uint32_t offset,
                    uint32_t length, int32_t commMode, uint8_t* out, size_t* outLength);
// Write data (0x3D) or write record (0x3B).
int32_t SessionWrite(DesfireSession& session, uint8_t command, uint8_t fileNo, uint32_t offset,
                     const uint8_t* data, size_t length, int32_t commMode);
int32_t SessionGetValue(DesfireSession& session, uint8_t fileNo, int32_t commMode, int32_t* value);
// Credit (0x0C), debit (0xDC) or limited credit (0x1C).
int32_t SessionChangeValue(DesfireSession& session, uint8_t command, uint8_t fileNo, int32_t amount,
                           int32_t commMode);
// A command of the code alone, or with the file number: clear record file, commit, abort.
int32_t SessionSimpleCommand(DesfireSession& session, uint8_t command, const uint8_t* header,
                             size_t headerLength);

// A short English text for a status.
const char* SessionStatusText(int32_t status);

// Copies an answer into the caller's buffer when it fits; *length gets what it needs anyway.
int32_t CopyOut(const uint8_t* data, size_t count, uint8_t* out, size_t* length);

inline constexpr uint8_t kCommandReadData = 0xBD;
inline constexpr uint8_t kCommandReadRecords = 0xBB;
inline constexpr uint8_t kCommandWriteData = 0x3D;
inline constexpr uint8_t kCommandWriteRecord = 0x3B;
inline constexpr uint8_t kCommandCredit = 0x0C;
inline constexpr uint8_t kCommandDebit = 0xDC;
inline constexpr uint8_t kCommandLimitedCredit = 0x1C;
inline constexpr uint8_t kCommandClearRecordFile = 0xEB;
inline constexpr uint8_t kCommandCommit = 0xC7;
inline constexpr uint8_t kCommandAbort = 0xA7;

}  // namespace rdr
