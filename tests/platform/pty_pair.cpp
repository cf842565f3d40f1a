/*
 * Opens a pseudo-terminal pair and moves bytes through its master end, so a test can act as the
 * device at the far end of the line. The constructor keeps a failure silent, which is why ok() has
 * to be asked first. Two free helpers go by the kernel's count of unread bytes and consume
 * nothing.
 */
#include "platform/pty_pair.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace rdr::platform::test {

PtyPair::PtyPair() {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
  char path[128] = {};
  if (ptsname_r(master_, path, sizeof path) == 0) slavePath_ = path;
}

PtyPair::~PtyPair() {
  CloseSlave();
  CloseMaster();
}

void PtyPair::CloseSlave() {
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

bool PtyPair::WriteMaster(const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = write(master_, bytes + done, count - done);
    if (n > 0) {
      // A short write only moves `done` forward, and an interrupted one is tried again.
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool PtyPair::WriteMaster(const std::string& text) {
  return WriteMaster(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string PtyPair::ReadMaster(size_t count, int boundMs) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (got.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{master_, POLLIN, 0};
    // A time-out or an interrupted poll returns to the loop head; the fixed deadline there keeps
    // retries from stretching the wait.
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[512];
    // Capped at what is missing, so surplus bytes stay queued for the next call.
    const ssize_t n = read(master_, chunk, std::min(sizeof chunk, count - got.size()));
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

int PendingInput(int fd) {
  int pending = 0;
  return ioctl(fd, FIONREAD, &pending) == 0 ? pending : -1;
}

bool WaitForInput(int fd, int count, int boundMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  for (;;) {
    const int pending = PendingInput(fd);
    if (pending < 0) return false;
    if (pending >= count) return true;
    // Checked after the count, so a bound of 0 still looks once.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::yield();
  }
}

}  // namespace rdr::platform::test
