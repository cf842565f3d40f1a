// rdr desfire PORT uid | free-memory | file-ids | key-version | create-application |
// delete-application | change-key: the EV1 commands, which only a DESFire session of
// rdr_desfire.h runs.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "desfire_command.h"
#include "desfire_keys.h"
#include "exit_codes.h"
#include "report.h"

namespace rdrtool {

namespace {

// One instance is shared by the EV1 subcommands and read when their work runs. keyNo serves both
// key-version and change-key, and aidHex both create-application and delete-application; that
// works because a call runs a single subcommand.
struct Ev1Args {
  int keyNo = 0;
  std::string aidHex;
  // Kept as text until it is parsed. 0F sets the low four bits, so neither the master key nor the
  // settings are frozen by default.
  std::string settingsHex = "0F";
  int keys = 1;
  std::string appKeyType = "des";
  // Empty means that the application gets no ISO file id.
  std::string isoFileIdHex;
  bool iso = false;
  std::string newKeyHex, newKeyFile, newKeyType;
  std::string oldKeyHex, oldKeyFile;
  int newVersion = 0;
};

using Work = CardWork;

// Reports a failed command and gives the exit code in one expression. The reading commands call it
// on failure only, so a successful read adds its value to the document but no step.
int Refused(const CommonOptions& common, Json& document, const char* name, const char* what,
            const DesfireResult& result) {
  Step(common, document, name, what, result);
  return kExitRefused;
}

constexpr const char* kAidUsage = "AID takes 3 bytes in hex (010203)";

// What is wrong with the arguments of create-application or delete-application, found before
// a port is opened or a card activated; empty when nothing is.
std::string AidFault(const Ev1Args& args) {
  // Text that is not hex and hex of the wrong length get the same message: 010203 passes, while
  // 0102 parses but has only 2 bytes. The size is looked at only after the parse has succeeded.
  const auto aid = ParseHex(args.aidHex);
  return aid && aid->size() == 3 ? std::string() : kAidUsage;
}

// Returns the first fault found, in the order AID, settings, ISO file id. The number of keys and
// their type are missing here because validators on their options check them during parsing.
std::string CreateApplicationFault(const Ev1Args& args) {
  if (std::string fault = AidFault(args); !fault.empty()) return fault;
  const auto settings = ParseHex(args.settingsHex);
  if (!settings || settings->size() != 1) return "--settings takes one byte in hex (0F)";
  // The id is optional, so only a given one is checked.
  if (!args.isoFileIdHex.empty()) {
    const auto id = ParseHex(args.isoFileIdHex);
    if (!id || id->size() != 2) return "--iso-file-id takes two bytes in hex (E110)";
  }
  return {};
}

// Shows the UID that the card returns to a command, as opposed to the one seen at activation,
// which can be random. Per the command's help it takes an iso or aes authentication.
int Uid(DesfireCard& card, const CommonOptions& common, Json& document) {
  const DesfireResult uid = card.CardUid();
  if (!uid.Ok()) return Refused(common, document, "read_uid", "card UID", uid);
  document.Set("uid", ToHex(uid.data));
  if (!common.json) std::printf("uid %s\n", ToHex(uid.data).c_str());
  return kExitOk;
}

int FreeMemory(DesfireCard& card, const CommonOptions& common, Json& document) {
  const DesfireResult free = card.FreeMemory();
  if (!free.Ok()) return Refused(common, document, "read_free_memory", "free memory", free);
  const uint32_t bytes = Le(free.data.data(), 4);
  // Widened to 64 bits so that a large unsigned count does not turn negative in the document.
  document.Set("free_memory", static_cast<int64_t>(bytes));
  if (!common.json) std::printf("free memory %u bytes\n", bytes);
  return kExitOk;
}

// One loop serves both lists: plain file numbers take one byte each, ISO file ids two. The
// document gets the plain ones as numbers and the ISO ones as strings of hex digits, under
// different member names. An empty application gives an empty list, not an error.
int FileIds(DesfireCard& card, const CommonOptions& common, Json& document, bool iso) {
  const DesfireResult ids = iso ? card.IsoFileIds() : card.FileIds();
  if (!ids.Ok()) return Refused(common, document, "read_file_ids", "file ids", ids);
  Json list = Json::Array();
  std::string text;
  const size_t step = iso ? 2 : 1;
  // Stops before an incomplete entry: five bytes read as ISO ids give the entries at 0 and 2, and
  // the fifth byte is ignored.
  for (size_t at = 0; at + step <= ids.data.size(); at += step) {
    if (iso) {
      char id[8];
      // Padding to four digits keeps leading zeros, so 0x0001 is shown as 0001. The buffer has
      // room for that and the terminator.
      std::snprintf(id, sizeof id, "%04X", Le(&ids.data[at], 2));
      list.Add(std::string(id));
      // The separator is made a std::string first, since two plain character pointers cannot be
      // joined with +. It is empty for the first entry, so the text has no leading space.
      text += std::string(text.empty() ? "" : " ") + id;
    } else {
      list.Add(static_cast<unsigned>(ids.data[at]));
      text += (text.empty() ? "" : " ") + std::to_string(ids.data[at]);
    }
  }
  document.Set(iso ? "iso_file_ids" : "file_ids", list);
  if (!common.json) std::printf("%s %s\n", iso ? "iso file ids" : "file ids", text.c_str());
  return kExitOk;
}

int KeyVersion(DesfireCard& card, const CommonOptions& common, Json& document, int keyNo) {
  const DesfireResult version = card.KeyVersion(static_cast<uint8_t>(keyNo));
  // An empty reply is treated like a refusal even if its status is ok, because the first byte is
  // used below.
  if (!version.Ok() || version.data.empty()) {
    return Refused(common, document, "read_key_version", "key version", version);
  }
  document.Set("key_version", static_cast<unsigned>(version.data[0]));
  if (!common.json) std::printf("key %d version %u\n", keyNo, version.data[0]);
  return kExitOk;
}

// Turns the texts of the arguments into the card call's binary ones. The key count is 1 to 14 by
// its option's range check, so it fits a byte.
int CreateApplication(DesfireCard& card, const CommonOptions& common, Json& document,
                      const Ev1Args& args) {
  // CreateApplicationFault has checked every argument before the card was touched.
  const auto aid = ParseHex(args.aidHex);
  const auto settings = ParseHex(args.settingsHex);
  // Not expected to fail after the earlier check; it keeps the dereferences below valid if this is
  // ever called without it.
  if (!aid || !settings || settings->empty()) return kExitUsage;
  // This marker tells CreateApplication to leave the ISO id out; a given id replaces it.
  int32_t isoFileId = RDR_DESFIRE_NO_ISO_ID;
  if (!args.isoFileIdHex.empty()) {
    const auto id = ParseHex(args.isoFileIdHex);
    if (!id || id->size() != 2) return kExitUsage;
    // The id is written high byte first: E110 parses to E1 and 10, and 0xE1 shifted left by 8 and
    // joined with 0x10 gives 0xE110.
    isoFileId = (*id)[0] << 8 | (*id)[1];
  }
  const std::string what = "create application " + ToHex(*aid) + " (" + std::to_string(args.keys) +
                           " " + args.appKeyType + " keys)";
  const DesfireResult created =
      card.CreateApplication(*aid, (*settings)[0], static_cast<uint8_t>(args.keys),
                             KeyTypeNumber(args.appKeyType), isoFileId);
  return Step(common, document, "create_application", what, created) ? kExitOk : kExitRefused;
}

// Deletes right away without asking for confirmation, so the AID as typed is what decides.
int DeleteApplication(DesfireCard& card, const CommonOptions& common, Json& document,
                      const Ev1Args& args) {
  // AidFault has checked the AID before the card was touched.
  const auto aid = ParseHex(args.aidHex);
  if (!aid) return kExitUsage;
  return Step(common, document, "delete_application", "delete application " + ToHex(*aid),
              card.DeleteApplication(*aid))
             ? kExitOk
             : kExitRefused;
}

// Needs the session's context because the type of the authenticated key is the default for the new
// one. The keys are read here, inside the session, so a fault in them is found after the card was
// activated.
int ChangeKey(DesfireCard& card, const CardContext& context, const CommonOptions& common,
              Json& document, const Ev1Args& args) {
  // The new key is of its own type, else of the authenticated key's.
  const std::string type =
      args.newKeyType.empty() ? KeyTypeName(context.keys.type) : args.newKeyType;
  // OptionalKey reports two things apart: bad means that a key was given but is unusable, while an
  // empty optional with bad still false means that none was given.
  bool bad = false;
  const auto newKey = OptionalKey(args.newKeyHex, args.newKeyFile, type, "new key", bad);
  // Must come before the test for a missing key, or an unusable key would be reported as one not
  // given.
  if (bad) return kExitUsage;
  if (!newKey) return Fail(kExitUsage, "usage", "change-key needs --new-key or --new-key-file");
  // The old key is read with the same type as the new one. It may be absent, and is then passed on
  // empty: that is the case where the key being changed is the one authenticated with. bad is
  // still false here, so it needs no reset.
  const auto oldKey = OptionalKey(args.oldKeyHex, args.oldKeyFile, type, "old key", bad);
  if (bad) return kExitUsage;
  const std::string what = "change key " + std::to_string(args.keyNo) + " to " + type +
                           " version " + std::to_string(args.newVersion);
  const DesfireResult changed =
      card.ChangeKey(static_cast<uint8_t>(args.keyNo), KeyTypeNumber(type), *newKey,
                     static_cast<uint8_t>(args.newVersion), oldKey);
  return Step(common, document, "change_key", what, changed) ? kExitOk : kExitRefused;
}

// Adds a pair of options for one key: the name new-key gives --new-key and --new-key-file, and
// CLI11 rejects a call that uses both. The strings are bound by reference, so they must live as
// long as the parser uses them; here they belong to the shared Ev1Args.
void KeyOptions(CLI::App* sub, std::string& hex, std::string& file, const char* name,
                const char* what) {
  const std::string option = std::string("--") + name;
  auto* inLine = sub->add_option(option, hex, std::string(what) + " in hex");
  auto* inFile = sub->add_option(
      option + "-file", file,
      std::string("Read ") + what + " from this file instead (\"-\": standard input)");
  inLine->excludes(inFile);
}

}  // namespace

// Each command is registered with the member names of its results, a function that makes its work
// and, for two of them, a check that returns a fault text. The member names repeat the document
// keys and step names used by the functions above, so a rename has to be made in both places.
void AddDesfireEv1(CLI::App& desfire, const std::shared_ptr<DesfireArgs>& card,
                   const CommonOptions& common, std::function<int()>& action) {
  // The lambdas hold this pointer by value, which keeps the arguments alive after this function
  // has returned.
  auto args = std::make_shared<Ev1Args>();
  using Members = std::vector<const char*>;

  AddEv1Command(desfire, "uid", "The card's real UID (GetCardUID, after an iso or aes --auth)",
                card, common, action, Members{"uid"}, [&common] {
                  return Work([&common](DesfireCard& c, const CardContext&, Json& doc) {
                    return Uid(c, common, doc);
                  });
                });
  AddEv1Command(desfire, "free-memory", "The card's free memory in bytes", card, common, action,
                Members{"free_memory"}, [&common] {
                  return Work([&common](DesfireCard& c, const CardContext&, Json& doc) {
                    return FreeMemory(c, common, doc);
                  });
                });
  CLI::App* ids =
      AddEv1Command(desfire, "file-ids", "The file numbers of the application (--aid)", card,
                    common, action, Members{"file_ids", "iso_file_ids"}, [&common, args] {
                      return Work([&common, args](DesfireCard& c, const CardContext&, Json& doc) {
                        return FileIds(c, common, doc, args->iso);
                      });
                    });
  // Can be added after the work was registered, because the lambda reads the flag only when the
  // work runs, and by then parsing is over.
  ids->add_flag("--iso", args->iso, "The ISO file ids instead (GetISOFileIDs)");
  CLI::App* version =
      AddEv1Command(desfire, "key-version", "A key's version", card, common, action,
                    Members{"key_version"}, [&common, args] {
                      return Work([&common, args](DesfireCard& c, const CardContext&, Json& doc) {
                        return KeyVersion(c, common, doc, args->keyNo);
                      });
                    });
  // Keys are numbered from 0, so an application with the maximum of 14 keys ends at number 13.
  version->add_option("KEYNO", args->keyNo, "Key number")->required()->check(CLI::Range(0, 13));

  CLI::App* create = AddEv1Command(
      desfire, "create-application",
      "Create an application (at the card level: --key is the card master key)", card, common,
      action, Members{"create_application"},
      [&common, args] {
        return Work([&common, args](DesfireCard& c, const CardContext&, Json& doc) {
          return CreateApplication(c, common, doc, *args);
        });
      },
      [args] { return CreateApplicationFault(*args); });
  // A field apart from the --aid of the session: this AID names the application to be made, while
  // --aid would choose where the command runs.
  create->add_option("AID", args->aidHex, "The new application (3 bytes in hex)")->required();
  create->add_option("--settings", args->settingsHex, "Its key settings byte in hex (default 0F)");
  create->add_option("--keys", args->keys, "Its number of keys (default 1)")
      ->check(CLI::Range(1, 14));
  create
      ->add_option("--app-key-type", args->appKeyType,
                   "The type of its keys: aes, 3k3des, 2k3des or des (default des)")
      ->check(CLI::IsMember(kKeyTypeNames));
  create->add_option("--iso-file-id", args->isoFileIdHex, "Its ISO file id (2 bytes in hex)");

  CLI::App* remove = AddEv1Command(
      desfire, "delete-application", "Delete an application", card, common, action,
      Members{"delete_application"},
      [&common, args] {
        return Work([&common, args](DesfireCard& c, const CardContext&, Json& doc) {
          return DeleteApplication(c, common, doc, *args);
        });
      },
      [args] { return AidFault(*args); });
  remove->add_option("AID", args->aidHex, "The application (3 bytes in hex)")->required();

  CLI::App* change = AddEv1Command(
      desfire, "change-key",
      "Change a key of the application (--aid; none: the card master key), its type and version",
      card, common, action, Members{"change_key"}, [&common, args] {
        return Work([&common, args](DesfireCard& c, const CardContext& context, Json& doc) {
          return ChangeKey(c, context, common, doc, *args);
        });
      });
  // Bound to the same field as the KEYNO of key-version; only the subcommand that was called
  // writes to it.
  change->add_option("KEYNO", args->keyNo, "Key number")->required()->check(CLI::Range(0, 13));
  KeyOptions(change, args->newKeyHex, args->newKeyFile, "new-key", "The new key");
  change
      ->add_option("--new-key-type", args->newKeyType,
                   "The new key's type (default: the --key-type authenticated with)")
      ->check(CLI::IsMember(kKeyTypeNames));
  change->add_option("--new-version", args->newVersion, "The new key's version (default 0)")
      ->check(CLI::Range(0, 255));
  KeyOptions(change, args->oldKeyHex, args->oldKeyFile, "old-key",
             "The key's present value, when it is not the key authenticated with");
}

}  // namespace rdrtool
