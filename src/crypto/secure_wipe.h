// Clearing secrets from the stack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/constant_time.h"  // ConstantTimeEqual, for the callers that had it from here

namespace rdr {

// A plain memset of a buffer that is not read again may be optimised away; writes through a
// volatile pointer are not.
inline void SecureWipe(void* buffer, size_t size) {
  volatile uint8_t* bytes = static_cast<volatile uint8_t*>(buffer);
  for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

// Wipes a buffer when the scope ends, whichever way it is left.
class WipeOnExit {
 public:
  WipeOnExit(void* buffer, size_t size) : buffer_(buffer), size_(size) {}
  ~WipeOnExit() { SecureWipe(buffer_, size_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  void* buffer_;
  size_t size_;
};

}  // namespace rdr
