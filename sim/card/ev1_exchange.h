// What the card's command loop does around a handler while an EV1 session runs: the command
// reaches the secure channel as it arrives, frame by frame, and the answer leaves sealed as
// ev1_channel.h draws it. A status other than 00 and 0xAF ends the session, without a CMAC.
#pragma once

#include <span>

#include "desfire_session.h"

namespace rdrsim {

class Ev1Exchange {
 public:
  Ev1Exchange(Session& session, std::span<const uint8_t> command);
  Bytes Finish(Bytes answer);

 private:
  Session& session_;
  bool active_ = false;
  bool fetch_ = false;  // the host asks for the next frame of a sealed answer
};

}  // namespace rdrsim
