// rdr config PORT --baud/--protocol/--station: writes the reader's link settings.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "exchange.h"
#include "exit_codes.h"
#include "report.h"
#include "session.h"
#include "settings_cache.h"

namespace rdrtool {

namespace {

// An empty optional, or an empty protocol string, marks an option that was not given; RunConfig
// then keeps the reader's present value for it.
struct ConfigArgs {
  std::string port;
  std::optional<int32_t> baud;
  std::string protocol;
  std::optional<int> station;
};

Json ConfigJson(const ReaderConfig& config) {
  Json json = Json::Object();
  json.Set("baud", static_cast<int64_t>(config.baudRate));
  json.Set("protocol", ProtocolName(config.protocol));
  json.Set("station", static_cast<unsigned>(config.stationId));
  return json;
}

int RunConfig(const ConfigArgs& args, const CommonOptions& common) {
  // Each key starts as null, so the document has the same keys even when the command returns early
  // for bad usage or a missing reader.
  for (const char* key : {"model", "before", "requested", "applied", "now", "answers"}) {
    Doc().Set(key, Json());
  }
  if (!args.baud && args.protocol.empty() && !args.station) {
    return Fail(kExitUsage, "usage", "config: give at least one of --baud, --protocol, --station");
  }
  auto session = OpenSession(args.port, common);
  if (!session) return NoReader();
  const ReaderConfig before = RDR_GetReaderConfig(session->Reader());
  // Starting from the present settings leaves whatever was not asked for unchanged: --baud 115200
  // on a reader at 9600, binary, station 1 requests 115200, binary, station 1.
  ReaderConfig requested = before;
  if (args.baud) requested.baudRate = *args.baud;
  if (!args.protocol.empty())
    requested.protocol = args.protocol == "binary" ? RDR_PROTOCOL_BINARY : RDR_PROTOCOL_ASCII;
  // The option's range check lets only 1 to 254 through, so the value fits the byte.
  if (args.station) requested.stationId = static_cast<uint8_t>(*args.station);
  // The library gets a copy that it can adjust, while requested stays as the user asked, so that
  // the two can be compared for the report below.
  ReaderConfig used = requested;
  RDR_SetReaderConfig(session->Reader(), &used);
  // Whether the reader took it shows only in its next answer.
  const bool answers = !Exchange(*session, "version", {}).empty();
  const ReaderConfig after = RDR_GetReaderConfig(session->Reader());
  Json& document = Doc();
  document.Set("model", session->Model());
  document.Set("before", ConfigJson(before));
  document.Set("requested", ConfigJson(requested));
  document.Set("applied", ConfigJson(used));
  document.Set("now", ConfigJson(after));
  document.Set("answers", answers);
  // The reader has moved: the settings the tool found for the port are no longer its own.
  if (!common.noCache) {
    // What is stored is the rate and protocol read back after the change, not those requested,
    // which may have been adjusted. Without an answer no settings are proven to work, so the
    // port's entry is dropped.
    if (answers) {
      RememberSettings(session->Port(), {after.baudRate, after.protocol});
    } else {
      ForgetSettings(session->Port());
    }
  }
  if (!common.json) {
    std::printf("%s on %s\n", session->Model().c_str(), args.port.c_str());
    std::printf("  before   %d baud, %s, station %u\n", before.baudRate,
                ProtocolName(before.protocol), before.stationId);
    std::printf("  applied  %d baud, %s, station %u\n", used.baudRate, ProtocolName(used.protocol),
                used.stationId);
    if (used.baudRate != requested.baudRate || used.protocol != requested.protocol ||
        used.stationId != requested.stationId) {
      std::printf("  (the request was adjusted to values the reader can take)\n");
    }
    std::printf("  the reader %s at the new settings\n", answers ? "answers" : "does not answer");
  }
  // This comes last so that the report, as text or as the document, is complete even when the
  // command ends as refused.
  if (!answers) {
    return Fail(kExitRefused, "no_answer", "the reader does not answer at the new settings");
  }
  return kExitOk;
}

}  // namespace

void AddConfig(CLI::App& app, const CommonOptions& common, Action& action) {
  CLI::App* sub = AddSubcommand(app, "config", "Write the reader's rate, protocol and station");
  auto args = std::make_shared<ConfigArgs>();
  sub->add_option("PORT", args->port, "Serial port (default $RDR_PORT)");
  sub->add_option("--baud", args->baud, "New rate")
      ->check(CLI::IsMember({9600, 19200, 38400, 57600, 115200, 230400, 460800, 968571}));
  sub->add_option("--protocol", args->protocol, "New protocol: ascii or binary")
      ->check(CLI::IsMember({"ascii", "binary"}));
  sub->add_option("--station", args->station, "New station address")->check(CLI::Range(1, 254));
  sub->footer(
      "The reader is opened as usual (probing, or the top-level --baud/--protocol before\n"
      "\"config\"); the options here are the new settings. 968571 changes only the host side.");
  // The callback only stores the action, which runs after this function has returned. The shared
  // pointer is therefore captured by value and keeps the parsed options alive, while common and
  // action are held by reference and must outlive the parsing and the run.
  sub->callback([&, args] { action = [&, args] { return RunConfig(*args, common); }; });
}

}  // namespace rdrtool
