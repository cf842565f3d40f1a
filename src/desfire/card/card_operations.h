// The card operations of RDR_DESFire, by operation number, grouped as the card documents
// them. Each checks call.input, talks to the card and leaves its result in call.out.
#pragma once

#include "desfire/desfire_call.h"

namespace rdr {

// authentication.cpp
void Authenticate(DesfireCall& call);  // 1

// key_management.cpp
void ChangeKeySettings(DesfireCall& call);  // 2
void GetKeySettings(DesfireCall& call);     // 3
void ChangeKey(DesfireCall& call);          // 4
void GetKeyVersion(DesfireCall& call);      // 5

// application_management.cpp
void CreateApplication(DesfireCall& call);  // 6
void DeleteApplication(DesfireCall& call);  // 7
void GetApplicationIds(DesfireCall& call);  // 8
void SelectApplication(DesfireCall& call);  // 9
void FormatCard(DesfireCall& call);         // 10
void GetVersion(DesfireCall& call);         // 11

// file_management.cpp
void GetFileIds(DesfireCall& call);              // 12
void GetFileSettings(DesfireCall& call);         // 13
void ChangeFileSettings(DesfireCall& call);      // 14
void CreateStdDataFile(DesfireCall& call);       // 15
void CreateBackupDataFile(DesfireCall& call);    // 16
void CreateValueFile(DesfireCall& call);         // 17
void CreateLinearRecordFile(DesfireCall& call);  // 18
void CreateCyclicRecordFile(DesfireCall& call);  // 19
void DeleteFile(DesfireCall& call);              // 20
void SetCurrentFile(DesfireCall& call);          // 32, no card traffic

// data_files.cpp
void ReadData(DesfireCall& call);     // 21
void ReadRecords(DesfireCall& call);  // 22
void WriteData(DesfireCall& call);    // 23
void WriteRecord(DesfireCall& call);  // 24

// value_files.cpp
void GetValue(DesfireCall& call);           // 25
void Credit(DesfireCall& call);             // 26
void Debit(DesfireCall& call);              // 27
void LimitedCredit(DesfireCall& call);      // 28
void ClearRecordFile(DesfireCall& call);    // 29
void CommitTransaction(DesfireCall& call);  // 30
void AbortTransaction(DesfireCall& call);   // 31

// block_number_and_raw_command.cpp
void ResetBlockNumber(DesfireCall& call);  // 47
void SendCardCommand(DesfireCall& call);   // 68

}  // namespace rdr
