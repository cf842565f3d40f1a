#include "comm/port_listing.h"

#include <cstring>

#include "platform/port_list.h"

namespace rdr {

void PortListWriter::Add(const char* name) {
  if (full_) return;
  const size_t length = strnlen(name, static_cast<size_t>(capacity_));
  if (static_cast<int64_t>(written_) + static_cast<int64_t>(length) + 2 > capacity_) {
    list_[written_] = 0;
    full_ = true;
    return;
  }
  std::memcpy(list_ + written_, name, length);
  written_ += static_cast<int32_t>(length);
  list_[written_++] = 0;
}

uint8_t PortListWriter::Finish() {
  if (full_) return kPortListTooSmall;
  list_[written_] = 0;
  return kPortListDone;
}

uint8_t ListPorts(char* list, int32_t capacity) {
  // No room even for the end of the list: nothing can be written.
  if (list == nullptr || capacity < 1) return kPortListTooSmall;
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
