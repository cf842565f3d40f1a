// The floor of an exchange: the same bytes written and read with plain termios calls, as the
// leanest host program would do it.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <string>

#include "instant_responder.h"

namespace rdrbench {

class BareClient {
 public:
  BareClient() = default;
  ~BareClient() { Close(); }
  BareClient(const BareClient&) = delete;
  BareClient& operator=(const BareClient&) = delete;

  // Raw 8N1, non-blocking. Opened before the library takes the port exclusively, so both
  // work on the very same pty.
  bool Open(const std::string& path);
  void Close();
  int Fd() const { return fd_; }

  // Writes `request`, then polls and reads until `expect` bytes are in `buffer`. False when
  // the answer does not come within a second.
  bool Exchange(const Bytes& request, uint8_t* buffer, size_t expect);
  // Reads until `expect` bytes have come; false after a second without them.
  bool ReadAll(uint8_t* buffer, size_t expect);
  // One non-blocking read(2).
  ssize_t ReadNow(uint8_t* buffer, size_t capacity) const;

 private:
  int fd_ = -1;
};

}  // namespace rdrbench
