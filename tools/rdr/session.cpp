/*
 * Finds a reader on a port by trying rate and protocol pairs in turn, and wraps the open handles
 * in a Session. OpenSession settles the port name and settings, builds the list of tries with a
 * remembered pair first, and stops at the first pair where a reader opens. The winner is stored
 * for the next run. A failed open is recorded through Fail and its exit code kept in lastOpenExit,
 * which NoReader returns to callers that got a null session.
 */
#include "session.h"

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "exit_codes.h"
#include "port_name.h"
#include "report.h"
#include "settings_cache.h"

namespace rdrtool {

namespace {

// The library's probing order, without its second 460800 entry.
constexpr int32_t kProbeRates[] = {9600, 115200, 460800, 57600, 19200, 38400, 230400};
// How long an open listens for a reader that talks by itself before it sends the probe; the
// probe's answer has its own time.
constexpr int32_t kListenMs = 50;
constexpr int32_t kDefaultTimeoutMs = 300;

// Written only when OpenSession fails; a later success leaves the old value, so it has meaning
// only after a null session.
int lastOpenExit = kExitNoReader;

struct Try {
  int32_t baud;
  uint8_t protocol;
};

#ifndef _WIN32
std::string GroupOf(const char* path) {
  struct stat info {};
  if (stat(path, &info) != 0) return "dialout";
  const group* entry = getgrgid(info.st_gid);
  // A device owned by group 0 also yields "dialout", so the advice does not tell users to join
  // that group.
  return entry != nullptr && entry->gr_gid != 0 ? entry->gr_name : "dialout";
}

std::string ProcessName(int32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  // The leading space and brackets let the result follow the process number directly; an
  // unreadable or vanished process adds nothing.
  return name.empty() ? "" : " (" + name + ")";
}
#else
// Windows has no dialout group and no /proc: the messages go without them.
std::string GroupOf(const char*) {
  return "dialout";
}

std::string ProcessName(int32_t) {
  return "";
}
#endif

// Why the port could not be opened, in words a user acts on, naming the path tried.
int PortFailure(const RDR_OpenFailure& failure, const std::string& port) {
  // The failure may carry no path, in which case the name the user gave is shown.
  const std::string path = failure.path[0] != 0 ? failure.path : port;
  switch (failure.reason) {
    case RDR_OPEN_NO_SUCH_PORT:
      return Fail(kExitNoReader, "no_such_port", "no such port: " + path);
    case RDR_OPEN_PERMISSION_DENIED:
      return Fail(kExitNoReader, "permission_denied",
                  "permission denied: " + path + ": add your user to the `" +
                      GroupOf(failure.path) + "` group (then log in again)");
    case RDR_OPEN_IN_USE:
      return Fail(kExitNoReader, "in_use",
                  failure.holderPid != 0
                      ? "in use by process " + std::to_string(failure.holderPid) +
                            ProcessName(failure.holderPid) + ": " + path
                      : "in use by another program: " + path);
    case RDR_OPEN_NOT_SERIAL:
      return Fail(kExitNoReader, "not_a_serial_port", "not a serial port: " + path);
    case RDR_OPEN_CONNECTION_REFUSED:
      return Fail(kExitNoReader, "connection_refused", "connection refused: " + path);
    case RDR_OPEN_TIMED_OUT:
      return Fail(kExitNoReader, "timed_out", "timed out: " + path);
    case RDR_OPEN_BAD_NAME:
      // A malformed name is the one case here that ends as a usage error; the others count as no
      // reader.
      return Fail(kExitUsage, "bad_port_name", "not a port name (1 to 127 characters): " + port);
    case RDR_OPEN_NO_MEMORY:
      return Fail(kExitNoReader, "out_of_memory", "out of memory opening " + path);
    default:
      return Fail(kExitNoReader, "system_error",
                  "cannot open " + path + ": " + std::strerror(failure.systemError));
  }
}

void ShowProgress(const std::string& port, const Try& attempt) {
  // The carriage return rewrites the same line, and the fixed field widths make "9600 baud ascii"
  // cover a longer "115200 baud binary".
  std::fprintf(stderr, "\rprobing %s: %6d baud %-6s", port.c_str(), attempt.baud,
               ProtocolName(attempt.protocol));
  std::fflush(stderr);
}

}  // namespace

const char* ProtocolName(uint8_t protocol) {
  return protocol == RDR_PROTOCOL_BINARY ? "binary" : "ascii";
}

Session::~Session() {
  // The reader was opened on top of the comm handle, so it is closed before it.
  if (reader_ != nullptr) RDR_CloseReader(reader_);
  if (comm_ != nullptr) RDR_CloseComm(comm_);
}

std::string Session::Model() const {
  char type[100] = {};
  return RDR_GetReaderType(reader_, type);
}

std::string Session::Version() const {
  const std::string text = Model();
  const size_t space = text.rfind(' ');
  const std::string last = space == std::string::npos ? "" : text.substr(space + 1);
  // The last word counts as a version only if it starts with a digit: text ending in " 1.07" gives
  // "1.07", and a name without such a word gives an empty string.
  return !last.empty() && last[0] >= '0' && last[0] <= '9' ? last : "";
}

Json Session::Describe(uint8_t lastFlag) const {
  char id[32] = {};
  const ReaderConfig config = RDR_GetReaderConfig(reader_);
  const uint8_t binProtocol = RDR_GetBinProtocol(reader_);
  Json info = Json::Object();
  char library[8] = {};
  info.Set("model", Model());
  info.Set("version", Version());
  info.Set("library", std::string(RDR_GetDLLVersionStr(library)));
  info.Set("baud", static_cast<int64_t>(config.baudRate));
  info.Set("protocol", ProtocolName(config.protocol));
  info.Set("station", static_cast<unsigned>(RDR_GetStationID(reader_)));
  info.Set("device_id", std::string(RDR_GetDeviceID(reader_, id)));
  Json binary = Json::Object();
  binary.Set("mode", static_cast<unsigned>(binProtocol));
  binary.Set("flag_byte", binProtocol == 2);
  // 0xFF stands for no flag and is written as null.
  binary.Set("last_flag", lastFlag == 0xFF ? Json() : Json(static_cast<unsigned>(lastFlag)));
  info.Set("binary_protocol", binary);
  return info;
}

std::unique_ptr<Session> OpenSession(const std::string& given, const CommonOptions& options,
                                     const std::function<void(const ProbeTry&)>& onTry,
                                     bool probe) {
  const auto chosen = PortOrDefault(given);
  if (!chosen) {
    lastOpenExit = Fail(kExitUsage, "usage", "no port: name one, or set RDR_PORT");
    return nullptr;
  }
  std::string error;
  const auto name = ParsePortName(*chosen, error);
  if (!name) {
    lastOpenExit = Fail(kExitUsage, "usage", error + ": " + *chosen);
    return nullptr;
  }
  const std::string& port = name->port;
  // Set before any attempt, so the document names the port even when opening fails. Rate and
  // protocol suffixes are already stripped.
  Doc().Set("port", port);
  // Command-line options win over settings in the port name: "--baud 9600" with "PORT:115200"
  // opens at 9600.
  const std::optional<int32_t> baud = options.baud ? options.baud : name->baud;
  const std::optional<uint8_t> protocol = options.protocol ? options.protocol : name->protocol;
  const int32_t timeout = options.timeoutMs.value_or(kDefaultTimeoutMs);

  std::vector<Try> tries;
  // With both rate and protocol fixed there is just one pair to try, so the cache has nothing to
  // add. A probe skips the lookup too, yet its result is still remembered at the end.
  const bool useCache = !options.noCache && !probe && !(baud && protocol);
  const auto cached = useCache ? LookUpSettings(port) : std::nullopt;
  // A remembered pair that contradicts a fixed rate or protocol is ignored.
  if (cached && (!baud || *baud == cached->baud) && (!protocol || *protocol == cached->protocol)) {
    tries.push_back({cached->baud, cached->protocol});
  }
  // Either 0 or 1; it marks where the ordinary tries begin.
  const size_t fromCache = tries.size();
  std::vector<int32_t> rates(std::begin(kProbeRates), std::end(kProbeRates));
  // A fixed rate replaces the list and need not be in it. 968571 is absent from the list, so it is
  // tried only when given or remembered.
  if (baud) rates = {*baud};
  for (int32_t rate : rates) {
    for (uint8_t p : {uint8_t{RDR_PROTOCOL_ASCII}, uint8_t{RDR_PROTOCOL_BINARY}}) {
      if (protocol && p != *protocol) continue;
      // The remembered pair already stands first and is not tried twice. With nothing fixed, seven
      // rates and two protocols make 14 tries, and a remembered pair from the list keeps it at 14.
      if (fromCache == 1 && rate == tries[0].baud && p == tries[0].protocol) continue;
      tries.push_back({rate, p});
    }
  }

  // The progress line needs a terminal, no callback and at least two tries besides the remembered
  // one, which itself runs without being shown.
  const bool progress = !onTry && tries.size() > fromCache + 1 && isatty(STDERR_FILENO) != 0;
  std::unique_ptr<Session> session;
  Try won{};
  for (size_t i = 0; i < tries.size() && !session; ++i) {
    const Try& attempt = tries[i];
    if (progress && i >= fromCache) ShowProgress(port, attempt);
    const auto start = std::chrono::steady_clock::now();
    // The open runs with the short listening time, or the user's time-out if that is smaller. The
    // full time-out is put back right after it, before the reader is asked for its version.
    RDR_SetCommTimeout(nullptr, std::min(timeout, kListenMs));
    ReaderConfig config{attempt.baud, attempt.protocol, 0, {0, 0}};
    RDR_COMM comm = RDR_OpenComm(port.c_str(), RDR_COMM_FIXED, &config);
    RDR_OpenFailure failure{};
    RDR_GetOpenFailure(&failure);
    RDR_SetCommTimeout(nullptr, timeout);
    if (comm != nullptr) RDR_SetCommTimeout(comm, timeout);
    // A reader that also answers the version command is ours; a stray byte at a wrong rate
    // alone does not make one.
    RDR_READER reader = comm != nullptr ? RDR_OpenReader(comm, 0xFF, RDR_TYPE_NONE) : nullptr;
    ProbeTry shown;
    shown.baud = attempt.baud;
    shown.protocol = attempt.protocol;
    shown.answered = reader != nullptr;
    shown.elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Any reason other than no answer concerns the port itself, so another rate would not help and
    // the search ends. The callback is not told of this attempt.
    if (comm == nullptr && failure.reason != RDR_OPEN_NO_ANSWER) {
      if (progress) std::fprintf(stderr, "\r\033[K");
      lastOpenExit = PortFailure(failure, port);
      return nullptr;
    }
    if (onTry) onTry(shown);
    if (reader != nullptr) {
      // From here the session owns both handles and closes them in its destructor.
      session = std::make_unique<Session>(comm, reader, port);
      won = attempt;
    } else if (comm != nullptr) {
      // Something answered but did not open as a reader; the port is released so the next try can
      // open it again.
      RDR_CloseComm(comm);
    }
  }
  // Wipes the progress line so that the next message starts on a clean one.
  if (progress) std::fprintf(stderr, "\r\033[K");
  if (!session) {
    std::string where = "at any rate and protocol tried";
    if (tries.size() == 1) {
      where = "at " + std::to_string(tries[0].baud) + " baud, " + ProtocolName(tries[0].protocol);
    }
    lastOpenExit = Fail(kExitNoReader, "no_answer", "no reader answered on " + port + " " + where);
    return nullptr;
  }
  // Stores the pair that worked, not the one asked for, so a run that fixed only the rate also
  // records the protocol it found.
  if (!options.noCache) RememberSettings(port, {won.baud, won.protocol});
  return session;
}

int NoReader() {
  return lastOpenExit;
}

}  // namespace rdrtool
