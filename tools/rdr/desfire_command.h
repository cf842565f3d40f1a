// Shared by the desfire subcommands: each runs in a fresh card session (activation, then the
// application and key the options name), since the card session lives only in this process.
#pragma once

#include <functional>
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
};

// The application and key the options name, checked.
struct CardContext {
  std::optional<Bytes> aid;
  std::optional<Bytes> key;
  uint8_t keyNo = 0;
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

// Activation, selection and the file's settings made current: the file operations' start.
std::optional<FileSettings> OpenFile(DesfireCard& card, const CommonOptions& common, Json& document,
                                     uint8_t number);

int DesfireInfo(DesfireCard& card, const CardContext& context, const CommonOptions& common,
                Json& document);

}  // namespace rdrtool
