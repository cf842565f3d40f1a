// The IFD handler entry points that pcscd loads: each finds the Lun's slot and hands over.
// Readers are told apart by the high half of the Lun; each reader has one slot.
#include <array>
#include <cstring>
#include <mutex>

#include "ifd_api.h"
#include "slot.h"

// Exports the function under its plain C name, even in a build that hides symbols by default, so
// that pcscd can look it up in the loaded library.
#define IFD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using rdrpcsc::Slot;

constexpr size_t kMaxReaders = 16;  // pcscd's own limit of readers
constexpr char kVendor[] = "rdr";

// Closing a channel does not destroy the slot; a later channel reuses the same object, so Slot
// must bear being opened again after Close or a failed Open.
struct Entry {
  bool used = false;
  DWORD reader = 0;
  Slot slot;
};

std::mutex tableMutex;  // guards `used` and `reader`, held only to find or change an entry
std::array<Entry, kMaxReaders> table;

// Lun 0x00030000 is reader 3, slot 0.
DWORD ReaderOf(DWORD lun) {
  return lun >> 16;
}

// The pointer is used after the lock is released. That works because the table is static and its
// entries never move.
Slot* Find(DWORD lun) {
  if ((lun & 0xFFFF) != 0) return nullptr;  // one slot a reader
  std::lock_guard<std::mutex> lock(tableMutex);
  for (Entry& entry : table) {
    if (entry.used && entry.reader == ReaderOf(lun)) return &entry.slot;
  }
  return nullptr;
}

// Both passes run under one lock, so two threads cannot claim the same reader or entry. The first
// pass must cover the whole table, since a free entry may come before the one that already has
// this reader. Null means a duplicate or a full table.
Entry* Claim(DWORD lun) {
  std::lock_guard<std::mutex> lock(tableMutex);
  for (Entry& entry : table) {
    if (entry.used && entry.reader == ReaderOf(lun)) return nullptr;
  }
  for (Entry& entry : table) {
    if (!entry.used) {
      entry.used = true;
      entry.reader = ReaderOf(lun);
      return &entry;
    }
  }
  return nullptr;
}

void Release(Entry* entry) {
  std::lock_guard<std::mutex> lock(tableMutex);
  entry->used = false;
}

RESPONSECODE OneByte(uint8_t value, DWORD* length, uint8_t* out) {
  if (*length < 1) return IFD_ERROR_INSUFFICIENT_BUFFER;
  out[0] = value;
  *length = 1;
  return IFD_SUCCESS;
}

// The terminator counts: "rdr" needs room for 4 bytes. If the buffer is too small, the length
// stays as the caller set it.
RESPONSECODE Text(const char* text, DWORD* length, uint8_t* out) {
  const size_t size = std::strlen(text) + 1;
  if (*length < size) return IFD_ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(out, text, size);
  *length = static_cast<DWORD>(size);
  return IFD_SUCCESS;
}

}  // namespace

IFD_EXPORT RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName) {
  if ((Lun & 0xFFFF) != 0 || DeviceName == nullptr) return IFD_COMMUNICATION_ERROR;
  Entry* entry = Claim(Lun);
  if (entry == nullptr) return IFD_COMMUNICATION_ERROR;
  // The entry is claimed before the port opens, so a second create for the same reader fails at
  // once. A failed Open must give the entry back, or it would stay taken.
  if (!entry->slot.Open(DeviceName)) {
    Release(entry);
    return IFD_COMMUNICATION_ERROR;
  }
  return IFD_SUCCESS;
}

// A serial reader of this driver is always named by its DEVICENAME.
IFD_EXPORT RESPONSECODE IFDHCreateChannel(DWORD, DWORD) {
  return IFD_COMMUNICATION_ERROR;
}

IFD_EXPORT RESPONSECODE IFDHCloseChannel(DWORD Lun) {
  Slot* slot = Find(Lun);
  if (slot == nullptr) return IFD_COMMUNICATION_ERROR;
  slot->Close();  // outside the table's lock: the other readers go on meanwhile
  // The entry is freed only after Close returns, so a new channel cannot claim a slot that is
  // still closing. It is matched by address because Find returns the slot, not its entry.
  std::lock_guard<std::mutex> lock(tableMutex);
  for (Entry& entry : table) {
    if (&entry.slot == slot) entry.used = false;
  }
  return IFD_SUCCESS;
}

IFD_EXPORT RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length, PUCHAR Value) {
  if (Length == nullptr || Value == nullptr) return IFD_COMMUNICATION_ERROR;
  // These tags describe the driver, not one reader, so they are answered before the Lun is looked
  // up and need no open channel.
  switch (Tag) {
    case TAG_IFD_SIMULTANEOUS_ACCESS:
      return OneByte(kMaxReaders, Length, Value);
    case TAG_IFD_THREAD_SAFE:
      return OneByte(1, Length, Value);  // readers run in parallel, each under its own lock
    case TAG_IFD_SLOTS_NUMBER:
      return OneByte(1, Length, Value);
    case TAG_IFD_SLOT_THREAD_SAFE:
      return OneByte(0, Length, Value);
    case SCARD_ATTR_VENDOR_NAME:
      return Text(kVendor, Length, Value);
    default:
      break;
  }
  Slot* slot = Find(Lun);
  if (slot == nullptr) return IFD_COMMUNICATION_ERROR;
  switch (Tag) {
    case TAG_IFD_ATR:
    case SCARD_ATTR_ATR_STRING:
      return slot->CopyAtr(Value, Length);
    case SCARD_ATTR_VENDOR_IFD_TYPE:
      return slot->CopyModel(Value, Length);
    default:
      return IFD_ERROR_TAG;
  }
}

IFD_EXPORT RESPONSECODE IFDHSetCapabilities(DWORD, DWORD, DWORD, PUCHAR) {
  return IFD_ERROR_TAG;
}

// The card speaks ISO 14443-4 whatever protocol the ATR's form names: both are taken.
IFD_EXPORT RESPONSECODE IFDHSetProtocolParameters(DWORD Lun, DWORD Protocol, UCHAR, UCHAR, UCHAR,
                                                  UCHAR) {
  if (Find(Lun) == nullptr) return IFD_COMMUNICATION_ERROR;
  if (Protocol != SCARD_PROTOCOL_T0 && Protocol != SCARD_PROTOCOL_T1) {
    return IFD_PROTOCOL_NOT_SUPPORTED;
  }
  return IFD_SUCCESS;
}

IFD_EXPORT RESPONSECODE IFDHPowerICC(DWORD Lun, DWORD Action, PUCHAR Atr, PDWORD AtrLength) {
  Slot* slot = Find(Lun);
  if (slot == nullptr || AtrLength == nullptr) return IFD_COMMUNICATION_ERROR;
  // A reset takes the same path as a power-up. Power-down needs no Atr buffer and reports length 0
  // whatever PowerDown returns.
  switch (Action) {
    case IFD_POWER_UP:
    case IFD_RESET:
      if (Atr == nullptr) return IFD_COMMUNICATION_ERROR;
      return slot->PowerUp(Atr, AtrLength);
    case IFD_POWER_DOWN:
      *AtrLength = 0;
      return slot->PowerDown();
    default:
      return IFD_NOT_SUPPORTED;
  }
}

IFD_EXPORT RESPONSECODE IFDHTransmitToICC(DWORD Lun, SCARD_IO_HEADER SendPci, PUCHAR TxBuffer,
                                          DWORD TxLength, PUCHAR RxBuffer, PDWORD RxLength,
                                          PSCARD_IO_HEADER RecvPci) {
  Slot* slot = Find(Lun);
  if (slot == nullptr || RxLength == nullptr) return IFD_COMMUNICATION_ERROR;
  // The length is cleared so that the caller does not take its buffer's capacity for received
  // bytes.
  if (TxBuffer == nullptr || RxBuffer == nullptr || TxLength == 0) {
    *RxLength = 0;
    return IFD_COMMUNICATION_ERROR;
  }
  if (RecvPci != nullptr) *RecvPci = SendPci;
  return slot->Transmit(TxBuffer, TxLength, RxBuffer, RxLength);
}

IFD_EXPORT RESPONSECODE IFDHControl(DWORD, DWORD, PUCHAR, DWORD, PUCHAR, DWORD,
                                    LPDWORD pdwBytesReturned) {
  if (pdwBytesReturned != nullptr) *pdwBytesReturned = 0;
  return IFD_ERROR_NOT_SUPPORTED;
}

IFD_EXPORT RESPONSECODE IFDHICCPresence(DWORD Lun) {
  Slot* slot = Find(Lun);
  if (slot == nullptr) return IFD_COMMUNICATION_ERROR;
  // The table's lock is already released here, so a slow reader does not hold up lookups for the
  // others.
  return slot->Presence();
}
