/*
 * Turns an operation number from the host into a call of one handler and sees to it that an answer
 * stands in the caller's buffer afterwards. A table built at compile time maps numbers to
 * functions of one signature, and RunDesfireOperation gathers context, reader, line mode, input
 * and output in a DesfireCall. The handlers receive nothing but that call, so it has to be filled
 * in before the input is read and the handler runs. An unknown number, or a handler that leaves no
 * result, is answered with a result letter.
 */
#include "desfire/dispatcher.h"

#include <array>

#include "crypto/secure_wipe.h"
#include "desfire/card/card_operations.h"
#include "desfire/desfire_call.h"
#include "desfire/sam/sam_operations.h"
#include "desfire/trace_off.h"

namespace rdr {

namespace {

using Operation = void (*)(DesfireCall&);

// One past the highest number in the table, so that number is itself a valid index. An operation
// numbered higher must move this bound; a write beyond it in the constant expression below would
// not compile.
constexpr size_t kOperationCount = RDR_DF_SEND_CARD_COMMAND + 1;

// Unused numbers stay null and answer "?".
constexpr std::array<Operation, kOperationCount> kOperations = [] {
  // The empty braces set every slot to null, which the lookup in RunDesfireOperation relies on to
  // recognise gaps in the numbering.
  std::array<Operation, kOperationCount> table{};
  table[RDR_DF_ACTIVATE_SAM] = ActivateSam;
  table[RDR_DF_AUTHENTICATE] = Authenticate;
  table[RDR_DF_CHANGE_KEY_SETTINGS] = ChangeKeySettings;
  table[RDR_DF_GET_KEY_SETTINGS] = GetKeySettings;
  table[RDR_DF_CHANGE_KEY] = ChangeKey;
  table[RDR_DF_GET_KEY_VERSION] = GetKeyVersion;
  table[RDR_DF_CREATE_APPLICATION] = CreateApplication;
  table[RDR_DF_DELETE_APPLICATION] = DeleteApplication;
  table[RDR_DF_GET_APPLICATION_IDS] = GetApplicationIds;
  table[RDR_DF_SELECT_APPLICATION] = SelectApplication;
  table[RDR_DF_FORMAT_CARD] = FormatCard;
  table[RDR_DF_GET_VERSION] = GetVersion;
  table[RDR_DF_GET_FILE_IDS] = GetFileIds;
  table[RDR_DF_GET_FILE_SETTINGS] = GetFileSettings;
  table[RDR_DF_CHANGE_FILE_SETTINGS] = ChangeFileSettings;
  table[RDR_DF_CREATE_STD_DATA_FILE] = CreateStdDataFile;
  table[RDR_DF_CREATE_BACKUP_DATA_FILE] = CreateBackupDataFile;
  table[RDR_DF_CREATE_VALUE_FILE] = CreateValueFile;
  table[RDR_DF_CREATE_LINEAR_RECORD_FILE] = CreateLinearRecordFile;
  table[RDR_DF_CREATE_CYCLIC_RECORD_FILE] = CreateCyclicRecordFile;
  table[RDR_DF_DELETE_FILE] = DeleteFile;
  table[RDR_DF_READ_DATA] = ReadData;
  table[RDR_DF_READ_RECORDS] = ReadRecords;
  table[RDR_DF_WRITE_DATA] = WriteData;
  table[RDR_DF_WRITE_RECORD] = WriteRecord;
  table[RDR_DF_GET_VALUE] = GetValue;
  table[RDR_DF_CREDIT] = Credit;
  table[RDR_DF_DEBIT] = Debit;
  table[RDR_DF_LIMITED_CREDIT] = LimitedCredit;
  table[RDR_DF_CLEAR_RECORD_FILE] = ClearRecordFile;
  table[RDR_DF_COMMIT_TRANSACTION] = CommitTransaction;
  table[RDR_DF_ABORT_TRANSACTION] = AbortTransaction;
  table[RDR_DF_SET_CURRENT_FILE] = SetCurrentFile;
  table[RDR_DF_RESET_BLOCK_NUMBER] = ResetBlockNumber;
  // SAM commands without a handler of their own share one template. The number is fixed as its
  // argument, so each instance still fits the plain Operation signature.
  table[RDR_DF_SAM_DISABLE_CRYPTO] = RunSamCommandOf<RDR_DF_SAM_DISABLE_CRYPTO>;
  table[RDR_DF_SAM_CHANGE_KEY_ENTRY] = ChangeSamEntry;
  table[RDR_DF_SAM_GET_KEY_ENTRY] = RunSamCommandOf<RDR_DF_SAM_GET_KEY_ENTRY>;
  table[RDR_DF_SAM_CHANGE_KUC_ENTRY] = ChangeSamCounterEntry;
  table[RDR_DF_SAM_GET_KUC_ENTRY] = RunSamCommandOf<RDR_DF_SAM_GET_KUC_ENTRY>;
  table[RDR_DF_SAM_CHANGE_KEY_PICC] = RunSamCommandOf<RDR_DF_SAM_CHANGE_KEY_PICC>;
  table[RDR_DF_SAM_GET_VERSION] = RunSamCommandOf<RDR_DF_SAM_GET_VERSION>;
  table[RDR_DF_SAM_AUTHENTICATE_HOST] = AuthenticateHostToSam;
  table[RDR_DF_SAM_SELECT_APPLICATION] = RunSamCommandOf<RDR_DF_SAM_SELECT_APPLICATION>;
  table[RDR_DF_SAM_DUMP_SESSION_KEY] = RunSamCommandOf<RDR_DF_SAM_DUMP_SESSION_KEY>;
  table[RDR_DF_SAM_LOAD_INIT_VECTOR] = RunSamCommandOf<RDR_DF_SAM_LOAD_INIT_VECTOR>;
  table[RDR_DF_SAM_AUTHENTICATE_PICC_FIRST] = RunSamCommandOf<RDR_DF_SAM_AUTHENTICATE_PICC_FIRST>;
  table[RDR_DF_SAM_AUTHENTICATE_PICC_SECOND] = RunSamCommandOf<RDR_DF_SAM_AUTHENTICATE_PICC_SECOND>;
  table[RDR_DF_SAM_VERIFY_MAC] = RunSamCommandOf<RDR_DF_SAM_VERIFY_MAC>;
  table[RDR_DF_SAM_GENERATE_MAC] = RunSamCommandOf<RDR_DF_SAM_GENERATE_MAC>;
  table[RDR_DF_SAM_DECIPHER_DATA] = RunSamCommandOf<RDR_DF_SAM_DECIPHER_DATA>;
  table[RDR_DF_SAM_ENCIPHER_DATA] = RunSamCommandOf<RDR_DF_SAM_ENCIPHER_DATA>;
  table[RDR_DF_SAM_SELECT_SLOT] = SelectSamSlot;
  table[RDR_DF_SAM_SPEED] = SetSamSpeedOverride;
  table[RDR_DF_SEND_CARD_COMMAND] = SendCardCommand;
  return table;
}();

}  // namespace

uint8_t* RunDesfireOperation(DesfireContext& context, CReaderClass* reader, int32_t op, uint8_t* in,
                             uint8_t* out) {
  if (out == nullptr) return out;
  // Emptied before the reader is checked, so a caller without a reader finds an empty string and
  // not the buffer's former contents.
  out[0] = 0;
  if (reader == nullptr || reader->comm == nullptr) return out;
  // Needs the channel, hence after the null check. Declared before the call, it is destroyed last,
  // so the trace is still off while the input is wiped.
  TraceOff traceOff(reader->comm);

  DesfireCall call;
  call.context = &context;
  // Set up before ReadInput runs, so the input buffer is cleared on leaving, whichever branch is
  // taken below.
  WipeOnExit wipeInput(call.input, sizeof call.input);
  call.reader = reader;
  call.ascii = reader->comm->commProtocol == RDR_PROTOCOL_ASCII;
  call.in = in;
  call.out = out;
  ReadInput(call);

  // Bits above the low byte are dropped: 0x0101 selects the same slot as 0x01. The size is tested
  // before indexing because operator[] of std::array does not check its index.
  const size_t code = static_cast<uint8_t>(op & 0xFF);
  const Operation operation = code < kOperationCount ? kOperations[code] : nullptr;
  if (operation != nullptr) {
    operation(call);
  } else {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
  }
  if (ResultEmpty(call)) WriteLetter(call, RDR_RESULT_NO_ANSWER);
  return out;
}

}  // namespace rdr
