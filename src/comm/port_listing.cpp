#include "comm/port_listing.h"

#include <cstring>

#include "platform/port_list.h"

namespace rdr {

void PortListWriter::Add(const char* name) {
  if (full_) return;
  // Neither written_ nor length passes capacity_, an int32 count at the export: no wrap.
  const size_t length = strnlen(name, capacity_);
  if (written_ + length + 2 > capacity_) {
    list_[written_] = 0;
    full_ = true;
    return;
  }
  std::memcpy(list_ + written_, name, length);
  written_ += length;
  list_[written_++] = 0;
}

uint8_t PortListWriter::Finish() {
  if (full_) return kPortListTooSmall;
  list_[written_] = 0;
  return kPortListDone;
}

uint8_t ListPorts(char* list, size_t capacity) {
  // No room even for the end of the list: nothing can be written.
  if (list == nullptr || capacity == 0) return kPortListTooSmall;
  PortListWriter writer(list, capacity);
  const bool available = platform::ListSerialPorts(
      [](const char* name, void* context) { static_cast<PortListWriter*>(context)->Add(name); },
      &writer);
  if (!available) {
    list[0] = 0;
    return kPortListUnavailable;
  }
  return writer.Finish();
}

}  // namespace rdr
