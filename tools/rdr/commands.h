// The subcommands. Each adds itself to the app with its options; when the command line
// names it, it leaves its action in `action` for main to run after parsing.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

#include "options.h"

namespace rdrtool {

using Action = std::function<int()>;

void AddPorts(CLI::App& app, const CommonOptions& common, Action& action);
void AddProbe(CLI::App& app, const CommonOptions& common, Action& action);
void AddSend(CLI::App& app, const CommonOptions& common, Action& action);
void AddKeywords(CLI::App& app, const CommonOptions& common, Action& action);
void AddWatch(CLI::App& app, const CommonOptions& common, Action& action);
void AddConfig(CLI::App& app, const CommonOptions& common, Action& action);
void AddFirmware(CLI::App& app, const CommonOptions& common, Action& action);
void AddDesfire(CLI::App& app, const CommonOptions& common, Action& action);
void AddDemo(CLI::App& app, const CommonOptions& common, Action& action);
void AddCard(CLI::App& app, const CommonOptions& common, Action& action);
void AddScan(CLI::App& app, const CommonOptions& common, Action& action);

// A subcommand whose unknown options fall through to the top level's common ones.
CLI::App* AddSubcommand(CLI::App& app, const char* name, const char* description);

}  // namespace rdrtool
