// Frames the binary tests send and expect, worked out by hand.
#pragma once

#include "host_line.h"

namespace simtest {

inline const Bytes kVersionFrame = {0x02, 0xFF, 0x01, 0x76, 0x88, 0x03};
inline const Bytes kDetectFrame = {0x02, 0xFF, 0x01, 0x67, 0x99, 0x03};
// The version "AB" and the detect byte 05, answered with ADDR 00.
inline const Bytes kVersionAnswer = {0x02, 0x00, 0x02, 0x41, 0x42, 0x01, 0x03};
inline const Bytes kDetectAnswer = {0x02, 0x00, 0x01, 0x05, 0x04, 0x03};

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace simtest
