// rdr.dll as a Windows host sees it: loaded with LoadLibraryA, every export looked up by its
// undecorated name with GetProcAddress. The pointer types come from rdr.h, so a wrong calling
// convention or signature in the header would show here as a crash or a wrong result.
#pragma once

#include <string>

#include "rdr/rdr.h"
#include "rdr/rdr_desfire.h"
#include "rdr/rdr_ports.h"

// clang-format off
#define RDR_EXPORT_LIST(X) \
  X(RDR_OpenComm) \
  X(RDR_OpenComm_HarborBoard) \
  X(RDR_DetectReader) \
  X(RDR_DetectSerialPort) \
  X(RDR_CloseComm) \
  X(RDR_SleepComm) \
  X(RDR_WakeupComm) \
  X(RDR_GetCommDeviceHandle) \
  X(RDR_SetCommProtocol) \
  X(RDR_GetCommProtocol) \
  X(RDR_SetCommBaudRate) \
  X(RDR_GetCommBaudRate) \
  X(RDR_SetCommTimeout) \
  X(RDR_GetCommTimeout) \
  X(RDR_SetCommContRcv) \
  X(RDR_GetCommContRcv) \
  X(RDR_EmptyCommRcvBuffer) \
  X(RDR_CommExtFunction) \
  X(RDR_GetDLLVersion) \
  X(RDR_GetDLLVersionStr) \
  X(RDR_OpenReader) \
  X(RDR_CloseReader) \
  X(RDR_OpenSingle) \
  X(RDR_GetReaderType) \
  X(RDR_ResetReader) \
  X(RDR_SendCommand) \
  X(RDR_SendCommand2) \
  X(RDR_SendCommandGetData) \
  X(RDR_SendCommandGetData2) \
  X(RDR_SendCommandGetDataTimeout) \
  X(RDR_SendCommandGetDataTimeout2) \
  X(RDR_GetData) \
  X(RDR_GetData2) \
  X(RDR_GetDataTimeout) \
  X(RDR_GetDataTimeout2) \
  X(RDR_AbortContinuousRead) \
  X(RDR_AbortContinuousReadExt) \
  X(RDR_IsCommandAvailable) \
  X(RDR_StartTimer) \
  X(RDR_GetTiming) \
  X(RDR_SetDebugOutputState) \
  X(RDR_GetDebugOutputState) \
  X(RDR_GetDebugOutput) \
  X(RDR_GetBinFlag) \
  X(RDR_GetBinProtocol) \
  X(RDR_SetReaderConfig) \
  X(RDR_GetReaderConfig) \
  X(RDR_GetStationID) \
  X(RDR_GetDeviceID) \
  X(RDR_SetBroadcast) \
  X(RDR_GetBroadcast) \
  X(RDR_DESEncrypt) \
  X(RDR_DESDecrypt) \
  X(RDR_LoadFirmware) \
  X(RDR_InitUpdateFirmware) \
  X(RDR_UpdateFirmware) \
  X(RDR_DESFire) \
  X(RDR_SetDESFireSAMTimeout) \
  X(RDR_GetDESFireSAMTimeout)

// The extension exports beside them.
#define RDR_EXTENSION_LIST(X) \
  X(RDR_GetOpenFailure) \
  X(RDR_GetResponseLength) \
  X(RDR_ListSerialPortsEx) \
  X(RDR_OpenDESFireSession) \
  X(RDR_CloseDESFireSession) \
  X(RDR_DFStatusText) \
  X(RDR_DFIsAuthenticated) \
  X(RDR_DFTransceive) \
  X(RDR_DFAuthenticate) \
  X(RDR_DFGetKeySettings) \
  X(RDR_DFChangeKeySettings) \
  X(RDR_DFChangeKey) \
  X(RDR_DFGetKeyVersion) \
  X(RDR_DFSelectApplication) \
  X(RDR_DFCreateApplication) \
  X(RDR_DFDeleteApplication) \
  X(RDR_DFGetApplicationIDs) \
  X(RDR_DFGetDFNames) \
  X(RDR_DFGetVersion) \
  X(RDR_DFGetCardUID) \
  X(RDR_DFGetFreeMemory) \
  X(RDR_DFFormatPICC) \
  X(RDR_DFSetConfiguration) \
  X(RDR_DFGetFileIDs) \
  X(RDR_DFGetISOFileIDs) \
  X(RDR_DFGetFileSettings) \
  X(RDR_DFChangeFileSettings) \
  X(RDR_DFCreateStdDataFile) \
  X(RDR_DFCreateBackupDataFile) \
  X(RDR_DFCreateValueFile) \
  X(RDR_DFCreateLinearRecordFile) \
  X(RDR_DFCreateCyclicRecordFile) \
  X(RDR_DFDeleteFile) \
  X(RDR_DFReadData) \
  X(RDR_DFWriteData) \
  X(RDR_DFReadRecords) \
  X(RDR_DFWriteRecord) \
  X(RDR_DFClearRecordFile) \
  X(RDR_DFGetValue) \
  X(RDR_DFCredit) \
  X(RDR_DFDebit) \
  X(RDR_DFLimitedCredit) \
  X(RDR_DFCommitTransaction) \
  X(RDR_DFAbortTransaction)

#define RDR_ALL_EXPORTS(X) RDR_EXPORT_LIST(X) RDR_EXTENSION_LIST(X)
// clang-format on

namespace rdrwin {

struct Exports {
#define RDR_EXPORT_MEMBER(name) decltype(&::name) name = nullptr;
  RDR_ALL_EXPORTS(RDR_EXPORT_MEMBER)
#undef RDR_EXPORT_MEMBER
};

// The table every test calls through; filled by LoadExports before the tests run.
extern Exports dll;

// Loads `path` and resolves every export, the extensions too. Returns the names that did not
// resolve, separated by spaces ("" when all did); "LoadLibraryA failed" when the DLL itself did not
// load.
std::string LoadExports(const char* path, Exports& exports);
// How many of the table's exports are the 59, and how many extensions.
int ExportCount();
int ExtensionCount();

}  // namespace rdrwin
