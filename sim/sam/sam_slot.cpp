// The reader's side of its SAM slot command "e":
//
//   n  control  time-out  speed  bytes (n)
#include "rdrsim/sam.h"

namespace rdrsim {
namespace {

constexpr size_t kHeader = 4;
constexpr uint8_t kTransmit = 0x08;
constexpr uint8_t kActivate = 0x09;
constexpr uint8_t kActivateMarker = 0x21;
constexpr uint8_t kDeactivate = 0x02;
constexpr uint8_t kDeactivateMarker = 0x22;

SlotAnswer Failure(char letter) {
  return {SlotAnswer::Kind::kFailure, {}, letter};
}

SlotAnswer FromSam(Bytes bytes) {
  // An empty answer counts as a failure, so kSamBytes always carries at least one byte.
  if (bytes.empty()) return Failure('F');
  return {SlotAnswer::Kind::kSamBytes, std::move(bytes), 0};
}

}  // namespace

SlotAnswer SamSlotCommand(SimulatedSam* sam, const Bytes& data) {
  // The size test comes first because data[0] must exist before it is read. The count must then
  // match exactly: n = 5 needs 9 bytes in all.
  if (data.size() < kHeader || data.size() != kHeader + data[0]) return Failure('C');
  switch (data[1]) {
    case kDeactivate:
    case kDeactivateMarker:
      if (sam != nullptr) sam->PowerOff();
      return {SlotAnswer::Kind::kOk, {}, 0};
    case kActivate:
    case kActivateMarker:
      if (sam == nullptr) return Failure('N');
      return FromSam(sam->PowerOn());
    case kTransmit:
      // A missing SAM and an unpowered one both answer N, so activation has to come before the
      // first transmit.
      if (sam == nullptr || !sam->Powered()) return Failure('N');
      return FromSam(sam->Transmit(Bytes(data.begin() + kHeader, data.end())));
    default:
      return Failure('C');
  }
}

}  // namespace rdrsim
