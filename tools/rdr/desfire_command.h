// Shared by the desfire subcommands: each runs in a fresh card session (activation, then the
// application and key the options name), since the card session lives only in this process.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desfire_card.h"
#include "json.h"
#include "options.h"

namespace rdrtool {

struct DesfireArgs {
  std::string port;
  std::string aidHex;
  int keyNo = 0;
  std::string keyHex;
  std::string keyFile;
  std::string keyType;  // --key-type; empty: from the key's length
  std::string auth;     // --auth; empty: from the key type
  bool apdu = false;    // --apdu: wrapped ISO 7816-4 transport
  bool ev1 = false;     // the subcommand runs an EV1 command: a session of its own
  // Any of the options that only a session of rdr_desfire.h serves; without them the
  // operations run through RDR_DESFire as they always have.
  bool UsesSession() const { return ev1 || apdu || !keyType.empty() || !auth.empty(); }
};

// The application and key the options name, checked.
struct CardContext {
  std::optional<Bytes> aid;
  std::optional<Bytes> key;
  uint8_t keyNo = 0;
  KeyChoice keys;  // a session's key type and authentication
};

// What a subcommand does once the card is ready; it adds its results to `document` and prints
// its text unless --json. Returns the exit code.
using CardWork = std::function<int(DesfireCard& card, const CardContext& context, Json& document)>;

// With `prepare`, the application is selected and the key authenticated before `work`.
// `members` are the document's members that `work` fills, with their values until then
// (null, an empty list), so that a run that fails early has them too.
int WithCard(const DesfireArgs& args, const CommonOptions& common, const CardWork& work,
             bool prepare = true, const std::vector<std::pair<const char*, Json>>& members = {});

// Prints one step ("select 010203: ok") unless --json, records it in `document` under `name`,
// and tells whether it succeeded; a failed step is the run's failure (Fail) unless one came
// before.
bool Step(const CommonOptions& common, Json& document, const std::string& name,
          const std::string& what, const DesfireResult& result);

// Records a failed step as the run's failure and returns its exit code.
int StepFailed(const std::string& what, const DesfireResult& result);

// A key option pair (hex on the command line, or a file) for a key of type `type` (a name of
// kKeyTypeNames). Nothing when neither is given; the run's failure when it is no such key.
std::optional<Bytes> OptionalKey(const std::string& hex, const std::string& file,
                                 const std::string& type, const char* what, bool& bad);

// Activation, selection and the file's settings made current: the file operations' start.
std::optional<FileSettings> OpenFile(DesfireCard& card, const CommonOptions& common, Json& document,
                                     uint8_t number);

// Why a command must not run as it was given (empty: it may). Asked before any card session,
// so a refused command leaves the card as it is.
using Precheck = std::function<std::string()>;

// A subcommand that runs the work `make` gives in a DESFire session of its own once the card
// is ready; `members` are the document's members it fills, null until then. A `precheck`
// that names a reason makes the run a usage error instead.
CLI::App* AddEv1Command(CLI::App& parent, const char* name, const char* description,
                        const std::shared_ptr<DesfireArgs>& card, const CommonOptions& common,
                        std::function<int()>& action, std::vector<const char*> members,
                        const std::function<CardWork()>& make, Precheck precheck = {});

// The subcommands of the EV1 commands (cmd_desfire_ev1.cpp), under `desfire`.
void AddDesfireEv1(CLI::App& desfire, const std::shared_ptr<DesfireArgs>& args,
                   const CommonOptions& common, std::function<int()>& action);
// format, change-key-settings and set-configuration (cmd_desfire_settings.cpp), which may
// change a card for good.
void AddDesfireSettings(CLI::App& desfire, const std::shared_ptr<DesfireArgs>& args,
                        const CommonOptions& common, std::function<int()>& action);

int DesfireInfo(DesfireCard& card, const CardContext& context, const CommonOptions& common,
                Json& document);

}  // namespace rdrtool
