// The pseudo-terminal pair the reader sits behind.
#pragma once

#include <string>

namespace rdrsim {

struct PtyPair {
  int master = -1;  // non-blocking, served by the simulator
  int slave = -1;   // held open so the host closing its port never hangs up the master
  std::string slavePath;
};

// Opens a pair with the slave already raw, so nothing is echoed before the host sets it up.
bool OpenPtyPair(PtyPair& pair);
void CloseMaster(PtyPair& pair);
void ClosePtyPair(PtyPair& pair);

}  // namespace rdrsim
