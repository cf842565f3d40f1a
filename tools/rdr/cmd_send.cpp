// rdr send PORT COMMAND [DATA]: one command (a keyword or raw) and its answer.
#include <strings.h>

#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "exchange.h"
#include "exit_codes.h"
#include "keyword_list.h"
#include "trace_decode.h"

namespace rdrtool {

namespace {

struct SendArgs {
  std::string port;
  std::string command;
  std::string data;
  bool hex = false;
  bool trace = false;
};

// The reader's own one-letter failures: unknown command, no card, unusable data. A binary
// register or user port read answers one data byte, which may be any of these letters.
bool IsRefusal(const Session& session, const std::string& command, const Bytes& answer) {
  if (answer.empty()) return true;
  if (answer.size() != 1 || (answer[0] != '?' && answer[0] != 'N' && answer[0] != 'F')) {
    return false;
  }
  if (!session.Binary()) return true;
  return command != "read register" && command != "read userport";
}

bool IsKeyword(const std::string& command) {
  for (const char* keyword : kKeywords) {
    if (strcasecmp(command.c_str(), keyword) == 0) return true;
  }
  return false;
}

int RunSend(const SendArgs& args, const CommonOptions& common) {
  Bytes data(args.data.begin(), args.data.end());
  if (args.hex) {
    auto bytes = ParseHex(args.data);
    if (!bytes) {
      std::fprintf(stderr, "rdr: DATA is not hexadecimal: %s\n", args.data.c_str());
      return kExitUsage;
    }
    data = *bytes;
  }
  auto session = OpenSession(args.port, common);
  if (!session) return NoReader(args.port);
  if (args.hex) data = WireData(*session, data);
  // A keyword the model lacks would send nothing (or its data alone).
  if (IsKeyword(args.command) &&
      RDR_IsCommandAvailable(session->Reader(), args.command.c_str()) == 0) {
    std::fprintf(stderr, "rdr: the %s reader has no command for the keyword \"%s\"\n",
                 session->Model().c_str(), args.command.c_str());
    return kExitRefused;
  }
  if (args.trace) {
    char drop[2048];
    RDR_GetDebugOutput(session->Reader(), drop);
    RDR_SetDebugOutputState(session->Reader(), 1);
  }
  const Bytes answer = Exchange(*session, args.command, data, common.timeoutMs);
  std::vector<TraceFrame> frames;
  if (args.trace) {
    char trace[2048] = {};
    RDR_GetDebugOutput(session->Reader(), trace);
    RDR_SetDebugOutputState(session->Reader(), 0);
    frames = DecodeTrace(trace, session->Binary(), RDR_GetBinProtocol(session->Reader()) == 2);
  }
  const bool refused = IsRefusal(*session, args.command, answer);
  const bool keyword = RDR_IsCommandAvailable(session->Reader(), args.command.c_str()) != 0;
  if (common.json) {
    Json document = Json::Object();
    document.Set("command", args.command);
    document.Set("keyword_available", keyword);
    document.Set("protocol", ProtocolName(session->Binary() ? 1 : 0));
    document.Set("answered", !answer.empty());
    document.Set("answer_hex", ToHex(answer));
    if (auto text = Printable(answer)) document.Set("answer_text", *text);
    document.Set("refused", refused);
    if (args.trace) {
      Json list = Json::Array();
      for (const auto& frame : frames) list.Add(ToJson(frame));
      document.Set("trace", list);
    }
    std::printf("%s\n", document.Dump().c_str());
  } else {
    for (const auto& frame : frames) std::printf("%s\n", Describe(frame).c_str());
    if (answer.empty()) {
      std::printf("no answer\n");
    } else if (!session->Binary()) {
      std::printf("%s\n", std::string(answer.begin(), answer.end()).c_str());
    } else {
      auto text = Printable(answer);
      std::printf("%s%s\n", ToHex(answer, true).c_str(),
                  text ? ("  \"" + *text + "\"").c_str() : "");
    }
  }
  if (refused) {
    std::fprintf(stderr, "rdr: %s\n", answer.empty() ? "no answer" : "the reader refused");
    return kExitRefused;
  }
  return kExitOk;
}

}  // namespace

void AddSend(CLI::App& app, const CommonOptions& common, Action& action) {
  CLI::App* sub =
      AddSubcommand(app, "send", "Send one command (a keyword or raw) and show the answer");
  auto args = std::make_shared<SendArgs>();
  sub->add_option("PORT", args->port, "Serial port")->required();
  sub->add_option("COMMAND", args->command, "A keyword (\"iso reqa\") or a raw command (\"v\")")
      ->required();
  sub->add_option("DATA", args->data, "The command's data as text (or hex digits with --hex)");
  sub->add_flag("--hex", args->hex, "DATA is bytes in hexadecimal");
  sub->add_flag("--trace", args->trace, "Show the traffic decoded frame by frame");
  sub->footer(
      "A one-letter answer ? (unknown command), N (no card) or F (unusable data) exits 3, as\n"
      "does no answer.");
  sub->callback([&, args] { action = [&, args] { return RunSend(*args, common); }; });
}

}  // namespace rdrtool
