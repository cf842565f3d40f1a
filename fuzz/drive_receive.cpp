// The binary frame receiver and the ascii line receiver, in every receive mode and with mode
// changes between calls, each call checked against its buffer and its time-outs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "comm/frame.h"
#include "drivers.h"
#include "harness.h"
#include "rdr/rdr.h"

namespace rdr::fuzz {

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

constexpr int32_t kTimeouts[] = {300, 50, 1, 0, -5, 2000, 20, 1000};
constexpr int kMaxSteps = 64;
// A call that never waits still looks at the clock a few times.
constexpr double kNoWaitMs = 1.0;

struct Step {
  uint8_t mode;
  bool release;
  int calls;
};

Step NextStep(HostPart& host) {
  const uint8_t s = host.Byte();
  return Step{static_cast<uint8_t>(s % 3), (s & 0x04) == 0, 1 + ((s >> 3) & 3)};
}

// Steps run while the host part or the answers last.
template <typename Receive>
void RunSteps(CCommSerial* comm, HostPart& host, Receive receive) {
  for (int i = 0; i < kMaxSteps; ++i) {
    if (host.AtEnd() && Line().answers.empty()) break;
    const Step step = NextStep(host);
    if (step.release) Line().ReleaseNext();
    if (step.mode != comm->contRcv) {
      RDR_SetCommContRcv(reinterpret_cast<RDR_COMM>(comm), step.mode);
    }
    for (int c = 0; c < step.calls; ++c) receive(comm);
  }
}

// A frame handed out must have come over the line whole, with its check byte right.
void CheckFrameSent(const CCommSerial* comm, const uint8_t* payload, size_t length) {
  if (length == 0) return;
  if (comm->contRcv == RDR_RECEIVE_RAW) {
    if (!Line().WasSent(payload, length)) Fail("raw bytes never sent");
    return;
  }
  const size_t flag = comm->binFlagMode == 1 ? 1 : 0;
  const size_t n = length + flag;
  Bytes frame{n > 256 ? kStxLong : kStx, kAnswerAddress, static_cast<uint8_t>(n & 0xFF)};
  if (flag != 0) frame.push_back(comm->binFlag);
  frame.insert(frame.end(), payload, payload + length);
  uint8_t bcc = 0;
  for (size_t i = 1; i < frame.size(); ++i) bcc ^= frame[i];
  frame.push_back(bcc);
  frame.push_back(kEtx);
  if (!Line().WasSent(frame.data(), frame.size())) Fail("frame handed out was never sent whole");
}

}  // namespace

void DriveReceiveFrame(const Bytes& bytes) {
  HostPart host(bytes);
  const uint8_t setup = host.Byte();
  CCommSerial* comm = OpenChannel(RDR_PROTOCOL_BINARY, setup & 1, kTimeouts[(setup >> 1) & 7]);
  RunSteps(comm, host, [](CCommSerial* c) {
    auto buffer = std::make_unique<uint8_t[]>(kMaxBinaryPayload);
    // Left at the top when the receiver does not set it.
    size_t length = SIZE_MAX;
    const int64_t start = Line().nowNs;
    c->ReceiveFrame(buffer.get(), &length);
    const size_t limit = c->contRcv == RDR_RECEIVE_RAW ? kRawMax : kMaxBinaryPayload;
    if (length > limit) {
      std::fprintf(stderr, "frame length %zu\n", length);
      std::abort();
    }
    CheckFrameSent(c, buffer.get(), length);
    CheckWaited(start, c->contRcv == 0 ? FrameWaitLimitMs(*c, c->commTimeout) : kNoWaitMs,
                "ReceiveFrame");
  });
  CloseChannel(comm);
}

void DriveReceiveText(const Bytes& bytes) {
  HostPart host(bytes);
  const uint8_t setup = host.Byte();
  CCommSerial* comm = OpenChannel(RDR_PROTOCOL_ASCII, 0, kTimeouts[setup & 7]);
  comm->commBaudRate = (setup & 8) != 0 ? 115200 : 9600;
  RunSteps(comm, host, [](CCommSerial* c) {
    auto buffer = std::make_unique<char[]>(kLineMax + 1);
    const int64_t start = Line().nowNs;
    const size_t length = c->ReceiveText(buffer.get());
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.get());
    if (c->contRcv != RDR_RECEIVE_RAW) {
      CheckText(bytes, kLineMax + 1, "ReceiveText");
      if (!Line().WasSent(bytes, std::strlen(buffer.get()))) Fail("line never sent");
    } else if (length > 0 && !Line().WasSent(bytes + 1, length - 1)) {
      Fail("raw bytes never sent");
    }
    if (length > kLineMax) {
      std::fprintf(stderr, "text length %zu\n", length);
      std::abort();
    }
    CheckWaited(start, c->contRcv == 0 ? TextWaitLimitMs(*c, c->commTimeout) : kNoWaitMs,
                "ReceiveText");
  });
  CloseChannel(comm);
}

}  // namespace rdr::fuzz
