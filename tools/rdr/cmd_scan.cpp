// rdr scan [PORT...]: probes every serial port (or those given) and shows which answer, with
// model, rate and protocol, as it goes. A port that cannot be opened says why.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_codes.h"
#include "port_access.h"
#include "rdr/rdr_ports.h"
#include "report.h"
#include "session.h"

namespace rdrtool {

namespace {

// Probes ports one after another and reports which have a reader. RunScan takes the ports given on
// the command line, or those from ListedPorts when there are none, and calls ScanOne for each.
// ScanOne returns the port's JSON entry and tells through its found parameter whether a reader
// answered. A port that fails does not stop the scan; the exit code depends only on whether at
// least one reader was found.
std::vector<std::string> ListedPorts() {
  const int32_t count = RDR_ListSerialPortsEx(nullptr, nullptr, 0);
  std::vector<RDR_PortInfo> ports(count > 0 ? static_cast<size_t>(count) : 0);
  const int32_t filled = ports.empty() ? 0 : RDR_ListSerialPortsEx(nullptr, ports.data(), count);
  std::vector<std::string> names;
  // Both bounds matter: filled may be negative or smaller than count, and it may exceed count if
  // ports appeared between the calls, while the vector holds only count entries.
  for (int32_t i = 0; i < filled && i < count; ++i) names.emplace_back(ports[i].device);
  return names;
}

// The path the library opens for a name: a bare name lies under /dev.
std::string DevicePath(const std::string& port) {
  // "ttyUSB0" becomes "/dev/ttyUSB0", while "/dev/pts/3" and "COM3" stay as they are.
  return !port.empty() && (port[0] == '/' || port.rfind("COM", 0) == 0) ? port : "/dev/" + port;
}

Json ScanOne(const std::string& port, const CommonOptions& common, std::FILE* out, bool& found) {
  // Cleared first, so that the early returns below leave it false.
  found = false;
  Json entry = Json::Object();
  entry.Set("port", port);
  std::fprintf(out, "%s ", port.c_str());
  // No newline has been written yet, so without the flush the port name could stay buffered during
  // the slow probe.
  std::fflush(out);
  const std::string access = PortAccess(DevicePath(port));
  entry.Set("access", access);
  // A port that cannot be opened is not probed. Its entry carries the reason in access and has no
  // tries key.
  if (access != "ok") {
    entry.Set("found", false);
    std::fprintf(out, "cannot be opened: %s\n", access.c_str());
    return entry;
  }
  int tries = 0;
  // Only the number of tries matters here, so the details are ignored and each try prints one dot
  // as a sign of progress.
  auto session = OpenSession(port, common, [&](const ProbeTry&) {
    ++tries;
    std::fputc('.', out);
    std::fflush(out);
  });
  entry.Set("tries", tries);
  found = session != nullptr;
  entry.Set("found", found);
  if (!session) {
    std::fprintf(out, " no reader\n");
    return entry;
  }
  const ReaderConfig config = RDR_GetReaderConfig(session->Reader());
  entry.Set("model", session->Model());
  entry.Set("baud", static_cast<int64_t>(config.baudRate));
  entry.Set("protocol", ProtocolName(config.protocol));
  std::fprintf(out, " %s at %d baud, %s protocol\n", session->Model().c_str(), config.baudRate,
               ProtocolName(config.protocol));
  return entry;
}

int RunScan(const std::vector<std::string>& given, const CommonOptions& common) {
  const std::vector<std::string> ports = given.empty() ? ListedPorts() : given;
  std::FILE* out = HumanOut(common);
  Json list = Json::Array();
  int found = 0;
  if (ports.empty()) std::fprintf(out, "no serial ports\n");
  for (const std::string& port : ports) {
    bool answered = false;
    list.Add(ScanOne(port, common, out, answered));
    if (answered) ++found;
  }
  Doc().Set("ports", list);
  Doc().Set("readers", found);
  // Records the error without returning, so that the count line below is still printed.
  if (found == 0) Record(kExitNoReader, "no_reader", "no reader answered on any port");
  if (!common.json) std::fprintf(out, "%d reader%s found\n", found, found == 1 ? "" : "s");
  return found > 0 ? kExitOk : kExitNoReader;
}

}  // namespace

void AddScan(CLI::App& app, const CommonOptions& common, Action& action) {
  CLI::App* sub =
      AddSubcommand(app, "scan", "Probe every serial port (or those given) for a reader");
  auto ports = std::make_shared<std::vector<std::string>>();
  sub->add_option("PORT", *ports, "Ports to probe (default: every port rdr ports lists)");
  sub->footer("Exit 0 when a reader answered on some port, 1 when none did.");
  sub->callback([&, ports] { action = [&, ports] { return RunScan(*ports, common); }; });
}

}  // namespace rdrtool
