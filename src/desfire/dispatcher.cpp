#include "desfire/dispatcher.h"

#include <array>

#include "crypto/secure_wipe.h"
#include "desfire/desfire_call.h"
#include "desfire/operations.h"
#include "desfire/sam_link.h"
#include "desfire/trace_off.h"

namespace rdr {

namespace {

using Operation = void (*)(DesfireCall&);

constexpr size_t kOperationCount = 69;

// Unused numbers stay null and answer "?".
constexpr std::array<Operation, kOperationCount> kOperations = [] {
  std::array<Operation, kOperationCount> table{};
  table[1] = Authenticate;
  table[2] = ChangeKeySettings;
  table[3] = GetKeySettings;
  table[4] = ChangeKey;
  table[5] = GetKeyVersion;
  table[6] = CreateApplication;
  table[7] = DeleteApplication;
  table[8] = GetApplicationIds;
  table[9] = SelectApplication;
  table[10] = FormatCard;
  table[11] = GetVersion;
  table[12] = GetFileIds;
  table[13] = GetFileSettings;
  table[14] = ChangeFileSettings;
  table[15] = CreateStdDataFile;
  table[16] = CreateBackupDataFile;
  table[17] = CreateValueFile;
  table[18] = CreateLinearRecordFile;
  table[19] = CreateCyclicRecordFile;
  table[20] = DeleteFile;
  table[21] = ReadData;
  table[22] = ReadRecords;
  table[23] = WriteData;
  table[24] = WriteRecord;
  table[25] = GetValue;
  table[26] = Credit;
  table[27] = Debit;
  table[28] = LimitedCredit;
  table[29] = ClearRecordFile;
  table[30] = CommitTransaction;
  table[31] = AbortTransaction;
  table[32] = SetCurrentFile;
  table[47] = ResetBlockNumber;
  for (size_t op = 0; op < kOperationCount; ++op) {
    if (IsSamOperation(op)) table[op] = SamOperationFor(op);
  }
  table[68] = SendCardCommand;
  return table;
}();

}  // namespace

uint8_t* RunDesfireOperation(CReaderClass* reader, int32_t op, uint8_t* in, uint8_t* out) {
  if (out == nullptr) return out;
  out[0] = 0;
  if (reader == nullptr || reader->comm == nullptr) return out;
  TraceOff traceOff(reader->comm);

  DesfireCall call;
  WipeOnExit wipeInput(call.input, sizeof call.input);
  call.reader = reader;
  call.ascii = reader->comm->commProtocol == kProtocolAscii;
  call.in = in;
  call.out = out;
  ReadInput(call);

  const size_t code = static_cast<uint8_t>(op & 0xFF);
  const Operation operation = code < kOperationCount ? kOperations[code] : nullptr;
  if (operation != nullptr) {
    operation(call);
  } else {
    WriteLetter(call, '?');
  }
  if (ResultEmpty(call)) WriteLetter(call, 'T');
  return out;
}

}  // namespace rdr
