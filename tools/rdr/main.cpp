// rdr: the reader access library from the command line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "options.h"
#include "port_environment.h"
#include "rdr/rdr.h"

namespace rdrtool {

CLI::App* AddSubcommand(CLI::App& app, const char* name, const char* description) {
  CLI::App* sub = app.add_subcommand(name, description);
  sub->fallthrough();
  return sub;
}

namespace {

void AddCommonOptions(CLI::App& app, CommonOptions& common, std::string& protocol) {
  app.add_option("--baud", common.baud, "Open at this rate instead of probing the rates")
      ->check(CLI::IsMember({9600, 19200, 38400, 57600, 115200, 230400, 460800, 968571}));
  app.add_option("--protocol", protocol, "Open with this protocol instead of probing both")
      ->check(CLI::IsMember({"ascii", "binary"}));
  app.add_option("--timeout", common.timeoutMs, "Response time-out in milliseconds")
      ->check(CLI::Range(1, 60000));
  app.add_flag("--json", common.json, "Print one JSON document on stdout instead of text");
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
  PortFromEnvironment(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  if (!protocol.empty()) common.protocol = protocol == "binary" ? 1 : 0;
  return action ? action() : kExitUsage;
}
