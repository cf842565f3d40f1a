#include "watch_wait.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>

#include <cstdint>
#endif

namespace rdrtool {

volatile std::sig_atomic_t stopRequested = 0;

namespace {

void RequestStop(int) {
  stopRequested = 1;
}

}  // namespace

#ifdef _WIN32

void CatchStopSignals() {
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
}

// A COM port offers no wait that a receive with its own time-out would not also give: the
// next poll comes after a short sleep.
bool WaitForInput(RDR_COMM comm) {
  if (RDR_GetCommDeviceHandle(comm) == nullptr) return false;
  Sleep(20);
  return true;
}

#else

// Without SA_RESTART, so that a signal also ends the wait for the port at once.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool WaitForInput(RDR_COMM comm) {
  const auto fd = static_cast<int>(reinterpret_cast<intptr_t>(RDR_GetCommDeviceHandle(comm)));
  if (fd <= 0) return false;
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, 100) <= 0 || (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

#endif

}  // namespace rdrtool
