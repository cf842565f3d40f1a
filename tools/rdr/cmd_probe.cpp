// rdr probe PORT: finds the reader's rate and protocol, showing every try, then describes it.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "session.h"

namespace rdrtool {

namespace {

int RunProbe(const std::string& port, const CommonOptions& common) {
  Json tries = Json::Array();
  std::FILE* out = HumanOut(common);
  std::fprintf(out, "probing %s\n", port.c_str());
  auto session = OpenSession(port, common, [&](const ProbeTry& attempt) {
    if (common.json) {
      Json entry = Json::Object();
      entry.Set("baud", static_cast<int64_t>(attempt.baud));
      entry.Set("protocol", ProtocolName(attempt.protocol));
      entry.Set("answered", attempt.answered);
      entry.Set("ms", attempt.elapsedMs);
      tries.Add(entry);
    } else {
      std::fprintf(out, "  %6d baud %-6s %s (%.0f ms)\n", attempt.baud,
                   ProtocolName(attempt.protocol), attempt.answered ? "answered" : "no answer",
                   attempt.elapsedMs);
      std::fflush(out);
    }
  });
  if (!session) {
    if (common.json) {
      Json document = Json::Object();
      document.Set("port", port);
      document.Set("found", false);
      document.Set("tries", tries);
      std::printf("%s\n", document.Dump().c_str());
    }
    return NoReader(port);
  }
  const uint8_t binProtocol = RDR_GetBinProtocol(session->Reader());
  const uint8_t lastFlag = RDR_GetBinFlag(session->Reader());
  Json info = session->Describe(lastFlag);
  if (common.json) {
    Json document = Json::Object();
    document.Set("port", port);
    document.Set("found", true);
    document.Set("tries", tries);
    document.Set("reader", info);
    std::printf("%s\n", document.Dump().c_str());
    return kExitOk;
  }
  char id[32] = {};
  const ReaderConfig config = RDR_GetReaderConfig(session->Reader());
  std::printf("reader on %s\n", port.c_str());
  std::printf("  model           %s\n", session->Model().c_str());
  if (!session->Version().empty()) {
    std::printf("  version         %s\n", session->Version().c_str());
  }
  std::printf("  link            %d baud, %s protocol\n", config.baudRate,
              ProtocolName(config.protocol));
  std::printf("  station         %u\n", RDR_GetStationID(session->Reader()));
  std::printf("  identification  %s\n", RDR_GetDeviceID(session->Reader(), id));
  if (config.protocol == RDR_PROTOCOL_BINARY) {
    std::printf("  binary frames   %s\n",
                binProtocol == 2 ? "with a flag byte" : "without a flag byte");
    if (lastFlag != 0xFF) std::printf("  last flag byte  %02X\n", lastFlag);
  }
  return kExitOk;
}

}  // namespace

void AddProbe(CLI::App& app, const CommonOptions& common, Action& action) {
  CLI::App* sub =
      AddSubcommand(app, "probe", "Find the reader's rate and protocol and describe it");
  auto port = std::make_shared<std::string>();
  sub->add_option("PORT", *port, "Serial port (ttyUSB0, /dev/pts/3, ...)")->required();
  sub->callback([&, port] { action = [&, port] { return RunProbe(*port, common); }; });
}

}  // namespace rdrtool
