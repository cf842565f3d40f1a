// The binary receiver: one answer frame (STX | 00 | LEN | [FLAG] | payload | BCC | ETX) in
// the normal, raw and continuous receive modes. The receive state lives in the channel.
#include <cmath>
#include <cstring>

#include "comm/comm_serial.h"
#include "comm/frame.h"

namespace rdr {

namespace {
// Payload length from LEN: 0 stands for 256, and STX 0x82 adds 256.
uint32_t PayloadLength(uint8_t startByte, uint8_t len) {
  uint32_t n = len == 0 ? 256u : len;
  if (startByte == kStxLong) n += 256;
  return n;
}

bool IsStart(uint8_t b) {
  return b == kStx || b == kStxLong;
}
}  // namespace

void CCommSerial::ReceiveFrame(uint8_t* buffer, size_t* length) {
  TraceReceiveBegin();
  if (contRcv == RDR_RECEIVE_RAW) {
    ReceiveFrameRaw(buffer, length);
  } else if (contRcv == RDR_RECEIVE_CONTINUOUS) {
    ReceiveFrameContinuous(buffer, length);
  } else {
    ReceiveFrameNormal(buffer, length);
  }
}

// Normal mode: waits up to commTimeout for the start byte; the rest of the frame then gets
// one inter-byte gap plus the wire time of the bytes its header announces, so a reader that
// dribbles a long frame cannot hold the call beyond that. A complete but bad frame is
// dropped and the wait for a start byte goes on within what is left of commTimeout; a frame
// cut short means the reader went quiet, so the call ends there.
void CCommSerial::ReceiveFrameNormal(uint8_t* buffer, size_t* length) {
  *length = 0;
  // Normal mode always ends in state 0: any other state is a frame half assembled by the
  // continuous receiver, which counts its states differently. It is dropped rather than
  // read on from the middle with the wrong layout.
  if (rxState != 0) ResetReceive();
  PrecisionTimer callDeadline;
  callDeadline.Start(commTimeout);
  PrecisionTimer frameDeadline;
  bool waited = false;
  uint32_t got = 0;
  for (;;) {
    switch (rxState) {
      case 0: {
        int32_t wait = commTimeout;
        if (waited) {
          const double left = callDeadline.CountdownRemainingMs();
          if (left <= 0) return;
          wait = static_cast<int32_t>(std::ceil(left));
        }
        waited = true;
        SetReadTimeout(wait);
        uint8_t b = 0;
        Read(1, &b, &got);
        if (got == 0) {
          TimingNoByte();
          return;
        }
        TimingFirstByte();
        TraceReceived(&b, 1);
        rxStartByte = b;
        if (!IsStart(b)) {
          // Not the start of an answer: the line is out of step until it has been read away.
          lineInDoubt = true;
          return;
        }
        frameDeadline.Start(kInterByteTimeoutMs + WireMs(2));
        rxState = 1;
        break;
      }
      case 1: {
        SetReadWindow(frameDeadline);
        uint8_t header[2];
        Read(2, header, &got);
        TraceReceived(header, got);
        if (got == 2 && header[0] == kAnswerAddress) {
          rxRemaining = PayloadLength(rxStartByte, header[1]);
          rxBcc = header[1];
          frameDeadline.CountdownExtend(WireMs(rxRemaining + 2));
          rxState = 2;
          continue;  // straight on to the payload
        }
        rxState = 0;
        if (got < 2) return;
        break;
      }
      case 2: {
        SetReadWindow(frameDeadline);
        if (binFlagMode == 1) {
          uint8_t flag = 0;
          Read(1, &flag, &got);
          if (got == 0) {
            rxState = 0;
            return;
          }
          TraceReceived(&flag, 1);
          rxBcc ^= flag;
          --rxRemaining;
          binFlag = flag;
          SetReadWindow(frameDeadline);
        }
        if (rxRemaining > kMaxBinaryPayload) {  // never: LEN counts the flag byte
          ResetReceive();
          return;
        }
        if (rxRemaining > 0) {
          Read(rxRemaining, buffer, &got);
          TraceReceived(buffer, got);
          if (got < rxRemaining) {
            rxState = 0;
            return;
          }
          for (uint32_t i = 0; i < rxRemaining; ++i) rxBcc ^= buffer[i];
        } else {
          got = 1;  // nothing to read: on to the trailer
        }
        rxState = 3;
        break;
      }
      default: {
        SetReadWindow(frameDeadline);
        uint8_t trailer[2];
        Read(2, trailer, &got);
        TraceReceived(trailer, got);
        if (got == 2 && trailer[0] == rxBcc && trailer[1] == kEtx) {
          *length = SizeFrom(rxRemaining);
        }
        rxState = 0;
        if (*length != 0 || got < 2) return;
        break;
      }
    }
    if (got == 0) return;
  }
}

void CCommSerial::ReceiveFrameRaw(uint8_t* buffer, size_t* length) {
  *length = 0;
  SetReadTimeout(0);
  uint32_t got = 0;
  Read(kRawMax, buffer, &got);
  if (got == 0) {
    TimingNoByte();
    return;
  }
  TimingFirstByte();
  TraceReceived(buffer, got);
  *length = SizeFrom(got);
}

// Continuous mode: never waits. The frame is assembled in lineBuffer across calls and
// handed out once it is complete and its check and end bytes are right.
void CCommSerial::ReceiveFrameContinuous(uint8_t* buffer, size_t* length) {
  *length = 0;
  SetReadTimeout(0);
  uint8_t* kept = reinterpret_cast<uint8_t*>(lineBuffer);
  for (;;) {
    // The payload and its two trailing bytes, or the one byte of any other state, must fit
    // behind what is kept; a state that says otherwise is not a frame of ours.
    const size_t needed = rxState == 4 ? size_t{rxRemaining} + 2 : 1;
    if (linePos < 0 || LineLength() + needed > sizeof lineBuffer) {
      ResetReceive();
      return;
    }
    uint8_t b = 0;
    uint32_t got = 0;
    if (rxState == 4 && rxRemaining > 0) {
      Read(rxRemaining, kept + linePos, &got);
    } else if (rxState != 4) {
      Read(1, &b, &got);
    }
    if (got == 0 && !(rxState == 4 && rxRemaining == 0)) {
      TimingNoByte();
      return;
    }
    if (got > 0) TimingFirstByte();

    switch (rxState) {
      case 0:
        TraceReceived(&b, 1);
        rxStartByte = b;
        if (!IsStart(b)) return;
        kept[0] = b;
        linePos = 1;
        rxState = 1;
        break;
      case 1:
        TraceReceived(&b, 1);
        if (b == kAnswerAddress) {
          kept[linePos++] = b;
          rxBcc = 0;
          rxState = 2;
        } else {
          linePos = 0;
          rxState = 0;
        }
        break;
      case 2:
        TraceReceived(&b, 1);
        rxRemaining = PayloadLength(rxStartByte, b);
        rxBcc ^= b;
        kept[linePos++] = b;
        rxState = binFlagMode == 1 ? 3 : 4;
        break;
      case 3:
        TraceReceived(&b, 1);
        --rxRemaining;
        rxBcc ^= b;
        kept[linePos++] = b;
        rxState = 4;
        break;
      case 4: {
        const size_t pos = LineLength();
        TraceReceived(kept + pos, got);
        for (size_t i = 0; i < got; ++i) rxBcc ^= kept[pos + i];
        SetLineLength(pos + got);
        rxRemaining -= got;
        if (rxRemaining == 0) rxState = 5;
        break;
      }
      case 5:
        TraceReceived(&b, 1);
        if (b == rxBcc) {
          kept[linePos++] = b;
          rxState = 6;
        } else {
          linePos = 0;
          rxState = 0;
        }
        break;
      default: {
        TraceReceived(&b, 1);
        rxState = 0;
        if (b != kEtx) {
          linePos = 0;
          break;
        }
        kept[linePos++] = b;
        // A frame shorter than its header and trailer, or longer than a payload can be, is none
        // of ours; checked before the subtraction.
        const size_t overhead = size_t{binFlagMode} + kBinaryFrameOverhead;
        const size_t keptLength = LineLength();
        if (keptLength < overhead || keptLength - overhead > kMaxBinaryPayload) {
          ResetReceive();
          break;
        }
        const size_t n = keptLength - overhead;
        if (binFlagMode == 1) binFlag = kept[3];
        std::memcpy(buffer, kept + 3 + binFlagMode, n);
        *length = n;
        ResetLine();
        return;
      }
    }
  }
}

void CCommSerial::ReceiveResponse(int32_t timeoutMs, uint8_t* buffer, size_t* length) {
  const int32_t saved = commTimeout;
  commTimeout = timeoutMs;
  if (commProtocol == RDR_PROTOCOL_ASCII) {
    char* text = reinterpret_cast<char*>(buffer);
    *length = ReceiveText(text);
  } else if (commProtocol == RDR_PROTOCOL_BINARY) {
    ReceiveFrame(buffer, length);
  }
  responseLength = Int32From(*length);
  commTimeout = saved;
}

}  // namespace rdr
