// Response timing: from sending a command to the first byte of its answer.
#include "comm/comm_serial.h"

namespace rdr {

void CCommSerial::StartTiming(size_t commandBytes) {
  timingPending = 1;
  // Ten bit times a byte, plus one byte.
  transmitTime =
      commBaudRate > 0 ? (static_cast<double>(commandBytes) + 1) * 10000.0 / commBaudRate : 0;
  timer.Start(0);
}

void CCommSerial::TimingFirstByte() {
  if (timingPending != 1) return;
  responseTime = timer.StopwatchMs();
  timingPending = 0;
}

void CCommSerial::TimingNoByte() {
  if (timingPending == 1) timer.StopwatchUpdate();
}

float CCommSerial::Timing() const {
  if (timingPending != 0) return 0.0f;
  return static_cast<float>(responseTime - transmitTime);
}

}  // namespace rdr
