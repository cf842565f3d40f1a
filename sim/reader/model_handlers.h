// The handlers behind the models' commands, shared by the models' tables.
#pragma once

#include "reader_state.h"

namespace rdrsim {

// Settings of the reader itself.
Reply Accept(ReaderState& reader, const Bytes& data);  // OK, whatever the data
Reply AntennaOn(ReaderState& reader, const Bytes& data);
Reply AntennaOff(ReaderState& reader, const Bytes& data);
Reply WriteUserport(ReaderState& reader, const Bytes& data);
Reply WriteMasterKey(ReaderState& reader, const Bytes& data);

// Registers.
Reply ReadRegister(ReaderState& reader, const Bytes& data);
Reply WriteRegister(ReaderState& reader, const Bytes& data);
Reply ApplyRegisters(ReaderState& reader, const Bytes& data);  // "ox"

// The card, through the reader's own commands.
Reply Select(ReaderState& reader, const Bytes& data);
Reply Multiselect(ReaderState& reader, const Bytes& data);
Reply ContinuousRead(ReaderState& reader, const Bytes& data);
Reply Login(ReaderState& reader, const Bytes& data);
Reply LockBlock(ReaderState& reader, const Bytes& data);
Reply ReadBlock(ReaderState& reader, const Bytes& data);
Reply WriteBlock(ReaderState& reader, const Bytes& data);
Reply ReadValue(ReaderState& reader, const Bytes& data);
Reply WriteValue(ReaderState& reader, const Bytes& data);
Reply IncrementValue(ReaderState& reader, const Bytes& data);
Reply DecrementValue(ReaderState& reader, const Bytes& data);
Reply CopyValue(ReaderState& reader, const Bytes& data);

// The card, through transfer blocks.
Reply Transfer(ReaderState& reader, const Bytes& data);
// Polyband and Brio: also their fixed halt sequence.
Reply TransferWithFixedHalt(ReaderState& reader, const Bytes& data);
Reply FixedHalt(ReaderState& reader, const Bytes& data);

// The SAM slots: "e".
Reply SamSlot(ReaderState& reader, const Bytes& data);

}  // namespace rdrsim
