// rdr desfire PORT format | change-key-settings SETTINGS | set-configuration: the commands that
// may change a card for good. Each one that cannot be undone runs only with --yes, and is
// refused before the card is touched without it.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "desfire_command.h"
#include "desfire_facts.h"
#include "exit_codes.h"
#include "report.h"

namespace rdrtool {

namespace {

// Key settings bits whose loss cannot be undone.
constexpr uint8_t kMasterKeyChangeable = 0x01;
constexpr uint8_t kConfigurationChangeable = 0x08;
// The card configuration (option 0) and its bits.
constexpr uint8_t kCardConfiguration = 0x00;
// The two option bits are combined in one byte, so asking for both gives 0x03.
constexpr uint8_t kFormatDisabled = 0x01;
constexpr uint8_t kRandomUid = 0x02;

// Appended only to refusals that --yes would lift; those about wrong or missing options leave it
// out, since repeating the call with --yes would not help there.
constexpr const char kGoOn[] = "; run again with --yes to go on";

// Shared by the three commands of this part. --yes means the same in each of them, settingsHex
// belongs to change-key-settings, and the two flags belong to set-configuration.
struct SettingsArgs {
  bool yes = false;
  std::string settingsHex;
  bool disableFormat = false;
  bool randomUid = false;
};

// The card level is application 000000, which is also where a session stands when no AID was
// selected. An empty optional therefore counts as the card.
bool CardLevel(const std::optional<Bytes>& aid) {
  return !aid || *aid == Bytes{0, 0, 0};
}

std::string HexByte(uint8_t byte) {
  return ToHex(&byte, 1);
}

// Format and the card configuration act on the card as a whole, under its master key.
std::string CardCommandRefusal(const DesfireArgs& card, const char* name) {
  // Any --aid is turned down, even 000000, because only the presence of the option is tested.
  if (!card.aidHex.empty()) {
    return std::string(name) + " acts on the whole card, under the card master key: drop --aid";
  }
  // Either source of the key is enough. The key is not read or checked here; this only finds that
  // none was named.
  if (card.keyHex.empty() && card.keyFile.empty()) {
    return std::string(name) + " needs the card master key: give --key-file (or --key)";
  }
  return {};
}

// Faults in the options come first and are reported even with --yes; the warning follows only when
// the options are in order. An empty string means that format may run.
std::string FormatRefusal(const DesfireArgs& card, const SettingsArgs& args) {
  std::string refusal = CardCommandRefusal(card, "format");
  if (refusal.empty() && !args.yes) {
    refusal = std::string("format erases every application on the card, with all their files, ") +
              "data and keys, for good (the card master key stays)" + kGoOn;
  }
  return refusal;
}

// Asks for --yes only if the new byte clears bit 0 or bit 3. 0F clears neither and passes, 0E
// clears bit 0, 07 clears bit 3, and 06 clears both, which names both losses in the message.
std::string KeySettingsRefusal(const DesfireArgs& card, const SettingsArgs& args) {
  const auto settings = ParseHex(args.settingsHex);
  // A malformed byte is let through here on purpose of order: the option's validator and
  // ChangeKeySettings report it with a usage message of their own.
  if (args.yes || !settings || settings->size() != 1) return {};
  const uint8_t byte = (*settings)[0];
  std::string bits;
  std::string lost;
  if ((byte & kConfigurationChangeable) == 0) {
    bits = "bit 3 (configuration changeable)";
    lost = "these key settings";
  }
  if ((byte & kMasterKeyChangeable) == 0) {
    // Appends to the text for bit 3 if there is one, joined by "and", so bits and lost stay
    // parallel lists.
    bits += std::string(bits.empty() ? "" : " and ") + "bit 0 (master key changeable)";
    lost += std::string(lost.empty() ? "" : " and ") + "the master key";
  }
  if (bits.empty()) return {};
  // Affects only the wording of the message: without --aid, or with 000000, it speaks of the card,
  // otherwise of the application.
  const char* level = CardLevel(card.aidHex.empty() ? std::nullopt : ParseHex(card.aidHex))
                          ? "card"
                          : "application";
  return "settings " + HexByte(byte) + " clear " + bits + ": " + lost + " of the " + level +
         " could never be changed again" + kGoOn;
}

// Checks in the order key and --aid, then the options, then --yes. --yes does not make up for
// missing options, since there would be nothing to set.
std::string ConfigurationRefusal(const DesfireArgs& card, const SettingsArgs& args) {
  std::string refusal = CardCommandRefusal(card, "set-configuration");
  if (!refusal.empty()) return refusal;
  if (!args.disableFormat && !args.randomUid) {
    return "set-configuration needs --disable-format or --random-uid (or both)";
  }
  // From here on the call is complete, and what is left is the warning about the effects that were
  // asked for.
  if (args.yes) return {};
  std::string what;
  if (args.disableFormat) what = "--disable-format makes format refused for good";
  if (args.randomUid) {
    what += std::string(what.empty() ? "" : ", ") +
            "--random-uid makes the card show a new random UID at every activation for good";
  }
  return what + " (a card cannot undo either)" + kGoOn;
}

// Does not look at --yes itself. The confirmation is made by FormatRefusal, so a new caller has to
// go through that check first.
int Format(DesfireCard& card, const CommonOptions& common, Json& document) {
  return Step(common, document, "format", "format card", card.FormatPicc()) ? kExitOk
                                                                            : kExitRefused;
}

// Changes the byte, then reads the settings back and shows them. The level comes from the
// session's context, that is from what was selected, not from the text of the option.
int ChangeKeySettings(DesfireCard& card, const CardContext& context, const CommonOptions& common,
                      Json& document, const SettingsArgs& args) {
  const auto parsed = ParseHex(args.settingsHex);
  // The validator has tested this during parsing; the test here keeps the access to the first byte
  // valid.
  if (!parsed || parsed->size() != 1) {
    return Fail(kExitUsage, "usage", "SETTINGS takes one byte in hex (0F)");
  }
  const uint8_t settings = (*parsed)[0];
  const bool cardLevel = CardLevel(context.aid);
  const std::string what = std::string("change ") + (cardLevel ? "card" : "application") +
                           " key settings to " + HexByte(settings);
  if (!Step(common, document, "change_key_settings", what, card.ChangeKeySettings(settings))) {
    return kExitRefused;
  }
  // Read back, so that what the card now holds is shown as the info view decodes it.
  const DesfireResult now = card.GetKeySettings();
  // Both bytes of the reply are needed below. The change has already been made at this point, so a
  // failure here concerns only the reading back.
  if (!now.Ok() || now.data.size() < 2) return StepFailed("key settings", now);
  // The level is passed along because the upper bits mean something else in an application, where
  // they name the key that may change keys.
  document.Set("key_settings", KeySettingsJson(now.data[0], now.data[1], cardLevel));
  if (!common.json) {
    std::printf("key settings now\n%s",
                KeySettingsText(now.data[0], now.data[1], cardLevel, "    ").c_str());
  }
  return kExitOk;
}

// Builds the configuration byte from the two flags, sends it and records what was sent. The
// document is not read back from the card, so it is filled only after the card has accepted the
// command.
int SetConfiguration(DesfireCard& card, const CardContext& context, const CommonOptions& common,
                     Json& document, const SettingsArgs& args) {
  // The card takes its configuration only enciphered under an EV1 session key.
  if (context.keys.auth == RDR_DESFIRE_AUTH_LEGACY) {
    return Fail(kExitUsage, "usage",
                "set-configuration needs an iso or aes authentication: add --auth iso (DES "
                "keys) or give the AES card master key with --key-type aes");
  }
  // Starts from zero, so an option that was not given goes out as a 0 bit. --disable-format alone
  // gives 0x01, --random-uid alone 0x02, and both give 0x03. ConfigurationRefusal has made sure
  // that at least one was given.
  uint8_t configuration = 0;
  if (args.disableFormat) configuration |= kFormatDisabled;
  if (args.randomUid) configuration |= kRandomUid;
  std::string what = "set configuration " + HexByte(configuration) + " (";
  if (args.disableFormat) what += "format disabled";
  // The comma appears only if the format text stands before it; with both flags the step reads
  // "format disabled, random UID".
  if (args.randomUid) what += std::string(args.disableFormat ? ", " : "") + "random UID";
  what += ")";
  if (!Step(common, document, "set_configuration", what,
            card.SetConfiguration(kCardConfiguration, {configuration}))) {
    return kExitRefused;
  }
  Json json = Json::Object();
  json.Set("byte", HexByte(configuration));
  json.Set("format_disabled", args.disableFormat);
  json.Set("random_uid", args.randomUid);
  document.Set("configuration", json);
  return kExitOk;
}

// The three commands bind the same field, so their refusal functions can read the consent from one
// place.
void YesFlag(CLI::App* sub, SettingsArgs& args) {
  sub->add_flag("--yes", args.yes, "Go on although this cannot be undone");
}

}  // namespace

// Registers each command with its work and a refusal function. The refusals read the card options
// and these arguments through shared pointers, so they see the parsed values only when called
// after parsing; at registration the fields still hold their defaults.
void AddDesfireSettings(CLI::App& desfire, const std::shared_ptr<DesfireArgs>& card,
                        const CommonOptions& common, std::function<int()>& action) {
  auto args = std::make_shared<SettingsArgs>();
  using Members = std::vector<const char*>;

  // The work takes no arguments of its own; the consent is used by the refusal function alone.
  CLI::App* format = AddEv1Command(
      desfire, "format",
      "Erase every application of the card (FormatPICC; --key: the card master key; --yes)", card,
      common, action, Members{"format"},
      [&common] {
        return CardWork([&common](DesfireCard& c, const CardContext&, Json& doc) {
          return Format(c, common, doc);
        });
      },
      [card, args] { return FormatRefusal(*card, *args); });
  YesFlag(format, *args);

  CLI::App* keySettings = AddEv1Command(
      desfire, "change-key-settings",
      "Change the key settings of the card (or of the application --aid) under its master key",
      card, common, action, Members{"change_key_settings", "key_settings"},
      [&common, args] {
        return CardWork([&common, args](DesfireCard& c, const CardContext& context, Json& doc) {
          return ChangeKeySettings(c, context, common, doc, *args);
        });
      },
      [card, args] { return KeySettingsRefusal(*card, *args); });
  // Checked while the arguments are parsed, so that a bad byte opens no card session.
  const CLI::Validator oneByte(
      [](const std::string& text) -> std::string {
        const auto bytes = ParseHex(text);
        // Hex of any other length is rejected together with text that is not hex, so 0F passes
        // while 0F0F does not. Returning an empty string accepts the value.
        if (!bytes || bytes->size() != 1) {
          return "one byte in hex (0F), not " + text;
        }
        return {};
      },
      "HEX");
  keySettings
      ->add_option("SETTINGS", args->settingsHex,
                   "The new key settings byte in hex. Bits: 0 master key changeable, 1 free "
                   "directory list, 2 free create and delete, 3 configuration changeable (0 and 3 "
                   "cleared: --yes); in an application bits 7-4 name the key that changes keys "
                   "(0 master key, E the key itself, F none)")
      ->required()
      ->check(oneByte);
  YesFlag(keySettings, *args);

  CLI::App* configuration = AddEv1Command(
      desfire, "set-configuration",
      "Set the card configuration byte (--key: the card master key, iso or aes; --yes)", card,
      common, action, Members{"set_configuration", "configuration"},
      [&common, args] {
        return CardWork([&common, args](DesfireCard& c, const CardContext& context, Json& doc) {
          return SetConfiguration(c, context, common, doc, *args);
        });
      },
      [card, args] { return ConfigurationRefusal(*card, *args); });
  // Both flags may be given in one call and are then sent together in a single byte.
  configuration->add_flag("--disable-format", args->disableFormat,
                          "Refuse format from now on (bit 0; for good)");
  configuration->add_flag("--random-uid", args->randomUid,
                          "Show a random UID at every activation from now on (bit 1; for good)");
  YesFlag(configuration, *args);
}

}  // namespace rdrtool
