/*
 * Turns the version and key settings bytes of a DESFire card into JSON and text. Both output forms
 * draw on the same small decoders and the same bit table, so a fact reads alike in either. The
 * functions keep no state and report no errors: codes they do not know come out as a general word,
 * an empty name or a size of 0.
 */
#include "desfire_facts.h"

#include <cstdio>

namespace rdrtool {

namespace {

// Who may change an application's keys: bits 7-4 of its key settings.
std::string ChangeKeyRule(uint8_t settings) {
  // Settings 0x2F give rule 2, "key 2". 0xE and 0xF are not key numbers, so they must be caught
  // before the fallback.
  const unsigned rule = settings >> 4;
  if (rule == 0x0) return "the master key";
  if (rule == 0xE) return "the key itself";
  if (rule == 0xF) return "nobody (keys frozen)";
  return "key " + std::to_string(rule);
}

// Bits 7-6 of the key count byte (DESFire EV1): the application's kind of key.
const char* KeyType(uint8_t keys) {
  // Two bits remain after the shift: 0x8E gives 2, AES, and only 3 reaches the default.
  switch (keys >> 6) {
    case 0:
      return "DES/2K3DES";
    case 1:
      return "3K3DES";
    case 2:
      return "AES";
    default:
      return "unknown";
  }
}

struct Bit {
  uint8_t mask;
  const char* key;
  const char* card;         // the fact at card level
  const char* application;  // the fact in an application
};

// The table's order is the output order of both forms, and a new row shows up in JSON and text
// without further changes.
constexpr Bit kBits[] = {
    {0x01, "master_key_changeable", "card master key can be changed",
     "application master key can be changed"},
    {0x02, "free_directory_list", "applications listed without the card master key",
     "files and settings listed without the application master key"},
    {0x04, "free_create_delete", "applications created without the card master key",
     "files created and deleted without the application master key"},
    {0x08, "configuration_changeable", "card key settings can be changed",
     "application key settings can be changed"},
};

}  // namespace

StorageSize DecodeStorage(uint8_t code) {
  StorageSize size;
  const unsigned exponent = code >> 1;
  // Shifting a 32-bit value by 32 or more is undefined, so codes from 0x40 up give 0 bytes
  // instead.
  size.bytes = exponent < 32 ? (uint32_t{1} << exponent) : 0;
  size.exact = (code & 1) == 0;
  return size;
}

std::string StorageText(uint8_t code) {
  const StorageSize size = DecodeStorage(code);
  if (size.exact) return std::to_string(size.bytes) + " bytes";
  // Doubled in 64 bits: code 0x3F stands for 2147483648 bytes, and twice that no longer fits 32
  // bits.
  return "between " + std::to_string(size.bytes) + " and " + std::to_string(size.bytes * 2ull) +
         " bytes";
}

Json StorageJson(uint8_t code) {
  const StorageSize size = DecodeStorage(code);
  Json json = Json::Object();
  json.Set("code", static_cast<unsigned>(code));
  json.Set("bytes", static_cast<int64_t>(size.bytes));
  json.Set("exact", size.exact);
  return json;
}

std::string DesfireName(uint8_t vendor, uint8_t type, uint8_t major) {
  // The empty string is kept for a foreign vendor or type; an unlisted major version still gets
  // the family name.
  if (vendor != 0x04 || (type != 0x01 && type != 0x81)) return "";
  switch (major) {
    case 0x00:
      return "MIFARE DESFire (MF3ICD40)";
    case 0x01:
      return "MIFARE DESFire EV1";
    case 0x12:
      return "MIFARE DESFire EV2";
    case 0x33:
      return "MIFARE DESFire EV3";
    default:
      return "MIFARE DESFire";
  }
}

Json KeySettingsJson(uint8_t settings, uint8_t keys, bool card) {
  Json json = Json::Object();
  char hex[4];
  std::snprintf(hex, sizeof hex, "%02X", settings);
  json.Set("settings", hex);
  json.Set("keys", static_cast<unsigned>(keys & 0x0F));
  for (const Bit& bit : kBits) json.Set(bit.key, (settings & bit.mask) != 0);
  // The upper bits of both bytes are explained for applications only; at card level these two
  // members are absent.
  if (!card) {
    json.Set("change_key", ChangeKeyRule(settings));
    json.Set("key_type", KeyType(keys));
  }
  return json;
}

std::string KeySettingsText(uint8_t settings, uint8_t keys, bool card, const char* indent) {
  char line[96];
  std::snprintf(line, sizeof line, "%ssettings %02X, %u key%s", indent, settings, keys & 0x0F,
                (keys & 0x0F) == 1 ? "" : "s");
  std::string text = line;
  if (!card) text += std::string(" (") + KeyType(keys) + ")";
  text += "\n";
  for (const Bit& bit : kBits) {
    text += std::string(indent) + ((settings & bit.mask) != 0 ? "  yes " : "  no  ") +
            (card ? bit.card : bit.application) + "\n";
  }
  if (!card) text += std::string(indent) + "  keys changed by " + ChangeKeyRule(settings) + "\n";
  return text;
}

}  // namespace rdrtool
