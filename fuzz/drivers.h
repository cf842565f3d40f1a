// The fuzz drivers, one per target (fuzz_<name> runs Drive<Name>). Each takes the host's part
// of an input; the reader's answers are already on the fake line.
#pragma once

#include "fake_line.h"

namespace rdr::fuzz {

void DriveReceiveFrame(const Bytes& host);
void DriveReceiveText(const Bytes& host);
void DriveOpenComm(const Bytes& host);
void DriveOpenReader(const Bytes& host);
void DriveTranslate(const Bytes& host);
void DriveDesfire(const Bytes& host);
void DriveSamT1(const Bytes& host);
void DriveFirmware(const Bytes& host);
void DriveDes(const Bytes& host);
void DriveExports(const Bytes& host);

}  // namespace rdr::fuzz
