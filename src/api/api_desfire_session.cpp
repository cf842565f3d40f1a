// Exports: the DESFire sessions of rdr_desfire.h (desfire/ev1/session_operations.h). Each
// checks its pointers, keeps the session's traffic out of the trace, and passes on.
#include <new>

#include "api/handles.h"
#include "desfire/ev1/session_operations.h"
#include "desfire/trace_off.h"
#include "platform/length.h"
#include "rdr/rdr_desfire.h"

namespace {

using rdr::DesfireSession;
using rdr::Int32From;
using rdr::SizeFrom;

// The handle is the session's own address; RDR_OpenDESFireSession makes the opposite cast when it
// hands it out.
DesfireSession* AsSession(RDR_DESFIRE_SESSION handle) {
  return reinterpret_cast<DesfireSession*>(handle);
}

// Runs `operation` on the session with its traffic out of the trace; a null session, or a
// null pointer where the operation writes, gives their statuses.
template <typename Operation>
int32_t With(RDR_DESFIRE_SESSION handle, bool pointersGiven, Operation operation) {
  DesfireSession* session = AsSession(handle);
  // The session is tested before the pointers, so a call with both wrong reports the null handle.
  // Both tests come before session->reader is read, and neither failure reaches the operation.
  if (session == nullptr) return RDR_DESFIRE_NULL_HANDLE;
  if (!pointersGiven) return RDR_DESFIRE_BAD_ARGUMENT;
  // A named object on purpose: it lasts until the operation has returned. An unnamed temporary
  // would end at the semicolon, and the operation would run without it.
  rdr::TraceOff traceOff(session->reader->comm);
  return operation(*session);
}

// An input buffer of `length` bytes: null only when empty.
bool Input(const uint8_t* data, int32_t length) {
  // A negative length is refused even with a good pointer, so the SizeFrom calls on checked inputs
  // see 0 or more. Null with length 0 passes and reaches the operation as it is.
  return length >= 0 && (data != nullptr || length == 0);
}

// An output buffer with its in/out length.
bool Output(const void* out, const int32_t* length) {
  // The length pointer is tested first because the second half reads through it. A null buffer
  // passes only with a length of exactly 0, which lets a caller ask with no room; null with -1 is
  // refused, while a real buffer with -1 goes on to WithAnswer.
  return length != nullptr && (out != nullptr || *length == 0);
}

// With() for an operation that writes an answer to `out`, the caller's in/out length passed
// as a size_t room. A negative room holds nothing, not even an empty answer: it goes in as 0,
// so an answer that fits it was empty and is still too small, and a length the operation
// tells is above 0.
template <typename Operation>
int32_t WithAnswer(RDR_DESFIRE_SESSION handle, bool inputsGiven, const void* out, int32_t* length,
                   Operation operation) {
  // Output runs before With has looked at the session. That is fine because it touches only the
  // caller's own length, and With still reports a null session first.
  return With(handle, inputsGiven && Output(out, length), [&](DesfireSession& session) {
    // Carries two values in turn: the capacity on the way in, and on the way out the length the
    // operation tells.
    size_t room = SizeFrom(*length);
    int32_t result = operation(session, &room);
    // With -1 given and an empty answer, the operation returns OK and room 0; the caller gets
    // RDR_DESFIRE_BUFFER_TOO_SMALL and a length of 0. If the operation fails and tells 12, its
    // status stands and the length becomes 12. If it fails with room 0, the length stays -1.
    if (*length < 0) {
      if (result == RDR_DESFIRE_OK) {
        result = RDR_DESFIRE_BUFFER_TOO_SMALL;
      } else if (room == 0) {
        return result;  // nothing told: the length stays as the caller gave it
      }
    }
    *length = Int32From(room);
    // By now the caller's length has been replaced whatever the status, so a caller that tries
    // again must set it anew before the next call.
    return result;
  });
}

}  // namespace

extern "C" {

RDR_API RDR_DESFIRE_SESSION RDR_CALL RDR_OpenDESFireSession(RDR_READER reader, int32_t transport,
                                                            int32_t flags, int32_t* status) {
  int32_t ignored = 0;
  // Binding to a local when status is null lets each exit below store its result without testing
  // the pointer.
  int32_t& result = status != nullptr ? *status : ignored;
  rdr::CReaderClass* object = rdr::AsReader(reader);
  // The channel is required as well as the reader, because the trace guard here and the one in
  // With are built on it.
  if (object == nullptr || object->comm == nullptr) {
    result = RDR_DESFIRE_NULL_HANDLE;
    return nullptr;
  }
  // Unknown bits are refused, not ignored. The mask removes RDR_DESFIRE_ACTIVATE, so whatever is
  // left over is a bit this function does not know.
  if ((flags & ~RDR_DESFIRE_ACTIVATE) != 0) {
    result = RDR_DESFIRE_BAD_ARGUMENT;
    return nullptr;
  }
  // The nothrow form turns a failed allocation into a status; an exception must not leave through
  // the C interface.
  DesfireSession* session = new (std::nothrow) DesfireSession;
  if (session == nullptr) {
    result = RDR_DESFIRE_NO_MEMORY;
    return nullptr;
  }
  // With cannot be used yet because the session has no reader until it is opened, so the guard
  // takes the channel from the reader object.
  rdr::TraceOff traceOff(object->comm);
  result = rdr::OpenSession(*session, object, transport, (flags & RDR_DESFIRE_ACTIVATE) != 0);
  if (result != RDR_DESFIRE_OK) {
    // A session that did not open is never handed out. The caller gets null with the reason in
    // status and has nothing to close.
    delete session;
    return nullptr;
  }
  // Ownership passes to the caller until RDR_CloseDESFireSession. With goes through
  // session->reader->comm on each call, so the reader and its channel must outlive the session.
  return reinterpret_cast<RDR_DESFIRE_SESSION>(session);
}

RDR_API void RDR_CALL RDR_CloseDESFireSession(RDR_DESFIRE_SESSION session) {
  // Closing a null handle does nothing. Any other handle may be closed once only and is dead
  // afterwards, since it is the address just freed.
  delete AsSession(session);  // the destructor wipes keys and buffers
}

RDR_API const char* RDR_CALL RDR_DFStatusText(int32_t status) {
  // Needs no session, so it can also explain the status of an open that failed.
  return rdr::SessionStatusText(status);
}

RDR_API int32_t RDR_CALL RDR_DFIsAuthenticated(RDR_DESFIRE_SESSION session) {
  // Does not go through With: a null session gives 0 here and not RDR_DESFIRE_NULL_HANDLE, so the
  // result is a plain yes or no.
  return session != nullptr && AsSession(session)->Authenticated() ? 1 : 0;
}

RDR_API int32_t RDR_CALL RDR_DFTransceive(RDR_DESFIRE_SESSION session, const uint8_t* command,
                                          int32_t length, uint8_t* answer, int32_t* answerLength) {
  // The command is checked as an input and the answer as an output before the lambda runs, so
  // SizeFrom(length) is reached only with a length of 0 or more.
  return WithAnswer(session, Input(command, length), answer, answerLength,
                    [&](DesfireSession& s, size_t* room) {
                      return rdr::SessionTransceive(s, command, SizeFrom(length), answer, room);
                    });
}

RDR_API int32_t RDR_CALL RDR_DFAuthenticate(RDR_DESFIRE_SESSION session, int32_t mode,
                                            uint8_t keyNo, int32_t keyType, const uint8_t* key,
                                            int32_t keyLength) {
  // Only the pointer and the sign of the length are checked here. Whether the length suits keyType
  // is left to SessionAuthenticate.
  return With(session, Input(key, keyLength), [&](DesfireSession& s) {
    return rdr::SessionAuthenticate(s, mode, keyNo, keyType, key, SizeFrom(keyLength));
  });
}

RDR_API int32_t RDR_CALL RDR_DFGetKeySettings(RDR_DESFIRE_SESSION session, uint8_t* settings,
                                              uint8_t* maxKeys) {
  // Two single bytes have no length to negotiate, so plain With is enough, but both pointers must
  // be given.
  return With(session, settings != nullptr && maxKeys != nullptr,
              [&](DesfireSession& s) { return rdr::SessionGetKeySettings(s, settings, maxKeys); });
}

RDR_API int32_t RDR_CALL RDR_DFChangeKeySettings(RDR_DESFIRE_SESSION session, uint8_t settings) {
  // With no pointer arguments there is nothing to test, so true is passed and only a null session
  // can stop the call here.
  return With(session, true,
              [&](DesfireSession& s) { return rdr::SessionChangeKeySettings(s, settings); });
}

RDR_API int32_t RDR_CALL RDR_DFChangeKey(RDR_DESFIRE_SESSION session, uint8_t keyNo,
                                         int32_t newType, const uint8_t* newKey, int32_t newLength,
                                         uint8_t newVersion, const uint8_t* oldKey,
                                         int32_t oldLength) {
  // Each key is checked on its own, and either may be null with length 0. A bad old key refuses
  // the call before anything is sent.
  return With(
      session, Input(newKey, newLength) && Input(oldKey, oldLength), [&](DesfireSession& s) {
        // An old key of length 0 is passed as null even if the caller gave a pointer, so the
        // operation sees one form of "no old key".
        return rdr::SessionChangeKey(s, keyNo, newType, newKey, SizeFrom(newLength), newVersion,
                                     oldLength > 0 ? oldKey : nullptr, SizeFrom(oldLength));
      });
}

RDR_API int32_t RDR_CALL RDR_DFGetKeyVersion(RDR_DESFIRE_SESSION session, uint8_t keyNo,
                                             uint8_t* version) {
  return With(session, version != nullptr,
              [&](DesfireSession& s) { return rdr::SessionGetKeyVersion(s, keyNo, version); });
}

RDR_API int32_t RDR_CALL RDR_DFSelectApplication(RDR_DESFIRE_SESSION session, uint32_t aid) {
  // The full 32-bit number is passed on; no range is checked at this level.
  return With(session, true,
              [&](DesfireSession& s) { return rdr::SessionSelectApplication(s, aid); });
}

RDR_API int32_t RDR_CALL RDR_DFCreateApplication(RDR_DESFIRE_SESSION session, uint32_t aid,
                                                 uint8_t keySettings, uint8_t keyCount,
                                                 int32_t keyType, int32_t isoFileId,
                                                 const uint8_t* dfName, int32_t dfNameLength) {
  // A null dfName with length 0 is accepted, so an application can be asked for without a name.
  return With(session, Input(dfName, dfNameLength), [&](DesfireSession& s) {
    return rdr::SessionCreateApplication(s, aid, keySettings, keyCount, keyType, isoFileId, dfName,
                                         SizeFrom(dfNameLength));
  });
}

RDR_API int32_t RDR_CALL RDR_DFDeleteApplication(RDR_DESFIRE_SESSION session, uint32_t aid) {
  return With(session, true,
              [&](DesfireSession& s) { return rdr::SessionDeleteApplication(s, aid); });
}

RDR_API int32_t RDR_CALL RDR_DFGetApplicationIDs(RDR_DESFIRE_SESSION session, uint32_t* aids,
                                                 int32_t* count) {
  // The count goes in as the room without being multiplied by the size of a uint32_t, so here it
  // is no byte length worked out from the buffer.
  return WithAnswer(session, true, aids, count, [&](DesfireSession& s, size_t* room) {
    return rdr::SessionGetApplicationIds(s, aids, room);
  });
}

RDR_API int32_t RDR_CALL RDR_DFGetDFNames(RDR_DESFIRE_SESSION session, uint8_t* out,
                                          int32_t* outLength) {
  return WithAnswer(session, true, out, outLength, [&](DesfireSession& s, size_t* room) {
    return rdr::SessionGetDfNames(s, out, room);
  });
}

RDR_API int32_t RDR_CALL RDR_DFGetVersion(RDR_DESFIRE_SESSION session, uint8_t* out,
                                          int32_t* outLength) {
  // The inputs flag is true because the call takes no input buffer; the output pair is still
  // checked inside WithAnswer.
  return WithAnswer(session, true, out, outLength, [&](DesfireSession& s, size_t* room) {
    return rdr::SessionGetVersion(s, out, room);
  });
}

RDR_API int32_t RDR_CALL RDR_DFGetCardUID(RDR_DESFIRE_SESSION session, uint8_t* uid,
                                          int32_t* uidLength) {
  return WithAnswer(session, true, uid, uidLength, [&](DesfireSession& s, size_t* room) {
    return rdr::SessionGetCardUid(s, uid, room);
  });
}

RDR_API int32_t RDR_CALL RDR_DFGetFreeMemory(RDR_DESFIRE_SESSION session, uint32_t* bytes) {
  // The answer is one number of fixed size, so a null test replaces the in/out length.
  return With(session, bytes != nullptr,
              [&](DesfireSession& s) { return rdr::SessionGetFreeMemory(s, bytes); });
}

RDR_API int32_t RDR_CALL RDR_DFFormatPICC(RDR_DESFIRE_SESSION session) {
  return With(session, true, [&](DesfireSession& s) { return rdr::SessionFormat(s); });
}

RDR_API int32_t RDR_CALL RDR_DFSetConfiguration(RDR_DESFIRE_SESSION session, uint8_t option,
                                                const uint8_t* data, int32_t length) {
  // The option is passed on unchecked, and the data may be null only when its length is 0.
  return With(session, Input(data, length), [&](DesfireSession& s) {
    return rdr::SessionSetConfiguration(s, option, data, SizeFrom(length));
  });
}

RDR_API int32_t RDR_CALL RDR_DFGetFileIDs(RDR_DESFIRE_SESSION session, uint8_t* ids,
                                          int32_t* count) {
  return WithAnswer(session, true, ids, count, [&](DesfireSession& s, size_t* room) {
    return rdr::SessionGetFileIds(s, ids, room);
  });
}

RDR_API int32_t RDR_CALL RDR_DFGetISOFileIDs(RDR_DESFIRE_SESSION session, uint16_t* ids,
                                             int32_t* count) {
  // As with the application IDs, the count is passed on without scaling, though each ID takes two
  // bytes.
  return WithAnswer(session, true, ids, count, [&](DesfireSession& s, size_t* room) {
    return rdr::SessionGetIsoFileIds(s, ids, room);
  });
}

RDR_API int32_t RDR_CALL RDR_DFGetFileSettings(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                               uint8_t* out, int32_t* outLength) {
  return WithAnswer(session, true, out, outLength, [&](DesfireSession& s, size_t* room) {
    return rdr::SessionGetFileSettings(s, fileNo, out, room);
  });
}

RDR_API int32_t RDR_CALL RDR_DFChangeFileSettings(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                                  uint8_t commSettings, uint16_t accessRights,
                                                  int32_t commMode) {
  return With(session, true, [&](DesfireSession& s) {
    return rdr::SessionChangeFileSettings(s, fileNo, commSettings, accessRights, commMode);
  });
}

namespace {

// The shared path for the data and record files. The size argument is the file size for data files
// but the size of one record for record files.
int32_t CreateFile(RDR_DESFIRE_SESSION session, rdr::FileKind kind, uint8_t fileNo,
                   int32_t isoFileId, uint8_t commSettings, uint16_t accessRights, uint32_t size,
                   uint32_t maxRecords) {
  rdr::FileSpec spec;
  spec.kind = kind;
  spec.fileNo = fileNo;
  spec.isoFileId = isoFileId;
  spec.commSettings = commSettings;
  spec.accessRights = accessRights;
  spec.size = size;
  spec.maxRecords = maxRecords;
  // The lambda holds spec by reference. With runs it before returning, so the local is still alive
  // when it is read.
  return With(session, true, [&](DesfireSession& s) { return rdr::SessionCreateFile(s, spec); });
}

}  // namespace

RDR_API int32_t RDR_CALL RDR_DFCreateStdDataFile(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                                 int32_t isoFileId, uint8_t commSettings,
                                                 uint16_t accessRights, uint32_t size) {
  // Data files have no records, so maxRecords is 0.
  return CreateFile(session, rdr::FileKind::kStandard, fileNo, isoFileId, commSettings,
                    accessRights, size, 0);
}

RDR_API int32_t RDR_CALL RDR_DFCreateBackupDataFile(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                                    int32_t isoFileId, uint8_t commSettings,
                                                    uint16_t accessRights, uint32_t size) {
  return CreateFile(session, rdr::FileKind::kBackup, fileNo, isoFileId, commSettings, accessRights,
                    size, 0);
}

RDR_API int32_t RDR_CALL RDR_DFCreateValueFile(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                               uint8_t commSettings, uint16_t accessRights,
                                               int32_t lowerLimit, int32_t upperLimit,
                                               int32_t value, uint8_t limitedCredit) {
  // Value files do not go through CreateFile, as FileSpec is filled there without the signed
  // limits and the starting value they need.
  return With(session, true, [&](DesfireSession& s) {
    return rdr::SessionCreateValueFile(s, fileNo, commSettings, accessRights, lowerLimit,
                                       upperLimit, value, limitedCredit);
  });
}

RDR_API int32_t RDR_CALL RDR_DFCreateLinearRecordFile(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                                      int32_t isoFileId, uint8_t commSettings,
                                                      uint16_t accessRights, uint32_t recordSize,
                                                      uint32_t maxRecords) {
  // Records of 32 bytes with maxRecords 10 go in as size 32 and count 10, not as a size of 320.
  return CreateFile(session, rdr::FileKind::kLinearRecord, fileNo, isoFileId, commSettings,
                    accessRights, recordSize, maxRecords);
}

RDR_API int32_t RDR_CALL RDR_DFCreateCyclicRecordFile(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                                      int32_t isoFileId, uint8_t commSettings,
                                                      uint16_t accessRights, uint32_t recordSize,
                                                      uint32_t maxRecords) {
  // Differs from the linear file only in the kind; the size is again that of one record.
  return CreateFile(session, rdr::FileKind::kCyclicRecord, fileNo, isoFileId, commSettings,
                    accessRights, recordSize, maxRecords);
}

RDR_API int32_t RDR_CALL RDR_DFDeleteFile(RDR_DESFIRE_SESSION session, uint8_t fileNo) {
  return With(session, true, [&](DesfireSession& s) { return rdr::SessionDeleteFile(s, fileNo); });
}

RDR_API int32_t RDR_CALL RDR_DFReadData(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                        uint32_t offset, uint32_t length, int32_t commMode,
                                        uint8_t* out, int32_t* outLength) {
  // Two lengths are in play: length is the amount asked for, while *outLength is the room in the
  // buffer and afterwards the length told.
  return WithAnswer(session, true, out, outLength, [&](DesfireSession& s, size_t* room) {
    return rdr::SessionRead(s, rdr::kCommandReadData, fileNo, offset, length, commMode, out, room);
  });
}

RDR_API int32_t RDR_CALL RDR_DFWriteData(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                         uint32_t offset, const uint8_t* data, int32_t length,
                                         int32_t commMode) {
  // The data flows towards the card, so the buffer is checked as an input and no length is
  // returned.
  return With(session, Input(data, length), [&](DesfireSession& s) {
    return rdr::SessionWrite(s, rdr::kCommandWriteData, fileNo, offset, data, SizeFrom(length),
                             commMode);
  });
}

RDR_API int32_t RDR_CALL RDR_DFReadRecords(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                           uint32_t first, uint32_t count, int32_t commMode,
                                           uint8_t* out, int32_t* outLength) {
  // Uses the same SessionRead as RDR_DFReadData. The record command makes the two numbers a first
  // record and a record count where the other call has an offset and a length.
  return WithAnswer(session, true, out, outLength, [&](DesfireSession& s, size_t* room) {
    return rdr::SessionRead(s, rdr::kCommandReadRecords, fileNo, first, count, commMode, out, room);
  });
}

RDR_API int32_t RDR_CALL RDR_DFWriteRecord(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                           uint32_t offset, const uint8_t* data, int32_t length,
                                           int32_t commMode) {
  // Takes the same path as RDR_DFWriteData with another command byte; no record number is among
  // the arguments.
  return With(session, Input(data, length), [&](DesfireSession& s) {
    return rdr::SessionWrite(s, rdr::kCommandWriteRecord, fileNo, offset, data, SizeFrom(length),
                             commMode);
  });
}

RDR_API int32_t RDR_CALL RDR_DFClearRecordFile(RDR_DESFIRE_SESSION session, uint8_t fileNo) {
  return With(session, true, [&](DesfireSession& s) {
    // The file number is the command's only parameter byte. It is read from this function's own
    // argument, which stays alive until With returns.
    return rdr::SessionSimpleCommand(s, rdr::kCommandClearRecordFile, &fileNo, 1);
  });
}

RDR_API int32_t RDR_CALL RDR_DFGetValue(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                        int32_t commMode, int32_t* value) {
  // The value is signed and may be negative, so it comes back through the pointer and the return
  // value is kept for the status.
  return With(session, value != nullptr,
              [&](DesfireSession& s) { return rdr::SessionGetValue(s, fileNo, commMode, value); });
}

RDR_API int32_t RDR_CALL RDR_DFCredit(RDR_DESFIRE_SESSION session, uint8_t fileNo, int32_t amount,
                                      int32_t commMode) {
  // Credit, debit and limited credit differ only in the command byte given to SessionChangeValue.
  return With(session, true, [&](DesfireSession& s) {
    return rdr::SessionChangeValue(s, rdr::kCommandCredit, fileNo, amount, commMode);
  });
}

RDR_API int32_t RDR_CALL RDR_DFDebit(RDR_DESFIRE_SESSION session, uint8_t fileNo, int32_t amount,
                                     int32_t commMode) {
  // The amount is not negated: a debit of 100 passes 100, and the command byte carries the
  // direction.
  return With(session, true, [&](DesfireSession& s) {
    return rdr::SessionChangeValue(s, rdr::kCommandDebit, fileNo, amount, commMode);
  });
}

RDR_API int32_t RDR_CALL RDR_DFLimitedCredit(RDR_DESFIRE_SESSION session, uint8_t fileNo,
                                             int32_t amount, int32_t commMode) {
  return With(session, true, [&](DesfireSession& s) {
    return rdr::SessionChangeValue(s, rdr::kCommandLimitedCredit, fileNo, amount, commMode);
  });
}

RDR_API int32_t RDR_CALL RDR_DFCommitTransaction(RDR_DESFIRE_SESSION session) {
  // Commit and abort have no parameters, hence the null pointer with length 0.
  return With(session, true, [&](DesfireSession& s) {
    return rdr::SessionSimpleCommand(s, rdr::kCommandCommit, nullptr, 0);
  });
}

RDR_API int32_t RDR_CALL RDR_DFAbortTransaction(RDR_DESFIRE_SESSION session) {
  return With(session, true, [&](DesfireSession& s) {
    return rdr::SessionSimpleCommand(s, rdr::kCommandAbort, nullptr, 0);
  });
}

}  // extern "C"
