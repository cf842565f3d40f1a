// The steps of the demo session, in the order they run. Each prints its own section and tells
// whether it worked; a step that fails ends the session.
#pragma once

#include "rdr/rdr.h"
#include "rdrsim/sim.h"

namespace rdrtool::demo {

// The simulated reader's line rate at start: a reader fresh from the factory.
inline constexpr uint32_t kFactoryBaud = 9600;
// The rate the session moves the reader to.
inline constexpr int32_t kFastBaud = 115200;

struct Session {
  rdrsim::Simulator* sim = nullptr;  // the other side of the wire, for what the reader received
  RDR_COMM comm = nullptr;
  RDR_READER reader = nullptr;
};

bool Probe(Session& session);
bool Identify(Session& session);
bool ChangeRate(Session& session);
bool ActivateCard(Session& session);
bool Personalise(Session& session);
bool RecordsAndValues(Session& session);
bool SamAuthentication(Session& session);
// Runs against a reader of its own: a second simulated reader playing the bootloader.
bool UpdateFirmware(Session& session);

}  // namespace rdrtool::demo
