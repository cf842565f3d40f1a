// RDR_PORT: the port of every subcommand that is not given one on the command line.
#pragma once

#include <CLI/CLI.hpp>

namespace rdrtool {

inline constexpr char kPortVariable[] = "RDR_PORT";

// Lets the PORT argument come from RDR_PORT in the subcommands where PORT is the only
// argument (probe, keywords, watch, config, card).
void PortFromEnvironment(CLI::App& app);

}  // namespace rdrtool
