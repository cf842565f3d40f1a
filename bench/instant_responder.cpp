/*
 * Plays the device end of a line from a thread of its own, answering by rule. Answer fills the
 * rules, Start or StartTcp sets up the descriptors and launches Serve, and Serve matches the tail
 * of the received bytes against the rules and hands a hit to Send. The thread reads the rules
 * without a lock, so they must all be in place before it starts. Stop wakes the thread through an
 * eventfd, joins it and only then closes the descriptors.
 */
#include "instant_responder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>

namespace rdrbench {

namespace {
// Bounds the bytes kept while nothing matches; a request longer than this could not match.
constexpr size_t kPendingMax = 4096;
}  // namespace

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The check byte is the XOR of address, length and payload, without STX and ETX: payload 01 for
// address 00 gives 02 00 01 01 00 03. The length is one byte, so a payload may have at most 255.
Bytes BinaryFrame(uint8_t address, const Bytes& payload) {
  Bytes frame = {0x02, address, static_cast<uint8_t>(payload.size())};
  uint8_t bcc = address ^ frame[2];
  for (uint8_t b : payload) {
    frame.push_back(b);
    bcc ^= b;
  }
  frame.push_back(bcc);
  frame.push_back(0x03);
  return frame;
}

Bytes TextBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

InstantResponder::~InstantResponder() {
  Stop();
}

void InstantResponder::Answer(const Bytes& request, const Bytes& answer, bool splitLast) {
  rules_.push_back({request, answer, splitLast});
}

bool InstantResponder::Start() {
  char name[128] = {};
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return false;
  termios raw{};
  if (ptsname_r(master_, name, sizeof name) != 0 || tcgetattr(slave_, &raw) != 0) return false;
  // Without raw mode the terminal layer would echo bytes and translate CR and LF, and the frames
  // would not arrive as sent.
  cfmakeraw(&raw);
  if (tcsetattr(slave_, TCSANOW, &raw) != 0) return false;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) return false;
  port_ = name;
  // Started last, because Serve uses the descriptors at once. After an earlier failure, Stop
  // closes whatever was opened.
  thread_ = std::thread([this] { Serve(); });
  return true;
}

bool InstantResponder::StartTcp() {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in `address` is still 0, so the system picks one, and getsockname reads it back for
  // the name below.
  if (bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_, 1) != 0 ||
      getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return false;
  }
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) return false;
  port_ = "socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  thread_ = std::thread([this] { Serve(); });
  return true;
}

// Works only once the thread runs; before that it returns false.
bool InstantResponder::PinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return thread_.joinable() &&
         pthread_setaffinity_np(thread_.native_handle(), sizeof set, &set) == 0;
}

// The next client of the listening socket becomes the line served; false on a stop.
bool InstantResponder::Accept() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_, POLLIN, 0}};
  while (master_ < 0) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
    // Checked before the listener, so a stop wins over a waiting client.
    if (fds[1].revents != 0) return false;
    if (fds[0].revents == 0) continue;
    master_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  }
  const int on = 1;
  // With Nagle's algorithm on, the lone last byte of a split answer could be held until the first
  // part is acknowledged.
  setsockopt(master_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

void InstantResponder::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    // Nothing reads the eventfd, so it stays readable and ends whichever poll the thread reaches
    // next, in Serve or in Accept.
    if (write(wake_, &one, sizeof one) < 0) return;
    thread_.join();
  }
  for (int* fd : {&master_, &slave_, &wake_, &listen_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

bool InstantResponder::WriteAll(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(master_, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // A full buffer is waited out in steps of up to 100 ms, then the rest is tried again.
      pollfd out{master_, POLLOUT, 0};
      poll(&out, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

void InstantResponder::Send(const Rule& rule) {
  if (!rule.splitLast || rule.answer.size() < 2) {
    WriteAll(rule.answer.data(), rule.answer.size());
    return;
  }
  WriteAll(rule.answer.data(), rule.answer.size() - 1);
  const timespec pause{0, kSplitPauseUs * 1000L};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
  // Stamped before the write, so a client that has the byte also finds its stamp.
  lastByteNs_.store(NowNs(), std::memory_order_release);
  WriteAll(&rule.answer.back(), 1);
}

void InstantResponder::Serve() {
  Bytes pending;
  pending.reserve(kPendingMax);
  uint8_t chunk[4096];
  if (listen_ >= 0 && !Accept()) return;
  for (;;) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t n = read(master_, chunk, sizeof chunk);
    if (n <= 0 && listen_ >= 0) {
      // The client has gone: serve the next one from a clean start.
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      pending.clear();
      if (!Accept()) return;
      continue;
    }
    if (n <= 0) {
      // No client holds the slave open for a moment: wait rather than spin.
      if (n == 0 || errno == EIO) poll(fds + 1, 1, 1);
      continue;
    }
    // Matching after each byte finds a request split over several reads, and also two requests in
    // one chunk.
    for (ssize_t i = 0; i < n; ++i) {
      if (pending.size() == kPendingMax) pending.erase(pending.begin());
      pending.push_back(chunk[i]);
      for (const Rule& rule : rules_) {
        if (pending.size() >= rule.request.size() &&
            std::equal(rule.request.rbegin(), rule.request.rend(), pending.rbegin())) {
          pending.clear();
          Send(rule);
          break;
        }
      }
    }
  }
}

}  // namespace rdrbench
