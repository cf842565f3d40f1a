// What a closing reader or channel takes with it: the DESFire session keys of every slot and a
// loaded firmware update's keys. The state they live in is the process's, not the object's, so
// the exports note which reader and channel last used it; closing that reader or channel ends
// the sessions and drops the update, closing any other one leaves them to the line they run on.
#pragma once

namespace rdr {

class CCommSerial;
class CReaderClass;

// RDR_DESFire ran on `reader` (may be null: nothing is noted).
void NoteDesfireLine(const CReaderClass* reader);
// RDR_LoadFirmware loaded an update for `reader` (may be null: nothing is noted).
void NoteFirmwareLine(const CReaderClass* reader);

// `reader` is being closed.
void ForgetReaderSecrets(const CReaderClass* reader);
// `comm` is being closed.
void ForgetChannelSecrets(const CCommSerial* comm);

}  // namespace rdr
