// Any sequence of exports on one channel and reader: protocol and receive-mode switches, every
// send and receive variant, bytes the reader sends by itself, trace, timing, DESFire. After
// each call the channel's receive state must be one a receiver can go on from, every host
// buffer is exactly its documented size, no call waits beyond its time-outs, and no send-and-
// receive reports an answer when the reader gave none to its command.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "api/process_desfire_context.h"
#include "drivers.h"
#include "harness.h"
#include "rdr/rdr.h"

namespace rdr::fuzz {

namespace {

constexpr int kMaxCalls = 48;
constexpr int32_t kTimeouts[] = {300, 40, 1, 0, -3, 1200, 15, 100};
constexpr const char* kCommands[] = {"v",  "antenna on", "iso reqa", "t",
                                     "pw", "read block", "",         "multiselect"};
constexpr size_t kTraceOut = 2048;
// What DiscardPending reads away in one call; a larger heap of unread bytes may outlast it.
constexpr size_t kDiscardReach = 4096;
// A call that never waits still looks at the clock a few times.
constexpr double kNoWaitMs = 1.0;

void Fail(const char* what, int call) {
  std::fprintf(stderr, "call %d: %s\n", call, what);
  std::abort();
}

// The receive state every receiver can go on from, whatever was called before.
void CheckChannel(const CCommSerial& comm, int call) {
  if (comm.commProtocol != RDR_PROTOCOL_ASCII && comm.commProtocol != RDR_PROTOCOL_BINARY) {
    Fail("protocol out of range", call);
  }
  if (comm.linePos < 0 || static_cast<size_t>(comm.linePos) > kLineMax + 1) {
    Fail("line position outside the line buffer", call);
  }
  if (comm.rxState > 6 || comm.rxRemaining > kMaxBinaryPayload)
    Fail("frame state out of range", call);
  if (comm.rxState == 4 &&
      static_cast<size_t>(comm.linePos) + comm.rxRemaining + 2 > sizeof comm.lineBuffer) {
    Fail("the announced payload does not fit behind the kept bytes", call);
  }
  if (comm.commProtocol == RDR_PROTOCOL_ASCII && comm.rxState != 0) {
    Fail("a binary frame state survived the switch to ascii", call);
  }
}

// Host data of exactly its documented size: ascii a text (explicit variants: `length` bytes
// without a terminator), binary a count byte and the bytes.
std::unique_ptr<uint8_t[]> HostData(bool ascii, bool explicitLength, const Bytes& bytes) {
  const size_t size = explicitLength ? bytes.size() : bytes.size() + 1;
  auto data = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  if (explicitLength) {
    if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
  } else if (ascii) {
    for (size_t i = 0; i < bytes.size(); ++i) data[i] = bytes[i] == 0 ? 'A' : bytes[i];
    data[bytes.size()] = 0;
  } else {
    data[0] = static_cast<uint8_t>(bytes.size());
    if (!bytes.empty()) std::memcpy(data.get() + 1, bytes.data(), bytes.size());
  }
  return data;
}

class Session {
 public:
  Session(CCommSerial* comm, CReaderClass* reader) : comm_(comm), reader_(reader) {}

  void Run(HostPart& host) {
    for (int call = 0; call < kMaxCalls && !host.AtEnd(); ++call) {
      const uint8_t choice = host.Byte();
      const int64_t start = Line().nowNs;
      const size_t answersBefore = Line().unanswered;
      const size_t pendingBefore = Line().Pending();
      double limit = kNoWaitMs;
      bool sendAndReceive = false;
      bool answered = true;
      switch (choice % 14) {
        case 0:
          RDR_SetCommProtocol(Comm(), host.Byte() & 1);
          break;
        case 1:
          RDR_SetCommContRcv(Comm(), host.Byte() % 3);
          break;
        case 2:
          Line().ReleaseNext();  // the reader talks by itself
          break;
        case 3:
        case 4: {
          sendAndReceive = true;
          // The discard before the send reads without waiting, and the fake line writes at once.
          limit = ReceiveLimit(false, comm_->commTimeout) + kNoWaitMs;
          answered = SendGetData(host, choice % 14 == 4);
          break;
        }
        case 5:
        case 6: {
          const int32_t timeout = kTimeouts[host.Byte() % 8];
          limit = ReceiveLimit(true, timeout);
          answered = GetData(timeout, choice % 14 == 6);
          break;
        }
        case 7: {
          const Bytes data = host.Take(host.Byte() % 24);
          const bool explicitLength = (host.Byte() & 1) != 0;
          auto buffer = HostData(Ascii(), explicitLength, data);
          const char* command = kCommands[host.Byte() % (sizeof kCommands / sizeof *kCommands)];
          if (explicitLength) {
            RDR_SendCommand2(Reader(), command, buffer.get(), static_cast<int32_t>(data.size()));
          } else {
            RDR_SendCommand(Reader(), command, buffer.get());
          }
          limit = kNoWaitMs;
          break;
        }
        case 8: {
          RDR_SetDebugOutputState(Reader(), host.Byte() & 1);
          auto trace = std::make_unique<char[]>(kTraceOut);
          RDR_GetDebugOutput(Reader(), trace.get());
          CheckText(reinterpret_cast<uint8_t*>(trace.get()), kTraceOut, "RDR_GetDebugOutput");
          break;
        }
        case 9:
          RDR_StartTimer(Reader());
          static_cast<void>(RDR_GetTiming(Reader()));
          break;
        case 10:
          limit = Desfire(host);
          break;
        case 11:
          RDR_SetCommTimeout(Comm(), kTimeouts[host.Byte() % 8]);
          break;
        case 12:
          // Draining reads for a while after a purge; its bound is its own.
          RDR_EmptyCommRcvBuffer(Comm());
          limit = 1e9;
          break;
        default:
          static_cast<void>(RDR_GetResponseLength(Reader()));
          static_cast<void>(RDR_GetBinFlag(Reader()));
          break;
      }
      CheckChannel(*comm_, call);
      CheckWaited(start, limit, "an export");
      // An exchange whose command found no answer on the line cannot hand one out: whatever
      // had arrived before the command was read away first.
      if (sendAndReceive && Line().unanswered > answersBefore && pendingBefore <= kDiscardReach &&
          answered && !Line().recording) {
        Fail("a send-and-receive handed out bytes that arrived before its command", call);
      }
    }
  }

 private:
  RDR_COMM Comm() const { return reinterpret_cast<RDR_COMM>(comm_); }
  RDR_READER Reader() const { return reinterpret_cast<RDR_READER>(reader_); }
  bool Ascii() const { return comm_->commProtocol == RDR_PROTOCOL_ASCII; }

  double ReceiveLimit(bool keepsMode, int32_t timeoutMs) const {
    if (keepsMode && comm_->contRcv != RDR_RECEIVE_NORMAL) return kNoWaitMs;
    return Ascii() ? TextWaitLimitMs(*comm_, timeoutMs) : FrameWaitLimitMs(*comm_, timeoutMs);
  }

  // Whether the output holds an answer.
  static bool HasAnswer(const uint8_t* out, int32_t length, bool explicitLength) {
    return explicitLength ? length > 0 : out[0] != 0;
  }

  bool SendGetData(HostPart& host, bool explicitLength) {
    const Bytes data = host.Take(host.Byte() % 24);
    const char* command = kCommands[host.Byte() % (sizeof kCommands / sizeof *kCommands)];
    auto buffer = HostData(Ascii(), explicitLength, data);
    const size_t outSize = Ascii() ? kAsciiOut : (explicitLength ? kExplicitOut : kBinaryOut);
    auto out = std::make_unique<uint8_t[]>(outSize);
    int32_t length = -1;
    const bool ascii = Ascii();
    if (explicitLength) {
      RDR_SendCommandGetData2(Reader(), command, buffer.get(), static_cast<int32_t>(data.size()),
                              out.get(), &length);
      if (length < 0 || static_cast<size_t>(length) > outSize) Fail("length outside the output", 0);
    } else {
      RDR_SendCommandGetData(Reader(), command, buffer.get(), out.get());
    }
    if (ascii) CheckText(out.get(), outSize, "RDR_SendCommandGetData");
    return HasAnswer(out.get(), length, explicitLength);
  }

  bool GetData(int32_t timeout, bool explicitLength) {
    const bool ascii = Ascii();
    const bool raw = comm_->contRcv == RDR_RECEIVE_RAW;
    const size_t outSize = raw     ? kRawOut
                           : ascii ? kAsciiOut
                                   : (explicitLength ? kExplicitOut : kBinaryOut);
    auto out = std::make_unique<uint8_t[]>(outSize);
    int32_t length = -1;
    if (explicitLength) {
      RDR_GetDataTimeout2(Reader(), out.get(), &length, timeout);
      if (length < 0 || static_cast<size_t>(length) > outSize) Fail("length outside the output", 0);
    } else {
      RDR_GetDataTimeout(Reader(), out.get(), timeout);
    }
    if (ascii && !raw) CheckText(out.get(), outSize, "RDR_GetData");
    return HasAnswer(out.get(), length, explicitLength);
  }

  // A few DESFire operations with short inputs; each exchange may wait as a receive does.
  double Desfire(HostPart& host) {
    const uint8_t op = host.Byte();
    const Bytes input = host.Take(host.Byte() % 20);
    const bool ascii = Ascii();
    auto in = std::make_unique<uint8_t[]>(2 * input.size() + 2);
    if (ascii) {
      for (size_t i = 0; i < input.size(); ++i) {
        std::snprintf(reinterpret_cast<char*>(in.get()) + 2 * i, 3, "%02X", input[i]);
      }
      in[2 * input.size()] = 0;
    } else {
      in[0] = static_cast<uint8_t>(input.size());
      if (!input.empty()) std::memcpy(in.get() + 1, input.data(), input.size());
    }
    const size_t outSize = ascii ? kAsciiOut : kBinaryOut;
    auto out = std::make_unique<uint8_t[]>(outSize);
    const size_t writesBefore = Line().writes;
    RDR_DESFire(Reader(), op, in.get(), out.get());
    if (ascii) CheckText(out.get(), outSize, "RDR_DESFire");
    // Every exchange of the operation (a frame may be read twice) may wait a whole receive;
    // the SAM's exchanges a second each.
    const double exchanges = static_cast<double>(Line().writes - writesBefore) * 2 + 2;
    const int32_t timeout = comm_->commTimeout;
    const double per =
        (ascii ? TextWaitLimitMs(*comm_, timeout) : FrameWaitLimitMs(*comm_, timeout)) + 1000;
    return exchanges * per;
  }

  CCommSerial* comm_;
  CReaderClass* reader_;
};

}  // namespace

void DriveExports(const Bytes& bytes) {
  HostPart host(bytes);
  ProcessDesfireContext() = DesfireContext{};
  const uint8_t setup = host.Byte();
  CCommSerial* comm = OpenChannel((setup & 1) != 0 ? RDR_PROTOCOL_BINARY : RDR_PROTOCOL_ASCII,
                                  (setup >> 1) & 1, kTimeouts[(setup >> 2) & 7]);
  comm->commBaudRate = (setup & 0x20) != 0 ? 115200 : 9600;
  CReaderClass* reader = MakeReader(ModelFrom(host.Byte()), comm, 1);
  Session(comm, reader).Run(host);
  delete reader;
  CloseChannel(comm);
}

}  // namespace rdr::fuzz
