/*
 * Runs a desfire subcommand from its checked options to its exit code. Options and keys are
 * examined before the reader is opened; then the card is activated, the session opened if one is
 * needed, and application and key prepared before the subcommand's own work is called. Each stage
 * writes into the shared JSON document, whose members are set to placeholders first so that an
 * early end still leaves them there. The EV1 commands reach this path through an action stored
 * during parsing and run afterwards.
 */
#include "desfire_command.h"

#include <cstdio>
#include <memory>

#include "commands.h"
#include "desfire_keys.h"
#include "exit_codes.h"
#include "key_input.h"
#include "report.h"
#include "session.h"

namespace rdrtool {

int StepFailed(const std::string& what, const DesfireResult& result) {
  // An argument the session finds out of range is the caller's.
  const bool usage =
      result.kind == DesfireResult::Kind::kSession && result.session == RDR_DESFIRE_BAD_ARGUMENT;
  return Fail(usage ? kExitUsage : kExitRefused, result.Code(), what + ": " + result.Text());
}

// The result goes into the document before it is tested, so a failed step appears there too.
// Callers pass the card operation as an argument, which means it has already run when this is
// entered.
bool Step(const CommonOptions& common, Json& document, const std::string& name,
          const std::string& what, const DesfireResult& result) {
  document.Set(name, result.ToJson());
  if (!common.json) std::printf("%-24s %s\n", what.c_str(), result.Text().c_str());
  if (!result.Ok()) StepFailed(what, result);
  return result.Ok();
}

// Nothing is returned both for a key that was not given and for one that was refused; `bad` is
// true only for the second, so callers must check it before going on without a key.
std::optional<Bytes> OptionalKey(const std::string& hex, const std::string& file,
                                 const std::string& type, const char* what, bool& bad) {
  bad = false;
  if (hex.empty() && file.empty()) return std::nullopt;
  auto key = ReadKey(hex, file, KeySizes(type, ""), what);
  bad = !key;
  return key;
}

// When this returns nothing, the failing step has already been recorded, so the caller only has to
// stop.
std::optional<FileSettings> OpenFile(DesfireCard& card, const CommonOptions& common, Json& document,
                                     uint8_t number) {
  DesfireResult result;
  auto file = card.ReadFileSettings(number, result);
  if (!file) {
    Step(common, document, "file_settings", "file settings " + std::to_string(number), result);
    return std::nullopt;
  }
  document.Set("file", file->ToJson());
  if (!common.json) std::printf("%s\n", file->Text().c_str());
  // A session reads the file's mode itself: RDR_DESFire alone is told it.
  if (!card.OnSession() &&
      !Step(common, document, "current_file", "current file", card.UseFile(*file))) {
    return std::nullopt;
  }
  return file;
}

// `card` is captured by value and so stays alive with the action, while `common` and `action` are
// captured by reference and must outlive the parsed app.
CLI::App* AddEv1Command(CLI::App& parent, const char* name, const char* description,
                        const std::shared_ptr<DesfireArgs>& card, const CommonOptions& common,
                        std::function<int()>& action, std::vector<const char*> members,
                        const std::function<CardWork()>& make, Precheck precheck) {
  CLI::App* sub = AddSubcommand(parent, name, description);
  sub->callback([&common, &action, card, members, make, precheck] {
    // Set only when this subcommand is the one named, because it makes UsesSession true for
    // whoever shares these arguments.
    card->ev1 = true;
    // make() runs here, during the callback, and its work is stored in the action; the precheck is
    // only asked when the action runs.
    action = [&common, card, members, work = make(), precheck] {
      std::vector<std::pair<const char*, Json>> initial;
      for (const char* member : members) initial.emplace_back(member, Json());
      const std::string refusal = precheck ? precheck() : std::string();
      if (!refusal.empty()) {
        // WithCard is not reached on this path, so the members it would have set are written here.
        for (const auto& [member, value] : initial) Doc().Set(member, value);
        return Fail(kExitUsage, "usage", refusal);
      }
      return WithCard(*card, common, work, true, initial);
    };
  });
  return sub;
}

int WithCard(const DesfireArgs& args, const CommonOptions& common, const CardWork& work,
             bool prepare, const std::vector<std::pair<const char*, Json>>& members) {
  CardContext context;
  context.keyNo = static_cast<uint8_t>(args.keyNo);
  std::optional<Bytes>& aid = context.aid;
  if (!args.aidHex.empty()) {
    aid = ParseHex(args.aidHex);
    if (!aid || aid->size() != 3) {
      std::fprintf(stderr, "rdr: --aid takes 3 bytes in hex (010203)\n");
      return kExitUsage;
    }
  }
  std::optional<Bytes>& key = context.key;
  if (!args.keyHex.empty() || !args.keyFile.empty()) {
    key = ReadKey(args.keyHex, args.keyFile, KeySizes(args.keyType, args.auth), "card key");
    if (!key) return kExitUsage;
  }
  const bool onSession = args.UsesSession();
  if (onSession) {
    std::string error;
    // Without a key, 16 stands in for its length so that a type can still be chosen. The document
    // then gives key type and authentication as null, since no key is used.
    const auto keys = ChooseKeys(args.keyType, args.auth, key ? key->size() : 16, error);
    if (!keys) return Fail(kExitUsage, "usage", error);
    context.keys = *keys;
  }
  Json& document = Doc();
  document.Set("model", Json());
  document.Set("card", Json());
  if (onSession) {
    Json engine = Json::Object();
    engine.Set("transport", args.apdu ? "apdu" : "native");
    engine.Set("key_type", key ? Json(KeyTypeName(context.keys.type)) : Json());
    engine.Set("auth", key ? Json(AuthName(context.keys.auth)) : Json());
    document.Set("session", engine);
  }
  for (const auto& [name, value] : members) document.Set(name, value);
  auto session = OpenSession(args.port, common);
  if (!session) return NoReader();
  // The card holds a reference to the session. Being declared after it, the card is destroyed
  // first.
  DesfireCard card(*session);
  document.Set("model", session->Model());
  std::string error;
  auto activated = card.Activate(error);
  int code = kExitOk;
  if (!activated) {
    code = Fail(kExitRefused, "no_card", error);
  } else {
    document.Set("card", activated->ToJson());
    if (!common.json) std::printf("card %s\n", ToHex(activated->uid).c_str());
    // Without a session there is nothing to open, and the operations stay on RDR_DESFire.
    const DesfireResult opened =
        onSession ? card.OpenSession(args.apdu, context.keys) : DesfireResult::FromSession(0);
    // The chain stops at the first step that fails. Selection has to precede authentication: the
    // key number belongs to the selected application, and selecting one drops an authentication
    // made earlier.
    if (!opened.Ok()) {
      Step(common, document, "open_session", "open session", opened);
      code = kExitRefused;
    } else if (!prepare) {
      // Here `work` gets the application and key in `context` but neither has been used on the
      // card, so it must select and authenticate itself if it needs to.
      code = work(card, context, document);
    } else if (aid &&
               !Step(common, document, "select", "select " + ToHex(*aid), card.Select(*aid))) {
      code = kExitRefused;
    } else if (key && !Step(common, document, "authenticate",
                            "authenticate key " + std::to_string(args.keyNo),
                            card.Authenticate(context.keyNo, *key))) {
      code = kExitRefused;
    } else {
      code = work(card, context, document);
    }
  }
  return code;
}

}  // namespace rdrtool
