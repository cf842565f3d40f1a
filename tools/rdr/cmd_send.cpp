// rdr send PORT COMMAND [DATA]: one command (a keyword or raw) and its answer.
#include <strings.h>

#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "exchange.h"
#include "exit_codes.h"
#include "keyword_list.h"
#include "port_name.h"
#include "report.h"
#include "trace_decode.h"

namespace rdrtool {

namespace {

struct SendArgs {
  std::vector<std::string> words;  // [PORT] COMMAND [DATA]
  std::string port;
  std::string command;
  std::string data;
  bool hex = false;
  bool trace = false;
};

// One word is the command on the RDR_PORT port; two are PORT COMMAND; three add the data.
bool SplitWords(SendArgs& args) {
  const auto& w = args.words;
  if (w.size() == 1 && PortOrDefault("")) {
    args.command = w[0];
    return true;
  }
  if (w.size() < 2 || w.size() > 3) return false;
  args.port = w[0];
  args.command = w[1];
  if (w.size() == 3) args.data = w[2];
  return true;
}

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

// The answer's bytes, shown alike in both protocols: an ascii answer in hex digits is the
// bytes they spell, any other ascii answer the bytes of its text.
Bytes ShownBytes(const Session& session, const Bytes& answer) {
  if (session.Binary()) return answer;
  auto bytes = ParseHex(std::string(answer.begin(), answer.end()));
  return bytes && !bytes->empty() ? *bytes : answer;
}

int RunSend(SendArgs args, const CommonOptions& common) {
  Json& doc = Doc();
  if (!SplitWords(args)) {
    return Fail(kExitUsage, "usage",
                "send takes PORT COMMAND [DATA], or COMMAND with RDR_PORT set");
  }
  for (const char* key : {"port", "command", "keyword_available", "protocol", "answered",
                          "answer_hex", "answer_text", "refused"}) {
    doc.Set(key, Json());
  }
  doc.Set("command", args.command);
  if (args.trace) doc.Set("trace", Json::Array());
  Bytes data(args.data.begin(), args.data.end());
  if (args.hex) {
    auto bytes = ParseHex(args.data);
    if (!bytes) return Fail(kExitUsage, "usage", "DATA is not hexadecimal: " + args.data);
    data = *bytes;
  }
  auto session = OpenSession(args.port, common);
  if (!session) return NoReader();
  if (args.hex) data = WireData(*session, data);
  const bool keyword = RDR_IsCommandAvailable(session->Reader(), args.command.c_str()) != 0;
  doc.Set("keyword_available", keyword);
  doc.Set("protocol", ProtocolName(session->Binary() ? 1 : 0));
  // A keyword the model lacks would send nothing (or its data alone).
  if (IsKeyword(args.command) && !keyword) {
    return Fail(kExitRefused, "not_available",
                "the " + session->Model() + " reader has no command for the keyword \"" +
                    args.command + "\"");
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
    Json list = Json::Array();
    for (const auto& frame : frames) list.Add(ToJson(frame));
    doc.Set("trace", list);
  }
  const bool refused = IsRefusal(*session, args.command, answer);
  const Bytes shown = ShownBytes(*session, answer);
  doc.Set("answered", !answer.empty());
  doc.Set("answer_hex", ToHex(shown));
  if (auto text = Printable(shown)) doc.Set("answer_text", *text);
  doc.Set("refused", refused);
  if (!common.json) {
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
  if (answer.empty()) return Fail(kExitRefused, "no_answer", "no answer");
  if (refused) {
    return Fail(kExitRefused, "refused",
                "the reader refused: " + std::string(answer.begin(), answer.end()));
  }
  return kExitOk;
}

}  // namespace

void AddSend(CLI::App& app, const CommonOptions& common, Action& action) {
  CLI::App* sub =
      AddSubcommand(app, "send", "Send one command (a keyword or raw) and show the answer");
  auto args = std::make_shared<SendArgs>();
  sub->add_option("PORT COMMAND [DATA]", args->words,
                  "Serial port (may be left out with RDR_PORT set and no DATA); a keyword\n"
                  "(\"iso reqa\") or a raw command (\"v\"); the command's data as text (or hex\n"
                  "digits with --hex)")
      ->required()
      ->expected(1, 3);
  sub->add_flag("--hex", args->hex, "DATA is bytes in hexadecimal");
  sub->add_flag("--trace", args->trace, "Show the traffic decoded frame by frame");
  sub->footer(
      "A one-letter answer ? (unknown command), N (no card) or F (unusable data) exits 3, as\n"
      "does no answer.");
  sub->callback([&, args] { action = [&, args] { return RunSend(*args, common); }; });
}

}  // namespace rdrtool
