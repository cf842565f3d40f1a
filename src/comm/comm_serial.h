// The serial channel: the open port and every per-connection state of the reader link
// (wire protocol, receive state, time-out, receive mode, response timing, trace).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "comm/comm_class.h"
#include "comm/precision_timer.h"
#include "platform/length.h"
#include "platform/serial_port.h"
#include "rdr/rdr.h"

namespace rdr {

inline constexpr size_t kLineMax = 1024;          // characters of one ascii answer line
inline constexpr size_t kMaxBinaryPayload = 512;  // bytes of one binary frame's payload
inline constexpr size_t kMaxAsciiFrame = 1027;    // characters of one ascii command
inline constexpr size_t kRawMax = 255;            // bytes one raw-mode receive hands out
inline constexpr size_t kPortNameMax = 127;       // characters of a port name
inline constexpr size_t kTraceMax = 2047;         // characters of the trace text

inline constexpr int32_t kInterByteTimeoutMs = 50;

// The response time-out that every channel constructed from now on starts with.
extern int32_t defaultCommTimeout;

// The eight rates the channel accepts; any other is replaced by 9600.
bool IsAcceptedBaudRate(int32_t rate);

class CCommSerial final : public CCommClass {
 public:
  CCommSerial();

  bool Open(const char* name) override;
  void Close() override;
  uint32_t Write(const uint8_t* bytes, uint32_t count) override;
  void Read(uint32_t count, uint8_t* buffer, uint32_t* got) override;
  void StopContinuousRead(int32_t timeoutMs) override;
  void SetReadTimeout(int32_t timeoutMs) override;
  // A read that ends when `deadline` runs out (at least a millisecond from now) or when the
  // inter-byte gap passes, however many bytes it asks for.
  void SetReadWindow(PrecisionTimer& deadline);
  // Milliseconds that `bytes` take on the wire at the channel's rate, ten bits a byte.
  double WireMs(size_t bytes) const;

  // Purges the port, reads away what is still arriving (longer for a larger count) and
  // resets the receive state.
  void DrainInput(int32_t count);
  // Drops what has arrived and not been taken, without waiting for more, and resets the
  // receive state. Touches the port only when bytes are buffered or the line is in doubt.
  void DiscardPending();
  // Switches the wire protocol. The two receivers keep their half-assembled answers in the
  // same state fields, each counting them its own way, so nothing is carried across.
  void SetProtocol(uint8_t protocol) {
    commProtocol = protocol;
    ResetReceive();
  }
  // Empties the line and the binary receive state, as a change of receive mode or protocol
  // does.
  void ResetReceive() {
    ResetLine();
    rxState = 0;
    rxRemaining = 0;
    rxBcc = 0;
  }

  // The settings that the exports and the reader layer change. The fields stay where they
  // are (their layout is fixed), but only the channel writes them. SetProtocol above is one.
  // The rate stored for the next Open; ApplyBaudRate changes the open port's.
  void SetBaudRateSetting(int32_t rate) { commBaudRate = rate; }
  void SetTimeout(int32_t milliseconds) { commTimeout = milliseconds; }
  // A new receive mode starts from an empty receive state.
  void SetReceiveMode(uint8_t mode) {
    ResetReceive();
    contRcv = mode;
  }
  void SetTrace(bool on) { debugOutputState = on ? 1 : 0; }
  uint8_t TraceState() const { return debugOutputState; }
  // Restores a state that TraceState returned.
  void RestoreTrace(uint8_t state) { debugOutputState = state; }
  void EnableTiming() { timingEnabled = 1; }
  // Whether binary answers carry a flag byte (found by the reader layer's configuration).
  void SetBinFlagMode(bool on) { binFlagMode = on ? 1 : 0; }

  // Frames one command for the current protocol and writes it. Returns the bytes written,
  // 0 when the frame is too long for the protocol, none when there is nothing to send.
  std::optional<size_t> SendFrame(uint8_t stationId, const uint8_t* command, size_t commandLength,
                                  const uint8_t* data, size_t dataLength);
  // One ascii answer into `buffer` (kLineMax + 1 bytes) as a zero-terminated text; in raw
  // mode a count byte followed by the bytes. Returns the answer's length: the line's (a zero
  // byte inside it included), or in raw mode the block's (count byte and bytes); 0 when
  // nothing came.
  size_t ReceiveText(char* buffer);
  // One binary answer's payload into `buffer` (kMaxBinaryPayload bytes); `length` is 0 when
  // nothing complete arrived.
  void ReceiveFrame(uint8_t* buffer, size_t* length);
  // One answer in the current protocol with `timeoutMs` in place of commTimeout. `length` is
  // left as it is when the protocol is neither ascii nor binary.
  void ReceiveResponse(int32_t timeoutMs, uint8_t* buffer, size_t* length);

  // Response timing and trace.
  void StartTiming(size_t commandBytes);
  void TimingFirstByte();
  void TimingNoByte();
  float Timing() const;
  void TraceSent(const uint8_t* frame, size_t length);
  void TraceReceived(const uint8_t* bytes, size_t count);
  void TraceReceiveBegin() { traceRxMarked = false; }
  // Copies the trace text into `out` (kTraceMax + 1 bytes) and empties it.
  char* TakeDebugOutput(char* out);
  // Returns binFlag and marks it as reported (0xFF).
  uint8_t TakeBinFlag();
  // 0 ascii, 1 binary, 2 binary with flag byte.
  uint8_t BinProtocol() const;

  // GetCommState, the rate, SetCommState; false when the driver refuses the rate.
  bool ApplyBaudRate(int32_t rate);
  // EscapeCommFunction-style codes: 3/4 RTS on/off, 5/6 DTR on/off, 8/9 break on/off.
  void ExtFunction(uint32_t code);
  intptr_t PortHandle() const { return port.NativeHandle(); }

  uint8_t rxState = 0;
  uint8_t rxStartByte = 0x02;
  uint32_t rxRemaining = 0;
  uint8_t rxBcc = 0;
  char lineBuffer[kLineMax + 1];
  int32_t linePos = 0;
  // Length of the last answer ReceiveResponse delivered, whole (RDR_GetResponseLength).
  int32_t responseLength = 0;
  platform::SerialPort port;  // holds the port handle; closed until Open
  char portName[kPortNameMax + 1] = {};
  int32_t commTimeout;
  int32_t commBaudRate = 9600;
  uint8_t commProtocol = RDR_PROTOCOL_ASCII;
  uint8_t binFlagMode = 0;
  uint8_t binFlag = 0xFF;
  uint8_t timingPending = 0;
  uint8_t timingEnabled = 0;
  PrecisionTimer timer;
  double responseTime = 0;
  double transmitTime = 0;
  char debugOutput[kTraceMax + 1] = {};
  uint8_t debugOutputState = 0;
  uint8_t contRcv = 0;
  int32_t appliedReadTimeout = -1;  // none applied yet
  bool appliedPerByte = true;       // its total grows with the count read (SetReadTimeout)
  // A read that waited came back short (a time-out ended it): the reader may still be sending,
  // so the next send-and-receive reads away what arrives before it sends. A clean exchange
  // leaves the line in step and costs no such read.
  bool lineInDoubt = true;

 private:
  void ResetLine() {
    lineBuffer[0] = 0;
    linePos = 0;
  }
  // linePos keeps its documented int32 type; the receivers count the line in size_t.
  size_t LineLength() const { return SizeFrom(linePos); }
  void SetLineLength(size_t length) { linePos = Int32From(length); }

  // Appends one received ascii character to the line, dropping CR and LF at its start.
  void AppendLineChar(uint8_t c);
  bool LineEndsWithCrLf() const;
  size_t DeliverLine(char* buffer);
  size_t ReceiveTextNormal(char* buffer);
  size_t ReceiveTextRaw(char* buffer);
  size_t ReceiveTextContinuous(char* buffer);
  void ReceiveFrameNormal(uint8_t* buffer, size_t* length);
  void ReceiveFrameRaw(uint8_t* buffer, size_t* length);
  void ReceiveFrameContinuous(uint8_t* buffer, size_t* length);
  void ApplyReadTimeouts(int32_t totalMs, bool perByte);
  void TraceAppend(const char* text, size_t length);
  void TraceMark();
  void TraceHexBytes(const uint8_t* bytes, size_t count);

  size_t traceLength = 0;
  bool traceRxMarked = false;
};

// Saves contRcv, sets it to 0 and puts it back when the scope ends: the exchanges that must
// see normal receive mode whatever the host chose.
class ContRcvSuspend {
 public:
  explicit ContRcvSuspend(CCommSerial* comm) : comm_(comm), saved_(comm->contRcv) {
    comm_->contRcv = 0;
  }
  ~ContRcvSuspend() { comm_->contRcv = saved_; }
  ContRcvSuspend(const ContRcvSuspend&) = delete;
  ContRcvSuspend& operator=(const ContRcvSuspend&) = delete;

 private:
  CCommSerial* comm_;
  uint8_t saved_;
};

}  // namespace rdr
