// The opaque handles of the C interface and the objects behind them.
#pragma once

#include "comm/comm_serial.h"
#include "rdr/rdr.h"
#include "reader/reader_class.h"

namespace rdr {

inline CCommSerial* AsComm(RDR_COMM handle) {
  return reinterpret_cast<CCommSerial*>(handle);
}
inline RDR_COMM ToHandle(CCommSerial* comm) {
  return reinterpret_cast<RDR_COMM>(comm);
}
inline CReaderClass* AsReader(RDR_READER handle) {
  return reinterpret_cast<CReaderClass*>(handle);
}
inline RDR_READER ToHandle(CReaderClass* reader) {
  return reinterpret_cast<RDR_READER>(reader);
}

// The channel of a reader handle; null for a null handle.
inline CCommSerial* CommOf(RDR_READER handle) {
  CReaderClass* reader = AsReader(handle);
  return reader != nullptr ? reader->comm : nullptr;
}

}  // namespace rdr
