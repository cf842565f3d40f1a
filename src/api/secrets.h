// What a closing reader or channel takes with it: the DESFire session keys of every slot and a
// loaded firmware update's keys. The state they live in is the process's, not the object's,
// but no session outlives the line it ran on.
#pragma once

namespace rdr {

void ForgetSecrets();

}  // namespace rdr
