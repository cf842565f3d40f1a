/*
 * Runs a ser2net child process that offers serial devices on loopback TCP ports. Start picks a
 * port for each entry, writes the YAML into a fresh temporary directory, spawns the program and
 * polls until the ports accept. It stores the ports in the caller's entries, so Url gives a usable
 * name only after Start. The child's pid and the directory are the state to clean up, and Stop
 * handles each on its own.
 */
#include "support/ser2net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace rdrtest {
namespace {

bool Accepts(unsigned port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

std::string Ser2net::Program() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. A return of 0
// means that no port was found.
unsigned Ser2net::FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  unsigned port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

std::string Ser2net::Url(const Ser2netEntry& entry) {
  return std::string(entry.rfc2217 ? "rfc2217" : "socket") +
         "://127.0.0.1:" + std::to_string(entry.port);
}

bool Ser2net::Start(std::vector<Ser2netEntry>& entries) {
  Stop();
  const std::string program = Program();
  if (program.empty()) {
    error_ = "ser2net is not installed (scripts/setup installs it)";
    return false;
  }
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/rdr-ser2net-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    error_ = "no temporary directory";
    return false;
  }
  dir_ = pattern;
  const std::string config = dir_ + "/ser2net.yaml";
  const std::string pidFile = dir_ + "/ser2net.pid";
  {
    std::ofstream out(config);
    int n = 0;
    for (Ser2netEntry& e : entries) {
      e.port = FreePort();
      out << "connection: &port" << n++ << "\n"
          << "    accepter: " << (e.rfc2217 ? "telnet(rfc2217)," : "")
          << (e.tuned ? "tcp(nodelay=true)" : "tcp") << ",127.0.0.1," << e.port << "\n"
          << "    connector: serialdev," << e.device << "," << e.baud << "n81,local\n"
          << "    options:\n"
          << "      kickolduser: true\n";
      if (e.tuned) out << "      chardelay: false\n";
    }
  }
  const std::string log = dir_ + "/ser2net.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the open of descriptor 1, so that stderr goes to the log too.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> args = {program, "-n", "-u", "-d", "-c", config, "-P", pidFile};
  // These pointers reach into the strings of args, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, not -1.
  if (spawned != 0) {
    error_ = "cannot start " + program;
    return false;
  }
  pid_ = pid;
  // One deadline of five seconds for all entries together.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (const Ser2netEntry& e : entries) {
    while (!Accepts(e.port)) {
      int status = 0;
      // WNOHANG gives 0 while the child runs. Once it has ended, this call reaps it, so the pid is
      // forgotten; the directory stays until the next Stop, which keeps the log readable.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error_ = "ser2net ended at start (log " + log + ")";
        return false;
      }
      if (std::chrono::steady_clock::now() > until) {
        error_ = "ser2net does not accept on port " + std::to_string(e.port);
        Stop(true);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return true;
}

void Ser2net::Stop(bool kill) {
  // The guard matters: kill with pid -1 would signal every process it may reach.
  if (pid_ > 0) {
    ::kill(pid_, kill ? SIGKILL : SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // Apart from the pid, since a child that ended at start leaves only its directory. rmdir needs
  // it empty, hence the unlinks first.
  if (!dir_.empty()) {
    for (const char* name : {"/ser2net.yaml", "/ser2net.pid", "/ser2net.log"}) {
      unlink((dir_ + name).c_str());
    }
    rmdir(dir_.c_str());
    dir_.clear();
  }
}

}  // namespace rdrtest
