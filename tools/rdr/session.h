// Opening a reader: a channel at a rate and protocol, then the reader object on it.
#pragma once

#include <functional>
#include <memory>
#include <string>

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
  Session(RDR_COMM comm, RDR_READER reader) : comm_(comm), reader_(reader) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  RDR_COMM Comm() const { return comm_; }
  RDR_READER Reader() const { return reader_; }
  bool Binary() const { return RDR_GetCommProtocol(comm_) == 1; }

  // Model, version, station, identification and link settings. `lastFlag` is what
  // RDR_GetBinFlag reported (it reports each flag byte once).
  Json Describe(uint8_t lastFlag) const;
  std::string Model() const;
  // The number at the end of the version text ("1.07"); empty when there is none.
  std::string Version() const;

 private:
  RDR_COMM comm_;
  RDR_READER reader_;
};

// Tries the probing rates in order, ascii then binary at each (only those that --baud and
// --protocol leave), each opened with fixed settings so that every try can be shown; the
// first at which the reader answers both the probe and the version command wins. Null when
// the port does not exist or no reader answered; `onTry` sees every try.
std::unique_ptr<Session> OpenSession(const std::string& port, const CommonOptions& options,
                                     const std::function<void(const ProbeTry&)>& onTry = {});

// The message and exit code for a failed open, written to stderr.
int NoReader(const std::string& port);

}  // namespace rdrtool
