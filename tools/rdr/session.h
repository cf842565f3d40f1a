// Opening a reader: a channel at a rate and protocol, then the reader object on it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "json.h"
#include "options.h"
#include "rdr/rdr.h"

namespace rdrtool {

// One rate and protocol tried while looking for the reader.
struct ProbeTry {
  int32_t baud = 0;
  uint8_t protocol = 0;
  bool answered = false;
  double elapsedMs = 0;
};

class Session {
 public:
  Session(RDR_COMM comm, RDR_READER reader, std::string port)
      : comm_(comm), reader_(reader), port_(std::move(port)) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  RDR_COMM Comm() const { return comm_; }
  RDR_READER Reader() const { return reader_; }
  // The port's name without its settings.
  const std::string& Port() const { return port_; }
  bool Binary() const { return RDR_GetCommProtocol(comm_) == RDR_PROTOCOL_BINARY; }

  // Model, version, station, identification and link settings. `lastFlag` is what
  // RDR_GetBinFlag reported (it reports each flag byte once).
  Json Describe(uint8_t lastFlag) const;
  std::string Model() const;
  // The number at the end of the version text ("1.07"); empty when there is none.
  std::string Version() const;

 private:
  RDR_COMM comm_;
  RDR_READER reader_;
  std::string port_;
};

// Opens the reader on `port`: PORT[:BAUD[:PROTOCOL]], or RDR_PORT when empty. With both rate
// and protocol known (options first, then the name) that one setting is opened. Otherwise the
// settings cached for the port are tried first, then the probing rates in order, ascii then
// binary at each (those that the known rate or protocol leave), each opened with fixed
// settings so that every try can be shown; the first at which the reader answers both the
// probe and the version command wins and is cached. `probe` skips the cache's try. A port that
// cannot be opened ends the search at once. Null on failure, which is then told (Fail) and
// whose exit code NoReader returns; `onTry` sees every try, and without it a terminal on
// stderr shows the probing's progress.
std::unique_ptr<Session> OpenSession(const std::string& port, const CommonOptions& options,
                                     const std::function<void(const ProbeTry&)>& onTry = {},
                                     bool probe = false);

// The exit code of the last failed OpenSession.
int NoReader();

}  // namespace rdrtool
