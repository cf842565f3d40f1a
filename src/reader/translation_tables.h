// What each reader model has for every keyword code.
#pragma once

#include <array>
#include <cstdint>

#include "reader/keywords.h"
#include "reader/translation.h"

namespace rdr {

enum class HltaForm : uint8_t {
  kNone,
  kLong,   // the fixed nine-byte sequence of Polyband and Brio
  kShort,  // an ordinary four-byte block
};

struct ModelTable {
  // Indexed by keyword code; null where the model lacks a plain command. ISO codes stay null.
  std::array<const char*, kKeywordCount + 1> plain{};
  uint16_t isoKeywords = 0;  // bit (code - kFirstIsoKeyword) set for each ISO keyword it has
  uint8_t ratsFrameBits = 0;
  HltaForm hlta = HltaForm::kNone;

  constexpr bool HasIso(int32_t code) const {
    return IsIsoKeyword(code) && (isoKeywords >> (code - kFirstIsoKeyword) & 1) != 0;
  }
};

// The command table of each model, as the model table (reader_models.h) refers to them.
extern const ModelTable kCommandsPolyband10;
extern const ModelTable kCommandsBrio20;
extern const ModelTable kCommandsCobalt10;
extern const ModelTable kCommandsTav10;
extern const ModelTable kCommandsBootloader01;
extern const ModelTable kCommandsUnknown;

// The command table of `model`; a value outside the enumeration gets the unknown reader's.
const ModelTable& TableFor(ReaderModel model);

}  // namespace rdr
