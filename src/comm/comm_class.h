// The abstract channel: one connection to one reader.
#pragma once

#include <cstdint>

namespace rdr {

// Six operations in this slot order; the destructor comes after them so the slots stay
// where hosts that look into the object expect them.
class CCommClass {
 public:
  virtual bool Open(const char* name) = 0;
  virtual void Close() = 0;
  virtual uint32_t Write(const uint8_t* bytes, uint32_t count) = 0;
  virtual void Read(uint32_t count, uint8_t* buffer, uint32_t* got) = 0;
  virtual void StopContinuousRead(int32_t timeoutMs) = 0;
  virtual void SetReadTimeout(int32_t timeoutMs) = 0;
  virtual ~CCommClass() = default;
};

}  // namespace rdr
