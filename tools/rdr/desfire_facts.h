// What the bytes a DESFire card reports about itself mean: its version (product name and
// storage size), its key settings, as mifare-desfire-info spells them out.
#pragma once

#include <cstdint>
#include <string>

#include "json.h"

namespace rdrtool {

// The storage size byte of GetVersion: 2^(n/2) bytes, with the low bit set "between that and
// twice that" (0x18: 4096 bytes, 0x19: between 4096 and 8192).
struct StorageSize {
  uint32_t bytes = 0;
  bool exact = true;
};
StorageSize DecodeStorage(uint8_t code);
std::string StorageText(uint8_t code);
Json StorageJson(uint8_t code);

// "MIFARE DESFire EV1" from the hardware vendor, type and major version; empty when the
// version is not a DESFire's.
std::string DesfireName(uint8_t vendor, uint8_t type, uint8_t major);

// The two bytes of GetKeySettings, at card level (`card`) or in an application.
Json KeySettingsJson(uint8_t settings, uint8_t keys, bool card);
// One line a fact, each indented by `indent`.
std::string KeySettingsText(uint8_t settings, uint8_t keys, bool card, const char* indent);

}  // namespace rdrtool
