/*
 * Builds the channel and reader objects the drivers work on, and aborts the process when a call
 * breaks a limit. A driver opens a channel with OpenChannel, puts a reader on it with MakeReader,
 * and later deletes the reader and passes the channel to CloseChannel. The wait checks compare the
 * virtual clock of the shared fake line with a limit worked out from the channel's speed and
 * time-out.
 */
#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "comm/frame.h"

namespace rdr::fuzz {

Bytes HostPart::Take(size_t n) {
  // Compares n with what is left instead of adding it to pos_, so a huge n cannot overflow; the
  // result is simply shorter than asked.
  const size_t take = n < bytes_.size() - pos_ ? n : bytes_.size() - pos_;
  Bytes out(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
            bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + take));
  pos_ += take;
  return out;
}

// Returned by reference because the seed maker replaces the path with its simulator's port before
// a driver opens it.
std::string& PortPath() {
  static std::string path = "/dev/fuzz";
  return path;
}

CCommSerial* OpenChannel(uint8_t protocol, uint8_t flagMode, int32_t timeoutMs) {
  CCommSerial* comm = new CCommSerial();
  comm->commProtocol = protocol;
  if (!comm->Open(PortPath().c_str())) {
    std::fprintf(stderr, "cannot open %s\n", PortPath().c_str());
    std::abort();
  }
  std::snprintf(comm->portName, sizeof comm->portName, "%s", PortPath().c_str());
  comm->binFlagMode = flagMode;
  comm->commTimeout = timeoutMs;
  return comm;
}

void CloseChannel(CCommSerial* comm) {
  comm->Close();
  delete comm;
}

ReaderModel ModelFrom(uint8_t byte) {
  static constexpr ReaderModel kModels[] = {ReaderModel::kPolyband10,   ReaderModel::kBrio20,
                                            ReaderModel::kCobalt10,     ReaderModel::kTav10,
                                            ReaderModel::kBootloader01, ReaderModel::kUnknown};
  // The remainder maps any byte to one of the six models: 255 % 6 = 3 gives kTav10.
  return kModels[byte % (sizeof kModels / sizeof kModels[0])];
}

// The caller owns the result and must delete it; the reader only borrows `comm`.
CReaderClass* MakeReader(ReaderModel model, CCommSerial* comm, uint8_t station) {
  CReaderClass* reader = nullptr;
  switch (model) {
    case ReaderModel::kBootloader01:
      reader = new CReaderBootloader01();
      break;
    case ReaderModel::kBrio20:
      reader = new CReaderBrio20();
      break;
    case ReaderModel::kTav10:
      reader = new CReaderTav10();
      break;
    case ReaderModel::kCobalt10:
      reader = new CReaderCobalt10();
      break;
    case ReaderModel::kPolyband10:
      reader = new CReaderPolyband10();
      break;
    case ReaderModel::kUnknown:
      reader = new CReaderUnknown();
      break;
  }
  reader->comm = comm;
  reader->stationId = station;
  return reader;
}

DesfireResultHook& DesfireResults() {
  static DesfireResultHook hook = nullptr;
  return hook;
}

void CheckWaited(int64_t startNs, double limitMs, const char* what) {
  // While recording, time passes on the real clock and nowNs stands still, so there is nothing to
  // compare.
  if (Line().recording) return;
  const double waitedMs = static_cast<double>(Line().nowNs - startNs) / 1e6;
  if (waitedMs > limitMs) {
    std::fprintf(stderr, "%s waited %.1f ms, more than its time-outs allow (%.1f ms)\n", what,
                 waitedMs, limitMs);
    std::abort();
  }
}

double FrameWaitLimitMs(const CCommSerial& comm, int32_t timeoutMs) {
  // A start byte and header, 512 bytes and the trailer; the read windows round up to whole
  // milliseconds and the first wait's total adds 2 ms for its one byte.
  constexpr size_t kLongestFrame = kMaxBinaryPayload + kBinaryFrameOverhead + 1;
  constexpr double kRounding = 8;
  // Zero and negative time-outs both count as no wait.
  const double timeout = timeoutMs > 0 ? timeoutMs : 0;
  return timeout + kInterByteTimeoutMs + comm.WireMs(kLongestFrame) + kRounding;
}

double TextWaitLimitMs(const CCommSerial& comm, int32_t timeoutMs) {
  const double timeout = timeoutMs > 0 ? timeoutMs : 0;
  // A byte takes ten bits on the wire with its start and stop bits, hence 10000 / baud
  // milliseconds: about 1.04 ms at 9600. The fallback to 1 avoids a division by zero.
  const double lineMs = (kLineMax + 2) * 10000.0 / (comm.commBaudRate > 0 ? comm.commBaudRate : 1);
  return 2 * timeout + lineMs + 200;
}

void CheckText(const uint8_t* text, size_t capacity, const char* what) {
  // memchr stops at `capacity`, where strlen would run on past an unterminated buffer.
  if (std::memchr(text, 0, capacity) == nullptr) {
    std::fprintf(stderr, "%s: text not terminated within %zu bytes\n", what, capacity);
    std::abort();
  }
}

}  // namespace rdr::fuzz
