/*
 * Maps option names to the library's key type and authentication numbers and back, and picks a
 * matching pair for a session. ChooseKeys settles the key type first, derives the authentication
 * from it unless one was given, and lets Suits check the pair before handing it out. The name
 * lookups fall back to 2K3DES and legacy for names they do not know, so names must be checked
 * beforehand.
 */
#include "desfire_keys.h"

namespace rdrtool {

namespace {

int32_t AuthNumber(const std::string& name) {
  if (name == "aes") return RDR_DESFIRE_AUTH_AES;
  if (name == "iso") return RDR_DESFIRE_AUTH_ISO;
  return RDR_DESFIRE_AUTH_LEGACY;
}

bool Suits(int32_t type, int32_t auth) {
  switch (auth) {
    case RDR_DESFIRE_AUTH_AES:
      return type == RDR_DESFIRE_KEY_AES;
    case RDR_DESFIRE_AUTH_ISO:
      return type != RDR_DESFIRE_KEY_AES;
    default:
      return type == RDR_DESFIRE_KEY_DES || type == RDR_DESFIRE_KEY_2K3DES;
  }
}

}  // namespace

int32_t KeyTypeNumber(const std::string& name) {
  if (name == "aes") return RDR_DESFIRE_KEY_AES;
  if (name == "3k3des") return RDR_DESFIRE_KEY_3K3DES;
  if (name == "des") return RDR_DESFIRE_KEY_DES;
  return RDR_DESFIRE_KEY_2K3DES;
}

const char* KeyTypeName(int32_t type) {
  switch (type) {
    case RDR_DESFIRE_KEY_AES:
      return "aes";
    case RDR_DESFIRE_KEY_3K3DES:
      return "3k3des";
    case RDR_DESFIRE_KEY_DES:
      return "des";
    default:
      return "2k3des";
  }
}

const char* AuthName(int32_t auth) {
  return auth == RDR_DESFIRE_AUTH_AES ? "aes" : auth == RDR_DESFIRE_AUTH_ISO ? "iso" : "legacy";
}

// A given type decides alone; the authentication counts only while the type is empty.
std::vector<size_t> KeySizes(const std::string& type, const std::string& auth) {
  if (type == "aes" || type == "2k3des") return {16};
  if (type == "3k3des") return {24};
  if (type == "des") return {8, 16};  // 16: the key given twice
  if (auth == "aes") return {16};
  if (auth == "iso") return {16, 8, 24};
  return {16, 8};
}

std::optional<KeyChoice> ChooseKeys(const std::string& type, const std::string& auth,
                                    size_t keyLength, std::string& error) {
  KeyChoice choice;
  if (!type.empty()) {
    choice.type = KeyTypeNumber(type);
  } else if (auth == "aes") {
    choice.type = RDR_DESFIRE_KEY_AES;
  } else {
    // With neither option given, 24 bytes become 3K3DES here and ISO below, while 16 bytes become
    // 2K3DES with legacy.
    choice.type = keyLength == 8    ? RDR_DESFIRE_KEY_DES
                  : keyLength == 24 ? RDR_DESFIRE_KEY_3K3DES
                                    : RDR_DESFIRE_KEY_2K3DES;
  }
  if (!auth.empty()) {
    choice.auth = AuthNumber(auth);
  } else {
    choice.auth = choice.type == RDR_DESFIRE_KEY_AES      ? RDR_DESFIRE_AUTH_AES
                  : choice.type == RDR_DESFIRE_KEY_3K3DES ? RDR_DESFIRE_AUTH_ISO
                                                          : RDR_DESFIRE_AUTH_LEGACY;
  }
  // A derived authentication fits its type, so only a given one can fail here: legacy with a
  // 24-byte key and no type makes 3K3DES, which legacy does not take.
  if (!Suits(choice.type, choice.auth)) {
    error = std::string("--auth ") + AuthName(choice.auth) + " does not take " +
            KeyTypeName(choice.type) +
            " keys (aes: aes keys; iso: des, 2k3des, 3k3des; "
            "legacy: des, 2k3des)";
    return std::nullopt;
  }
  return choice;
}

}  // namespace rdrtool
