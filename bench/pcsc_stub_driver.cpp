// An IFD handler that answers at once: pcscd's own round trip, the floor of the PC/SC row of
// bench/report. Every APDU gets the answer of a DESFire GetKeySettings (0F 01 91 00).
extern "C" {
#include <ifdhandler.h>
}

#include <cstring>

// C linkage keeps the names unmangled and default visibility keeps them exported, since pcscd
// looks the entry points up by name in the loaded library.
#define IFD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// IFDHGetCapabilities and IFDHPowerICC both hand out this ATR, so the two must stay in agreement.
constexpr UCHAR kAtr[] = {0x3B, 0x81, 0x80, 0x01, 0x80, 0x80};
constexpr UCHAR kAnswer[] = {0x0F, 0x01, 0x91, 0x00};

// `length` carries the buffer's capacity in and the count written out; with no room, nothing is
// touched.
RESPONSECODE OneByte(UCHAR value, PDWORD length, PUCHAR out) {
  if (*length < 1) return IFD_ERROR_INSUFFICIENT_BUFFER;
  out[0] = value;
  *length = 1;
  return IFD_SUCCESS;
}

}  // namespace

IFD_EXPORT RESPONSECODE IFDHCreateChannelByName(DWORD, LPSTR) {
  return IFD_SUCCESS;
}
IFD_EXPORT RESPONSECODE IFDHCreateChannel(DWORD, DWORD) {
  return IFD_SUCCESS;
}
IFD_EXPORT RESPONSECODE IFDHCloseChannel(DWORD) {
  return IFD_SUCCESS;
}

IFD_EXPORT RESPONSECODE IFDHGetCapabilities(DWORD, DWORD Tag, PDWORD Length, PUCHAR Value) {
  switch (Tag) {
    case TAG_IFD_SIMULTANEOUS_ACCESS:
      return OneByte(16, Length, Value);
    // One answer serves both tags: 1 as "yes" for thread safety and 1 as the number of slots.
    case TAG_IFD_THREAD_SAFE:
    case TAG_IFD_SLOTS_NUMBER:
      return OneByte(1, Length, Value);
    case TAG_IFD_ATR:
      if (*Length < sizeof kAtr) return IFD_ERROR_INSUFFICIENT_BUFFER;
      std::memcpy(Value, kAtr, sizeof kAtr);
      *Length = sizeof kAtr;
      return IFD_SUCCESS;
    default:
      return IFD_ERROR_TAG;
  }
}

IFD_EXPORT RESPONSECODE IFDHSetCapabilities(DWORD, DWORD, DWORD, PUCHAR) {
  return IFD_ERROR_TAG;
}
IFD_EXPORT RESPONSECODE IFDHSetProtocolParameters(DWORD, DWORD, UCHAR, UCHAR, UCHAR, UCHAR) {
  return IFD_SUCCESS;
}

// Any action but power down, so reset as well as power up, yields the same ATR at once.
IFD_EXPORT RESPONSECODE IFDHPowerICC(DWORD, DWORD Action, PUCHAR Atr, PDWORD AtrLength) {
  if (Action == IFD_POWER_DOWN) {
    *AtrLength = 0;
    return IFD_SUCCESS;
  }
  if (*AtrLength < sizeof kAtr) return IFD_ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(Atr, kAtr, sizeof kAtr);
  *AtrLength = sizeof kAtr;
  return IFD_SUCCESS;
}

// The command bytes are ignored. RxLength is the capacity on entry and 4 on success; a smaller
// buffer is refused before anything is written.
IFD_EXPORT RESPONSECODE IFDHTransmitToICC(DWORD, SCARD_IO_HEADER SendPci, PUCHAR, DWORD,
                                          PUCHAR RxBuffer, PDWORD RxLength,
                                          PSCARD_IO_HEADER RecvPci) {
  if (*RxLength < sizeof kAnswer) return IFD_ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(RxBuffer, kAnswer, sizeof kAnswer);
  *RxLength = sizeof kAnswer;
  // The caller's protocol header is echoed, so the answer appears under the protocol the command
  // was sent with.
  if (RecvPci != nullptr) *RecvPci = SendPci;
  return IFD_SUCCESS;
}

IFD_EXPORT RESPONSECODE IFDHControl(DWORD, DWORD, PUCHAR, DWORD, PUCHAR, DWORD, LPDWORD returned) {
  // Zeroed so that a caller ignoring the error finds no stale count.
  if (returned != nullptr) *returned = 0;
  return IFD_ERROR_NOT_SUPPORTED;
}

// The card is reported present from the first poll on, so no insertion has to be waited for.
IFD_EXPORT RESPONSECODE IFDHICCPresence(DWORD) {
  return IFD_ICC_PRESENT;
}
