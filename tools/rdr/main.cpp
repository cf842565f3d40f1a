// rdr: the reader access library from the command line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "options.h"
#include "rdr/rdr.h"
#include "report.h"

namespace rdrtool {

// Fallthrough hands options the subcommand does not know to the parent app, which is what lets
// "--baud" or "--json" follow the subcommand's name.
CLI::App* AddSubcommand(CLI::App& app, const char* name, const char* description) {
  CLI::App* sub = app.add_subcommand(name, description);
  sub->fallthrough();
  return sub;
}

namespace {

// The parser keeps references to `common` and `protocol` and fills them during parse, so both must
// outlive it.
void AddCommonOptions(CLI::App& app, CommonOptions& common, std::string& protocol) {
  app.add_option("--baud", common.baud, "Open at this rate instead of probing the rates")
      ->check(CLI::IsMember({9600, 19200, 38400, 57600, 115200, 230400, 460800, 968571}));
  app.add_option("--protocol", protocol, "Open with this protocol instead of probing both")
      ->check(CLI::IsMember({"ascii", "binary"}));
  app.add_option("--timeout", common.timeoutMs, "Response time-out in milliseconds")
      ->check(CLI::Range(1, 60000));
  app.add_flag("--json", common.json, "Print one JSON document on stdout instead of text");
  app.add_flag("--no-cache", common.noCache,
               "Neither try nor remember the settings last found for the port");
}

// The first word that is neither an option nor an option's value: the subcommand's name.
const char* FirstWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // These three take a value, so in "--baud 9600 send" the 9600 is stepped over. "--baud=9600"
    // is one argument and is skipped for its dash. A new shared option with a value belongs in
    // this list too.
    if (arg == "--baud" || arg == "--protocol" || arg == "--timeout") {
      ++i;
    } else if (arg.empty() || arg[0] != '-') {
      return argv[i];
    }
  }
  return nullptr;
}

// Looks at the raw arguments because a usage error can end the run before parsing has filled
// common.json.
bool AsksForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--json") return true;
  }
  return false;
}

}  // namespace

}  // namespace rdrtool

int main(int argc, char** argv) {
  using namespace rdrtool;
  char version[8] = {};
  CLI::App app("rdr: drives contactless card readers on a serial port.", "rdr");
  app.set_version_flag("--version", std::string("rdr ") + RDR_GetDLLVersionStr(version));
  app.footer(std::string("The options above may also follow the subcommand.\n\n") + kExitCodesHelp);
  app.require_subcommand(1);
  CommonOptions common;
  std::string protocol;
  AddCommonOptions(app, common, protocol);
  Action action;
  AddPorts(app, common, action);
  AddProbe(app, common, action);
  AddSend(app, common, action);
  AddKeywords(app, common, action);
  AddWatch(app, common, action);
  AddConfig(app, common, action);
  AddFirmware(app, common, action);
  AddDesfire(app, common, action);
  AddDemo(app, common, action);
  AddCard(app, common, action);
  AddScan(app, common, action);
  const bool json = AsksForJson(argc, argv);
  const char* word = FirstWord(argc, argv);
  std::string names;
  // With no word at all there is nothing to reject here; parse then deals with --help, --version
  // or a missing subcommand.
  bool known = word == nullptr;
  // The filter that accepts everything lists all registered subcommands; without one, CLI11
  // returns only those already parsed.
  for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    names += (names.empty() ? "" : ", ") + sub->get_name();
    known = known || sub->get_name() == word;
  }
  if (!known) {
    Fail(kExitUsage, "usage",
         std::string("unknown subcommand \"") + word + "\" (one of " + names + "; see rdr --help)");
    return Finish(kExitUsage, json);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // Help and version requests arrive as Success, which derives from ParseError and so has to be
    // caught first.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Under --json the parser's text goes to stderr, leaving stdout to the document. Record is
    // used because exit has already shown the message.
    app.exit(e, json ? std::cerr : std::cout, std::cerr);
    Record(kExitUsage, "usage", e.what());
    return Finish(kExitUsage, json);
  }
  // Left unset when the option is absent, so a protocol in the port name or probing can still
  // decide.
  if (!protocol.empty()) common.protocol = protocol == "binary" ? 1 : 0;
  return Finish(action ? action() : kExitUsage, common.json);
}
