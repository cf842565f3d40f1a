// rdr keywords PORT: which command keywords the reader's model has.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "keyword_list.h"
#include "report.h"
#include "session.h"

namespace rdrtool {

namespace {

// Asks the library about each entry of kKeywords for the connected reader's model and reports
// which it has, as text lines or as a list in the shared document. AddKeywords stores the action
// that runs it, sharing the parsed values with that action through shared pointers. The document
// gets its keys before the session is opened, so they are there even when no reader is found.
int RunKeywords(const std::string& port, bool all, const CommonOptions& common) {
  Doc().Set("model", Json());
  Doc().Set("available", Json());
  Doc().Set("keywords", Json::Array());
  auto session = OpenSession(port, common);
  if (!session) return NoReader();
  Json list = Json::Array();
  int available = 0;
  if (!common.json) std::printf("%s\n", session->Model().c_str());
  for (size_t i = 0; i < kKeywords.size(); ++i) {
    const bool has = RDR_IsCommandAvailable(session->Reader(), kKeywords[i]) != 0;
    available += has ? 1 : 0;
    // JSON gets every keyword with its flag, whatever --all says; the text form leaves out lacking
    // ones unless --all is given.
    if (common.json) {
      Json entry = Json::Object();
      // Codes count from 1, so the entry at index 0 has code 1. They follow the order of
      // kKeywords, and reordering that table would renumber them.
      entry.Set("code", static_cast<unsigned>(i + 1));
      entry.Set("keyword", kKeywords[i]);
      entry.Set("available", has);
      list.Add(entry);
    } else if (has || all) {
      std::printf("  %2zu  %-18s%s\n", i + 1, kKeywords[i], has ? "" : "  (lacking)");
    }
  }
  Doc().Set("model", session->Model());
  Doc().Set("available", available);
  Doc().Set("keywords", list);
  if (!common.json) {
    std::printf("%d of %zu keywords available\n", available, kKeywords.size());
  }
  return kExitOk;
}

}  // namespace

void AddKeywords(CLI::App& app, const CommonOptions& common, Action& action) {
  CLI::App* sub =
      AddSubcommand(app, "keywords", "List the command keywords the reader's model has");
  auto port = std::make_shared<std::string>();
  auto all = std::make_shared<bool>(false);
  sub->add_option("PORT", *port, "Serial port (default $RDR_PORT)");
  sub->add_flag("--all", *all, "Also list the keywords the model lacks");
  sub->callback(
      [&, port, all] { action = [&, port, all] { return RunKeywords(*port, *all, common); }; });
}

}  // namespace rdrtool
