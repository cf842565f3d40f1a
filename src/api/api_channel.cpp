// Exports: the channel's settings, sleep and wake-up, close.
#include "api/handles.h"
#include "api/secrets.h"

using rdr::AsComm;

extern "C" {

RDR_API void RDR_CALL RDR_CloseComm(RDR_COMM handle) {
  rdr::CCommSerial* comm = AsComm(handle);
  if (comm == nullptr) return;
  // Has to run before the delete, while the pointer still names a live channel.
  rdr::ForgetChannelSecrets(comm);
  comm->Close();
  delete comm;
}

RDR_API void RDR_CALL RDR_SleepComm(RDR_COMM handle) {
  // Only the port is closed. The object stays, so the handle remains valid and RDR_WakeupComm can
  // open the port again.
  if (rdr::CCommSerial* comm = AsComm(handle)) comm->Close();
}

RDR_API uint8_t RDR_CALL RDR_WakeupComm(RDR_COMM handle) {
  rdr::CCommSerial* comm = AsComm(handle);
  if (comm == nullptr) return 0;
  // Opens the port name kept in the object, so the caller need not give it again. A null handle
  // and a failed open both return 0.
  return comm->Open(comm->portName) ? 1 : 0;
}

RDR_API void* RDR_CALL RDR_GetCommDeviceHandle(RDR_COMM handle) {
  rdr::CCommSerial* comm = AsComm(handle);
  if (comm == nullptr) return nullptr;
  // The export hands the OS handle out as a pointer-sized value.
  return reinterpret_cast<void*>(comm->PortHandle());  // NOLINT(performance-no-int-to-ptr)
}

RDR_API uint8_t RDR_CALL RDR_SetCommProtocol(RDR_COMM handle, uint8_t protocol) {
  // Every value other than RDR_PROTOCOL_BINARY turns into ASCII. The chosen value is returned for
  // a null handle too, so it does not tell whether a channel took it.
  const uint8_t value = protocol == RDR_PROTOCOL_BINARY ? RDR_PROTOCOL_BINARY : RDR_PROTOCOL_ASCII;
  if (rdr::CCommSerial* comm = AsComm(handle)) comm->SetProtocol(value);
  return value;
}

RDR_API uint8_t RDR_CALL RDR_GetCommProtocol(RDR_COMM handle) {
  rdr::CCommSerial* comm = AsComm(handle);
  return comm == nullptr ? 0 : comm->commProtocol;
}

RDR_API void RDR_CALL RDR_SetCommBaudRate(RDR_COMM handle, int32_t baudRate) {
  rdr::CCommSerial* comm = AsComm(handle);
  if (comm == nullptr) return;
  // A rate that is not accepted is replaced by 9600 instead of being refused, and the caller is
  // not told.
  const int32_t rate = rdr::IsAcceptedBaudRate(baudRate) ? baudRate : 9600;
  comm->SetBaudRateSetting(rate);
  comm->ApplyBaudRate(rate);
}

RDR_API int32_t RDR_CALL RDR_GetCommBaudRate(RDR_COMM handle) {
  rdr::CCommSerial* comm = AsComm(handle);
  return comm == nullptr ? 0 : comm->commBaudRate;
}

RDR_API void RDR_CALL RDR_SetCommTimeout(RDR_COMM handle, int32_t milliseconds) {
  if (rdr::CCommSerial* comm = AsComm(handle)) {
    comm->SetTimeout(milliseconds);
  } else {
    // Without a channel the call sets the shared default, the same value RDR_GetCommTimeout
    // returns for a null handle.
    rdr::defaultCommTimeout = milliseconds;
  }
}

RDR_API int32_t RDR_CALL RDR_GetCommTimeout(RDR_COMM handle) {
  rdr::CCommSerial* comm = AsComm(handle);
  return comm == nullptr ? rdr::defaultCommTimeout : comm->commTimeout;
}

RDR_API void RDR_CALL RDR_SetCommContRcv(RDR_COMM handle, uint8_t mode) {
  rdr::CCommSerial* comm = AsComm(handle);
  if (comm == nullptr) return;
  comm->SetReceiveMode(mode);
}

RDR_API uint8_t RDR_CALL RDR_GetCommContRcv(RDR_COMM handle) {
  rdr::CCommSerial* comm = AsComm(handle);
  return comm == nullptr ? 0 : comm->contRcv;
}

RDR_API void RDR_CALL RDR_EmptyCommRcvBuffer(RDR_COMM handle) {
  rdr::CCommSerial* comm = AsComm(handle);
  if (comm == nullptr) return;
  // Lives to the end of the function, so the drain runs while continuous receiving is suspended.
  rdr::ContRcvSuspend suspend(comm);
  comm->DrainInput(comm->commTimeout);
}

RDR_API void RDR_CALL RDR_CommExtFunction(RDR_COMM handle, uint32_t function) {
  if (rdr::CCommSerial* comm = AsComm(handle)) comm->ExtFunction(function);
}

}  // extern "C"
