#include <windows.h>

#include "platform/port_list.h"

namespace rdr::platform {
namespace {
constexpr DWORD kNameCapacity = 256;
}  // namespace

// Every serial port driver registers its ports under SERIALCOMM: the value name is the
// device, the data the port name (COM1 ...).
bool ListSerialPorts(void (*visit)(const char* name, void* context), void* context) {
  if (visit == nullptr) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  for (DWORD index = 0;; ++index) {
    char name[kNameCapacity];
    BYTE data[kNameCapacity];
    DWORD nameLength = kNameCapacity;
    // One byte kept back: registry strings need not end in a zero.
    DWORD dataLength = kNameCapacity - 1;
    DWORD type = 0;
    const LONG result =
        RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataLength);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result == ERROR_MORE_DATA) continue;
    if (result != ERROR_SUCCESS) break;
    if (type != REG_SZ) continue;
    data[dataLength < kNameCapacity ? dataLength : kNameCapacity - 1] = 0;
    if (data[0] != 0) visit(reinterpret_cast<const char*>(data), context);
  }
  RegCloseKey(key);
  return true;
}

}  // namespace rdr::platform
