// rdr probe PORT: finds the reader's rate and protocol, showing every try, then describes it.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "report.h"
#include "session.h"

namespace rdrtool {

namespace {

// Opens a session on one port while reporting each rate and protocol tried, then describes the
// reader that answered. The tries arrive through a callback that OpenSession calls during the
// search, so they are shown live and recorded in the shared document. Once a session exists, the
// JSON form ends with the session's own description, while the text form goes on to query the
// reader for each line it prints.
int RunProbe(const std::string& port, const CommonOptions& common) {
  Json tries = Json::Array();
  std::FILE* out = HumanOut(common);
  Doc().Set("port", port);
  Doc().Set("found", false);
  Doc().Set("tries", tries);
  Doc().Set("reader", Json());
  // An empty port stands for the one in RDR_PORT; the name really used is known only from the
  // session, and is printed after it opens.
  std::fprintf(out, "probing %s\n", port.empty() ? "the RDR_PORT port" : port.c_str());
  auto session = OpenSession(
      port, common,
      [&](const ProbeTry& attempt) {
        Json entry = Json::Object();
        entry.Set("baud", static_cast<int64_t>(attempt.baud));
        entry.Set("protocol", ProtocolName(attempt.protocol));
        entry.Set("answered", attempt.answered);
        entry.Set("ms", attempt.elapsedMs);
        tries.Add(entry);
        // Stored again after every try, so that the document lists the tries made even when no
        // reader is found and the function returns early.
        Doc().Set("tries", tries);
        if (!common.json) {
          std::fprintf(out, "  %6d baud %-6s %s (%.0f ms)\n", attempt.baud,
                       ProtocolName(attempt.protocol), attempt.answered ? "answered" : "no answer",
                       attempt.elapsedMs);
          std::fflush(out);
        }
      },
      true);
  if (!session) return NoReader();
  // Both values are taken before Describe and the queries below, so what is shown is the state the
  // probe left behind.
  const uint8_t binProtocol = RDR_GetBinProtocol(session->Reader());
  const uint8_t lastFlag = RDR_GetBinFlag(session->Reader());
  Doc().Set("found", true);
  Doc().Set("reader", session->Describe(lastFlag));
  if (common.json) return kExitOk;
  char id[32] = {};
  const ReaderConfig config = RDR_GetReaderConfig(session->Reader());
  std::printf("reader on %s\n", session->Port().c_str());
  std::printf("  model           %s\n", session->Model().c_str());
  if (!session->Version().empty()) {
    std::printf("  version         %s\n", session->Version().c_str());
  }
  std::printf("  link            %d baud, %s protocol\n", config.baudRate,
              ProtocolName(config.protocol));
  std::printf("  station         %u\n", RDR_GetStationID(session->Reader()));
  std::printf("  identification  %s\n", RDR_GetDeviceID(session->Reader(), id));
  // The frame lines make sense only on a binary link. A binProtocol of 2 means that frames carry a
  // flag byte, and a lastFlag of 0xFF leaves its line out.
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
  sub->add_option("PORT", *port, "Serial port (ttyUSB0, /dev/pts/3, ...; default $RDR_PORT)");
  sub->callback([&, port] { action = [&, port] { return RunProbe(*port, common); }; });
}

}  // namespace rdrtool
