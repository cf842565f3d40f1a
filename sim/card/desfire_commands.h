// The card's native commands, one handler each, grouped as the card documents them. A handler
// gets the command's data (the code removed) and returns the whole answer.
#pragma once

#include <span>

#include "desfire_session.h"

namespace rdrsim {

using CommandData = std::span<const uint8_t>;
using Handler = Bytes (*)(DesfireContext&, CommandData);

// Authentication (desfire_auth.cpp).
Bytes Authenticate(DesfireContext& ctx, CommandData data);
Bytes FinishAuthentication(DesfireContext& ctx, CommandData data);  // the 0xAF that follows

// Keys (desfire_keys.cpp).
Bytes ChangeKeySettings(DesfireContext& ctx, CommandData data);
Bytes GetKeySettings(DesfireContext& ctx, CommandData data);
Bytes ChangeKey(DesfireContext& ctx, CommandData data);
Bytes GetKeyVersion(DesfireContext& ctx, CommandData data);

// Applications and the card (desfire_apps.cpp).
Bytes CreateApplication(DesfireContext& ctx, CommandData data);
Bytes DeleteApplication(DesfireContext& ctx, CommandData data);
Bytes GetApplicationIds(DesfireContext& ctx, CommandData data);
Bytes SelectApplication(DesfireContext& ctx, CommandData data);
Bytes FormatPicc(DesfireContext& ctx, CommandData data);
Bytes GetVersion(DesfireContext& ctx, CommandData data);
Bytes FreeMemory(DesfireContext& ctx, CommandData data);

// Files (desfire_files.cpp).
Bytes GetFileIds(DesfireContext& ctx, CommandData data);
Bytes GetFileSettings(DesfireContext& ctx, CommandData data);
Bytes ChangeFileSettings(DesfireContext& ctx, CommandData data);
Bytes CreateStdDataFile(DesfireContext& ctx, CommandData data);
Bytes CreateBackupDataFile(DesfireContext& ctx, CommandData data);
Bytes CreateValueFile(DesfireContext& ctx, CommandData data);
Bytes CreateLinearRecordFile(DesfireContext& ctx, CommandData data);
Bytes CreateCyclicRecordFile(DesfireContext& ctx, CommandData data);
Bytes DeleteFile(DesfireContext& ctx, CommandData data);

// Data and record files (desfire_data.cpp).
Bytes ReadData(DesfireContext& ctx, CommandData data);
Bytes WriteData(DesfireContext& ctx, CommandData data);
Bytes ReadRecords(DesfireContext& ctx, CommandData data);
Bytes WriteRecord(DesfireContext& ctx, CommandData data);

// Value files and transactions (desfire_values.cpp).
Bytes GetValue(DesfireContext& ctx, CommandData data);
Bytes Credit(DesfireContext& ctx, CommandData data);
Bytes Debit(DesfireContext& ctx, CommandData data);
Bytes LimitedCredit(DesfireContext& ctx, CommandData data);
Bytes ClearRecordFile(DesfireContext& ctx, CommandData data);
Bytes CommitTransaction(DesfireContext& ctx, CommandData data);
Bytes AbortTransaction(DesfireContext& ctx, CommandData data);

}  // namespace rdrsim
