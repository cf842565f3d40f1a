// A private ser2net for tests and benchmarks: its own YAML file, bound to 127.0.0.1 only,
// run in the foreground (ser2net -n -u -d -c FILE -P PIDFILE) and stopped by its pid.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace rdrtest {

struct Ser2netEntry {
  std::string device;    // the pty the simulator serves
  bool rfc2217 = true;   // false: raw TCP (socket://)
  unsigned baud = 9600;  // the line's rate until a client sets another (raw: for good)
  bool tuned = true;     // no character delay, TCP_NODELAY; false: ser2net's defaults
  unsigned port = 0;     // filled by Start: the TCP port on 127.0.0.1
};

class Ser2net {
 public:
  Ser2net() = default;
  ~Ser2net() { Stop(); }
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // The program, or empty when ser2net is not installed.
  static std::string Program();
  // Writes the configuration, starts ser2net and waits until every port accepts. False with
  // Error() set when it does not come up.
  bool Start(std::vector<Ser2netEntry>& entries);
  // SIGTERM (or SIGKILL with `kill`) to our ser2net, then waits for it.
  void Stop(bool kill = false);
  bool Running() const { return pid_ > 0; }
  const std::string& Error() const { return error_; }

  // A network port name for an entry.
  static std::string Url(const Ser2netEntry& entry);
  // A TCP port on 127.0.0.1 that nobody listens on at the moment of the call.
  static unsigned FreePort();

 private:
  pid_t pid_ = -1;
  std::string dir_;
  std::string error_;
};

}  // namespace rdrtest
