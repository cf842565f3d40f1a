// The channel object: opening and closing the port, raw reads and writes, read time-outs,
// draining the input and stopping a reader's continuous read.
#include "comm/comm_serial.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "comm/open_failure.h"
#include "platform/device_path.h"

namespace rdr {

// Taken by each channel when it is constructed, so a change here reaches later channels and not
// those that already exist.
int32_t defaultCommTimeout = 300;

namespace {
constexpr int32_t kAcceptedRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 968571};
constexpr int32_t kFallbackRate = 9600;
constexpr uint32_t kTotalMultiplierMs = 2;
constexpr int32_t kDrainChunk = 10;
constexpr size_t kDrainFirstRead = 50;
constexpr int32_t kAfterOpenDrain = 10;
constexpr int32_t kAroundStopDrain = 100;
constexpr size_t kDiscardChunk = 256;
constexpr int32_t kDiscardReads = 16;

}  // namespace

bool IsAcceptedBaudRate(int32_t rate) {
  for (int32_t accepted : kAcceptedRates) {
    if (rate == accepted) return true;
  }
  return false;
}

CCommSerial::CCommSerial() : commTimeout(defaultCommTimeout) {
  lineBuffer[0] = 0;
}

// The order matters: the path is resolved before the port is touched, the line state is set before
// any read, and the drain comes last because it already reads through the new handle.
bool CCommSerial::Open(const char* name) {
  // Reopening an open channel starts from a closed port rather than leaking the handle.
  Close();
  char path[platform::kMaxDevicePath];
  if (name == nullptr || !platform::DevicePath(name, path, sizeof path)) {
    RecordOpen(platform::OpenError{platform::OpenFault::kBadName, 0, 0}, nullptr);
    return false;
  }
  const bool opened = port.Open(path);
  // Recorded on success as well, so the thread's record describes this attempt and not an older
  // one.
  RecordOpen(port.LastOpenError(), path);
  if (!opened) return false;
  // A new handle has none of our time-outs yet.
  appliedReadTimeout = -1;

  platform::LineState state;
  // A rate outside the accepted list opens at the fallback: 14400 becomes 9600, while 19200 is
  // used as it is.
  state.baudRate =
      static_cast<uint32_t>(IsAcceptedBaudRate(commBaudRate) ? commBaudRate : kFallbackRate);
  state.dtrEnable = true;
  state.rtsEnable = false;
  port.SetState(state);

  ResetLine();
  debugOutput[0] = 0;
  traceLength = 0;
  debugOutputState = 0;
  timingPending = 0;
  binFlag = 0xFF;
  DrainInput(kAfterOpenDrain);
  return true;
}

// Closing a closed port does nothing, which lets Open call this every time. DTR and RTS are
// dropped first, while the handle can still reach them.
void CCommSerial::Close() {
  if (!port.IsOpen()) return;
  port.ClearDtr();
  port.ClearRts();
  port.Close();
}

uint32_t CCommSerial::Write(const uint8_t* bytes, uint32_t count) {
  if (count == 0) return 0;
  return Uint32From(port.Write(bytes, SizeFrom(count)));
}

void CCommSerial::Read(uint32_t count, uint8_t* buffer, uint32_t* got) {
  *got = count == 0 ? 0 : Uint32From(port.Read(buffer, SizeFrom(count)));
  // A short read may mean that the rest is still on its way. The mark makes DiscardPending read
  // the line even when nothing is waiting yet.
  if (*got < count) lineInDoubt = true;
}

void CCommSerial::SetReadTimeout(int32_t timeoutMs) {
  // A negative time-out would read as some 49 days; it means no wait.
  ApplyReadTimeouts(timeoutMs < 0 ? 0 : timeoutMs, true);
}

void CCommSerial::SetReadWindow(PrecisionTimer& deadline) {
  const double left = deadline.CountdownRemainingMs();
  const double capped = std::min(left, static_cast<double>(INT32_MAX));
  // Rounding up and the floor of 1 keep a nearly spent deadline from becoming 0, which would
  // select the return-at-once mode: 0.3 ms left gives 1. The cap above keeps the cast within
  // range.
  ApplyReadTimeouts(std::max(1, static_cast<int32_t>(std::ceil(capped))), false);
}

double CCommSerial::WireMs(size_t bytes) const {
  // Counts ten bits on the wire for each byte, times 1000 for milliseconds: 96 bytes at 9600 baud
  // take 100 ms. A rate of 0 or less gives 0 instead of a division by zero.
  return commBaudRate > 0 ? static_cast<double>(bytes) * 10000.0 / commBaudRate : 0.0;
}

void CCommSerial::ApplyReadTimeouts(int32_t totalMs, bool perByte) {
  // Skips the port call when nothing changes. This holds only while the cached pair matches the
  // handle, so Open has to reset it.
  if (totalMs == appliedReadTimeout && perByte == appliedPerByte) return;
  appliedReadTimeout = totalMs;
  appliedPerByte = perByte;
  platform::ReadTimeouts timeouts;
  if (totalMs != 0) {
    timeouts.interval = kInterByteTimeoutMs;
    timeouts.totalMultiplier = perByte ? kTotalMultiplierMs : 0;
    timeouts.totalConstant = static_cast<uint32_t>(totalMs);
  } else {
    timeouts.interval = platform::ReadTimeouts::kReturnAtOnce;
  }
  port.SetTimeouts(timeouts);
}

// `count` sets the effort, not a number of bytes: 100 gives k = 6, so a first read with time-out 6
// and then up to 7 reads of 10 bytes. 10 gives 0, raised to 1 because a time-out of 0 would not
// wait at all. The first empty read ends the loop early.
void CCommSerial::DrainInput(int32_t count) {
  port.Purge();
  int32_t k = count / 16;
  if (k < 1) k = 1;
  uint8_t scrap[kDrainFirstRead];
  uint32_t got = 0;
  SetReadTimeout(k);
  Read(kDrainFirstRead, scrap, &got);
  SetReadTimeout(kDrainChunk);
  int32_t reads = 0;
  do {
    Read(kDrainChunk, scrap, &got);
    ++reads;
  } while (got > 0 && reads < k + 1);
  ResetReceive();
}

void CCommSerial::DiscardPending() {
  // The quick way out, taken before most of the work: with no short read behind it and nothing
  // waiting, only the receive state needs a reset.
  if (!lineInDoubt && port.Waiting() == 0) {
    ResetReceive();
    return;
  }
  SetReadTimeout(0);
  uint8_t scrap[kDiscardChunk];
  uint32_t got = 0;
  // Bounded, so that a reader that never stops talking cannot hold the call.
  for (int32_t reads = 0; reads < kDiscardReads; ++reads) {
    Read(sizeof scrap, scrap, &got);
    if (got == 0) break;
  }
  // Read marks the line on every short read, including the empty one that ends the loop, so the
  // mark is set afresh here. It stays only if the last of the 16 reads still brought bytes.
  lineInDoubt = got != 0;
  ResetReceive();
}

void CCommSerial::StopContinuousRead(int32_t timeoutMs) {
  // The stop byte belongs to the text protocol, so a binary channel is left alone.
  if (commProtocol == RDR_PROTOCOL_BINARY) return;
  const uint8_t stop = '.';
  Write(&stop, 1);
  // Data already streaming is thrown away first, so that the second stop's '?' can be told from
  // leftover output.
  DrainInput(kAroundStopDrain);
  Write(&stop, 1);
  // A wait of 0 would make the first read return at once and end the loop before the reader could
  // reply.
  const int32_t wait = timeoutMs == 0 ? 10 : timeoutMs;
  SetReadTimeout(wait);
  PrecisionTimer countdown;
  countdown.Start(wait);
  for (;;) {
    uint8_t c = 0;
    uint32_t got = 0;
    Read(1, &c, &got);
    if (got == 1 && c == '?') break;
    // A read that came back empty waited its whole time, or the line has hung up and every
    // further read would come back at once.
    if (got == 0 || countdown.CountdownExpired() || !port.IsOpen()) break;
  }
  DrainInput(kAroundStopDrain);
}

bool CCommSerial::ApplyBaudRate(int32_t rate) {
  platform::LineState state;
  // The current state is fetched so that just the rate changes and DTR and RTS keep their
  // settings.
  port.GetState(state);
  state.baudRate = static_cast<uint32_t>(rate);
  return port.SetState(state);
}

void CCommSerial::ExtFunction(uint32_t code) {
  platform::LineState state;
  if (!port.GetState(state)) return;
  switch (code) {
    case RDR_EXT_RTS_ON:
    case RDR_EXT_RTS_OFF:
      state.rtsEnable = code == RDR_EXT_RTS_ON;
      break;
    case RDR_EXT_DTR_ON:
    case RDR_EXT_DTR_OFF:
      state.dtrEnable = code == RDR_EXT_DTR_ON;
      break;
    case RDR_EXT_BREAK_ON:
      // Break is switched by port calls of its own, so both break cases return without writing the
      // line state back.
      port.SetBreak();
      return;
    case RDR_EXT_BREAK_OFF:
      port.ClearBreak();
      return;
    default:
      break;
  }
  port.SetState(state);
}

uint8_t CCommSerial::TakeBinFlag() {
  const uint8_t flag = binFlag;
  binFlag = 0xFF;
  return flag;
}

uint8_t CCommSerial::BinProtocol() const {
  // Gives 0 outside the binary protocol, 2 when `binFlagMode` is 1, and 1 for any other mode.
  if (commProtocol != RDR_PROTOCOL_BINARY) return 0;
  return binFlagMode == 1 ? 2 : 1;
}

}  // namespace rdr
