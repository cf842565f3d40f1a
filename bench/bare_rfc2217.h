// The floor of an exchange over RFC 2217: the leanest client a host program could write, with
// plain socket calls, the COM-port option agreed and the rate set once, 0xFF doubled on the
// way out and telnet sequences dropped on the way in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "instant_responder.h"

namespace rdrbench {

class BareRfc2217 {
 public:
  BareRfc2217() = default;
  ~BareRfc2217() { Close(); }
  BareRfc2217(const BareRfc2217&) = delete;
  BareRfc2217& operator=(const BareRfc2217&) = delete;

  // Connects to 127.0.0.1:`port`, agrees the option and sets the line to `baud`.
  bool Open(unsigned port, uint32_t baud);
  void Close();
  // Writes `request`, then reads until `expect` data bytes are in `buffer`.
  bool Exchange(const Bytes& request, uint8_t* buffer, size_t expect);

 private:
  // Data bytes into `buffer` until `expect` have come or `waitMs` pass without any; the
  // telnet sequences around them are dropped. With `stopAtAck`, returns at a COM-port
  // acknowledgement instead.
  bool Read(uint8_t* buffer, size_t expect, bool stopAtAck);

  int fd_ = -1;
  int state_ = 0;  // inside a telnet sequence: 0 data, 1 after IAC, 2 option, 3 SB, 4 SB IAC
};

}  // namespace rdrbench
