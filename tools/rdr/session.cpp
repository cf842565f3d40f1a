#include "session.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "exit_codes.h"

namespace rdrtool {

namespace {

// The library's probing order, without its second 460800 entry.
constexpr int32_t kProbeRates[] = {9600, 115200, 460800, 57600, 19200, 38400, 230400};

// The library opens names without a leading "/" under /dev.
std::string PortPath(const std::string& port) {
  return !port.empty() && port[0] == '/' ? port : "/dev/" + port;
}

bool PortExists(const std::string& port) {
  struct stat info {};
  return stat(PortPath(port).c_str(), &info) == 0;
}

}  // namespace

const char* ProtocolName(uint8_t protocol) {
  return protocol == RDR_PROTOCOL_BINARY ? "binary" : "ascii";
}

Session::~Session() {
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
  binary.Set("last_flag", lastFlag == 0xFF ? Json() : Json(static_cast<unsigned>(lastFlag)));
  info.Set("binary_protocol", binary);
  return info;
}

std::unique_ptr<Session> OpenSession(const std::string& port, const CommonOptions& options,
                                     const std::function<void(const ProbeTry&)>& onTry) {
  if (!PortExists(port)) return nullptr;
  if (options.timeoutMs) RDR_SetCommTimeout(nullptr, *options.timeoutMs);
  std::vector<int32_t> rates;
  if (options.baud) {
    rates.push_back(*options.baud);
  } else {
    rates.assign(std::begin(kProbeRates), std::end(kProbeRates));
  }
  std::vector<uint8_t> protocols;
  if (options.protocol) {
    protocols.push_back(*options.protocol);
  } else {
    protocols = {0, 1};
  }
  for (int32_t baud : rates) {
    for (uint8_t protocol : protocols) {
      const auto start = std::chrono::steady_clock::now();
      ReaderConfig config{baud, protocol, 0, {0, 0}};
      RDR_COMM comm = RDR_OpenComm(port.c_str(), RDR_OPEN_FIXED, &config);
      // A reader that also answers the version command is ours; a stray byte at a wrong rate
      // alone does not make one.
      RDR_READER reader = comm != nullptr ? RDR_OpenReader(comm, 0xFF, RDR_TYPE_NONE) : nullptr;
      ProbeTry attempt;
      attempt.baud = baud;
      attempt.protocol = protocol;
      attempt.answered = reader != nullptr;
      attempt.elapsedMs =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      if (onTry) onTry(attempt);
      if (reader != nullptr) return std::make_unique<Session>(comm, reader);
      if (comm != nullptr) RDR_CloseComm(comm);
    }
  }
  return nullptr;
}

int NoReader(const std::string& port) {
  if (!PortExists(port)) {
    std::fprintf(stderr, "rdr: no such port: %s\n", port.c_str());
  } else {
    std::fprintf(stderr, "rdr: no reader answered on %s\n", port.c_str());
  }
  return kExitNoReader;
}

}  // namespace rdrtool
