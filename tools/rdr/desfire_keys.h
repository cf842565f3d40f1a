// Key types and authentications by the names the desfire options take (aes, 3k3des, 2k3des,
// des; iso, aes, legacy), and the choice of the two for a session from what was given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desfire_card.h"

namespace rdrtool {

// The names, for the options' checks and help.
inline const std::vector<std::string> kKeyTypeNames = {"aes", "3k3des", "2k3des", "des"};
inline const std::vector<std::string> kAuthNames = {"iso", "aes", "legacy"};

// RDR_DESFIRE_KEY_ of a name of kKeyTypeNames (checked by the option).
int32_t KeyTypeNumber(const std::string& name);
const char* KeyTypeName(int32_t type);
const char* AuthName(int32_t auth);

// The key lengths a key of `type` (a name, or empty: any the authentication takes) may have.
std::vector<size_t> KeySizes(const std::string& type, const std::string& auth);

// The key type and authentication of a session: those given, the rest from the key's length
// (8 DES, 16 2K3DES, 24 3K3DES) and the type (AES authenticates with 0xAA, 3K3DES with 0x1A,
// DES and 2K3DES with the legacy 0x0A). Nothing, with the reason in `error`, when the two
// given do not go together.
std::optional<KeyChoice> ChooseKeys(const std::string& type, const std::string& auth,
                                    size_t keyLength, std::string& error);

}  // namespace rdrtool
