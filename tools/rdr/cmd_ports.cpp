// rdr ports: the machine's serial ports.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_codes.h"
#include "json.h"
#include "rdr/rdr.h"
#include "report.h"

namespace rdrtool {

namespace {

int RunPorts(const CommonOptions& common) {
  std::vector<char> list(4096);
  uint8_t result = RDR_DetectSerialPort(list.data(), static_cast<int32_t>(list.size()));
  if (result == 2) {
    list.assign(65536, 0);
    result = RDR_DetectSerialPort(list.data(), static_cast<int32_t>(list.size()));
  }
  std::vector<std::string> ports;
  for (size_t at = 0; at < list.size() && list[at] != 0;) {
    ports.emplace_back(&list[at]);
    at += ports.back().size() + 1;
  }
  Json names = Json::Array();
  for (const auto& port : ports) names.Add(port);
  Doc().Set("ports", names);
  Doc().Set("complete", result == 0);
  if (common.json) return kExitOk;
  if (result == 1) {
    std::printf("the port list is not available on this machine\n");
  } else {
    for (const auto& port : ports) std::printf("%s\n", port.c_str());
    if (ports.empty()) std::printf("no serial ports\n");
  }
  return kExitOk;
}

}  // namespace

void AddPorts(CLI::App& app, const CommonOptions& common, Action& action) {
  CLI::App* sub = AddSubcommand(app, "ports", "List the serial ports");
  sub->callback([&] { action = [&] { return RunPorts(common); }; });
}

}  // namespace rdrtool
