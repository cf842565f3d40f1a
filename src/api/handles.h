// The opaque handles of the C interface and the objects behind them.
#pragma once

#include "comm/comm_serial.h"
#include "rdr/rdr.h"

namespace rdr {

inline CCommSerial* AsComm(RDR_COMM handle) { return reinterpret_cast<CCommSerial*>(handle); }
inline RDR_COMM ToHandle(CCommSerial* comm) { return reinterpret_cast<RDR_COMM>(comm); }

}  // namespace rdr
