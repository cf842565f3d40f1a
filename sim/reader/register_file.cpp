/*
 * Keeps the reader's registers in step with its settings, in both directions. Load fills the
 * registers from the settings, Follow carries later changes of the settings into them, and Restart
 * turns what the host has written into new settings. matched_ remembers the link values last
 * agreed on by both sides, so only a real difference changes a setting. A model without a layout
 * has no registers: reads and writes are refused and Restart returns the settings unchanged.
 */
#include "register_file.h"

#include <algorithm>

namespace rdrsim {

namespace {

// The index is the code held in the baud register, so the order matters; a model uses only the
// first rateCount entries.
constexpr std::array<uint32_t, 7> kRates = {9600, 19200, 38400, 57600, 115200, 230400, 460800};
constexpr uint8_t kBinaryBit = 0x02;

std::optional<RegisterFile::Layout> LayoutOf(Model model) {
  switch (model) {
    case Model::kPolyband:
    case Model::kBrio:
      return RegisterFile::Layout{0x0A, 0x0B, 0x0C, 0x07, 5, 7};
    case Model::kTav:
      return RegisterFile::Layout{0x0A, 0x0B, 0x0C, 0x07, 5, 5};
    case Model::kCobalt:
      return RegisterFile::Layout{0x04, 0x05, 0x06, 0x03, 4, 4};
    case Model::kBootloader:
    case Model::kUnknown:
      break;
  }
  return std::nullopt;
}

}  // namespace

void RegisterFile::Load(Model model, const ReaderSettings& settings) {
  layout_ = LayoutOf(model);
  values_.fill(0);
  if (!layout_) return;
  const size_t count =
      std::min<size_t>(layout_->identificationCount, settings.identification.size());
  std::copy_n(settings.identification.begin(), count, values_.begin());
  matched_ = {settings.station, settings.protocol == Protocol::kBinary, CodeOf(settings.baud)};
  Put(matched_);
}

// Copies only the settings that changed, so a value the host has written but not yet applied
// survives. matched_ moves along with each change, or Restart would take it for a write by the
// host.
void RegisterFile::Follow(const ReaderSettings& before, const ReaderSettings& after) {
  if (!layout_) return;
  if (after.identification != before.identification) {
    const size_t count =
        std::min<size_t>(layout_->identificationCount, after.identification.size());
    std::copy_n(after.identification.begin(), count, values_.begin());
  }
  Link link = Current();
  if (after.station != before.station) link.station = matched_.station = after.station;
  if (after.protocol != before.protocol) {
    link.binary = matched_.binary = after.protocol == Protocol::kBinary;
  }
  if (after.baud != before.baud) link.code = matched_.code = CodeOf(after.baud);
  Put(link);
}

std::optional<uint8_t> RegisterFile::Read(uint8_t number) const {
  if (!layout_) return std::nullopt;
  return values_[number];
}

bool RegisterFile::Write(uint8_t number, uint8_t value) {
  if (!layout_) return false;
  values_[number] = value;
  return true;
}

// Compares with matched_ rather than with the settings because a code can stand for a rate it does
// not name. A line at 14400 is registered as code 0; with the register untouched it stays at 14400
// instead of dropping to 9600.
ReaderSettings RegisterFile::Restart(const ReaderSettings& current) {
  ReaderSettings next = current;
  if (!layout_) return next;
  const Link link = Current();
  if (link.station != matched_.station) next.station = link.station;
  if (link.binary != matched_.binary) {
    next.protocol = link.binary ? Protocol::kBinary : Protocol::kAscii;
  }
  if (link.code != matched_.code) {
    // The mask can let through a code beyond the model's rates; it falls back to 9600.
    next.baud = link.code < layout_->rateCount ? kRates[link.code] : kRates[0];
  }
  matched_ = link;
  return next;
}

RegisterFile::Link RegisterFile::Current() const {
  return {values_[layout_->station], (values_[layout_->protocol] & kBinaryBit) != 0,
          static_cast<uint8_t>(values_[layout_->baud] & layout_->baudMask)};
}

// Changes only the bits that belong to the link: a protocol register of 0x05 becomes 0x07 for
// binary and keeps its other bits. link.code is not masked here, so it must already fit baudMask.
void RegisterFile::Put(const Link& link) {
  values_[layout_->station] = link.station;
  uint8_t& protocol = values_[layout_->protocol];
  protocol = static_cast<uint8_t>(link.binary ? protocol | kBinaryBit : protocol & ~kBinaryBit);
  uint8_t& baud = values_[layout_->baud];
  baud = static_cast<uint8_t>((baud & ~layout_->baudMask) | link.code);
}

// A rate the model has no code for is registered as code 0.
uint8_t RegisterFile::CodeOf(uint32_t baud) const {
  for (size_t code = 0; code < layout_->rateCount; ++code) {
    if (kRates[code] == baud) return static_cast<uint8_t>(code);
  }
  return 0;
}

}  // namespace rdrsim
