#include "sam_atr.h"

#include "sam_t1.h"

namespace rdrsim::sam {
namespace {

// Historical bytes, after the interface bytes.
constexpr uint8_t kHistory[] = {'R', 'D', 'R', 'S', 'A', 'M'};

}  // namespace

// TS T0 TA1 TD1 [TA2] TD2 TA3 TB3 history TCK
//   T0   0x9K        TA1 and TD1 follow, K historical bytes
//   TD1  0x91/0x81   TA2 (specific mode) and TD2, or TD2 alone; protocol T=1
//   TA2  0x81        specific mode, parameters of TA1, T=1
//   TD2  0x31        TA3 (IFSC 254) and TB3 (BWI 4, CWI 5); T=1
//   TCK  XOR of T0 up to the last historical byte
Bytes AtrOf(SamSettings::AtrKind kind) {
  Bytes atr = {0x3B, static_cast<uint8_t>(0x90 | sizeof(kHistory))};
  switch (kind) {
    case SamSettings::AtrKind::kSpecific84:
      atr.insert(atr.end(), {0x84, 0x91, 0x81});
      break;
    case SamSettings::AtrKind::kSpecific86:
      atr.insert(atr.end(), {0x86, 0x91, 0x81});
      break;
    case SamSettings::AtrKind::kNone96:
      atr.insert(atr.end(), {0x96, 0x81});
      break;
  }
  atr.insert(atr.end(), {0x31, kMaxInf, 0x45});
  atr.insert(atr.end(), std::begin(kHistory), std::end(kHistory));
  atr.push_back(Lrc(std::span<const uint8_t>(atr).subspan(1)));
  return atr;
}

// PPSS 0xFF, PPS0 0x11 (PPS1 follows, T=1), PPS1, PCK with the XOR of all four 0.
Bytes PpsAnswer(std::span<const uint8_t> request, bool refuse) {
  if (request.size() != 4 || request[0] != 0xFF || request[1] != 0x11 || Lrc(request) != 0) {
    return {};
  }
  if (refuse) return {0xFF, 0x01, 0xFE};
  return Bytes(request.begin(), request.end());
}

}  // namespace rdrsim::sam
