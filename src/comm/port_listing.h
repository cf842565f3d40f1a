// The machine's serial ports as a zero-separated list.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr {

inline constexpr uint8_t kPortListDone = 0;
inline constexpr uint8_t kPortListUnavailable = 1;
inline constexpr uint8_t kPortListTooSmall = 2;

// Writes the names, each with its terminating zero, and an empty entry at the end, into
// `list` of `capacity` bytes. A name is added only while the bytes written plus its length
// plus 2 fit the capacity; the first one that does not ends the list (result 2).
uint8_t ListPorts(char* list, size_t capacity);

// The same over a given sequence of names (what the OS list feeds into).
class PortListWriter {
 public:
  PortListWriter(char* list, size_t capacity) : list_(list), capacity_(capacity) {}
  void Add(const char* name);
  uint8_t Finish();

 private:
  char* list_;
  size_t capacity_;
  size_t written_ = 0;
  bool full_ = false;
};

}  // namespace rdr
