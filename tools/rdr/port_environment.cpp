#include "port_environment.h"

namespace rdrtool {

void PortFromEnvironment(CLI::App& app) {
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    // With a second positional or a subcommand after PORT, the first word would be taken
    // for the port when PORT is left out.
    const auto positionals =
        sub->get_options([](const CLI::Option* option) { return option->get_positional(); });
    CLI::Option* port = sub->get_option_no_throw("PORT");
    const bool alone = positionals.size() == 1 && sub->get_subcommands({}).empty();
    if (port != nullptr && alone) port->envname(kPortVariable);
    PortFromEnvironment(*sub);
  }
}

}  // namespace rdrtool
