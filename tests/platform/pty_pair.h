// A pseudo-terminal pair whose slave stands in for a serial port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rdr::platform::test {

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0 && !slavePath_.empty(); }
  int master() const { return master_; }
  int slave() const { return slave_; }
  const char* slavePath() const { return slavePath_.c_str(); }

  // Our own slave descriptor; closing it leaves the port the only one on the slave side.
  void CloseSlave();
  // Hangs up the slave side.
  void CloseMaster();

  // Writes all of `bytes` from the master side; false on error.
  bool WriteMaster(const uint8_t* bytes, size_t count);
  bool WriteMaster(const std::string& text);
  // Reads from the master until `count` bytes are there or `boundMs` pass.
  std::string ReadMaster(size_t count, int boundMs);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// Unread bytes the terminal `fd` holds; -1 on error.
int PendingInput(int fd);
// Waits until the terminal `fd` holds at least `count` unread bytes, at most `boundMs`.
bool WaitForInput(int fd, int count, int boundMs);

// The output speed the master side reads back through TCGETS2; 0 on failure.
uint32_t MasterOutputSpeed(int master);

}  // namespace rdr::platform::test
