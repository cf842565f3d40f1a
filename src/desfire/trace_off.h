// No DESFire traffic reaches the trace: cryptograms, keys in transit and card data stay out of
// the host's view, whichever way the call ends.
#pragma once

#include <cstdint>

#include "comm/comm_serial.h"

namespace rdr {

class TraceOff {
 public:
  explicit TraceOff(CCommSerial* comm) : comm_(comm), saved_(comm->debugOutputState) {
    comm_->debugOutputState = 0;
  }
  ~TraceOff() { comm_->debugOutputState = saved_; }
  TraceOff(const TraceOff&) = delete;
  TraceOff& operator=(const TraceOff&) = delete;

 private:
  CCommSerial* comm_;
  uint8_t saved_;
};

}  // namespace rdr
