/*
 * Finds a reader on a serial port and hands back an open channel, which the caller then owns. With
 * fixed settings the port is opened at the given rate and protocol, and a reply of any content
 * counts as a reader. With a probing flag, rates from the table are tried in order, each in ascii
 * and then in binary, until a reply passes the test. Probes go out through SendProbe, after which
 * TakeFlagByte settles the flag mode from the reply's length.
 */
#include "comm/open_comm.h"

#include <cstring>
#include <new>

#include "comm/frame.h"
#include "comm/hex.h"
#include "comm/open_failure.h"

namespace rdr {

namespace {

struct ProbeRate {
  int32_t baudRate;
  int32_t binaryProbeTimeoutMs;
};

// Probing order; 460800 is tried twice with two time-outs.
constexpr ProbeRate kProbeRates[] = {
    {9600, 2050},  {115200, 140}, {460800, 40},   {57600, 370},
    {19200, 1050}, {38400, 510},  {230400, 2050}, {460800, 140},
};
// Has to equal the table's length, since it bounds the index into it; the short search ends after
// 19200.
constexpr size_t kProbeRateCount = 8;
constexpr size_t kShortProbeRateCount = 5;
constexpr int32_t kUserportProbeTimeoutMs = 350;

constexpr uint8_t kProbeUserport[] = {'p', 'r'};
constexpr uint8_t kProbeDetect[] = {'g'};

bool BeginsWithZeroZeroOrZeroOne(const uint8_t* reply, size_t length) {
  return length >= 2 && reply[0] == '0' && (reply[1] == '0' || reply[1] == '1');
}

// A two-byte binary reply is a flag byte and the answer byte: switch to flag mode and
// move the answer to the front.
void TakeFlagByte(CCommSerial* comm, uint8_t* reply, size_t length) {
  // Cleared first, so an ascii reply or a binary one of another length leaves the channel without
  // flag mode.
  comm->binFlagMode = 0;
  if (comm->commProtocol == RDR_PROTOCOL_BINARY && length == 2) {
    comm->binFlagMode = 1;
    // The caller's length stays 2 although only the first byte is now the answer: 10 01 becomes 01
    // 01.
    reply[0] = reply[1];
  }
}

// Sends one probe to any station and receives its reply; with `again`, a binary reply that
// begins with 0 is followed by a second receive.
size_t SendProbe(CCommSerial* comm, const uint8_t* probe, size_t length, int32_t timeoutMs,
                 bool again, uint8_t* reply) {
  comm->StopContinuousRead(comm->commTimeout);
  comm->linePos = 0;
  comm->SendFrame(kAnyStation, probe, length, nullptr, 0);
  size_t got = 0;
  comm->ReceiveResponse(timeoutMs, reply, &got);
  // The second receive replaces both reply and length, so a lone 0 with nothing after it comes
  // back as no reply.
  if (again && got > 0 && reply[0] == 0) comm->ReceiveResponse(timeoutMs, reply, &got);
  return got;
}

bool ProbeAt(CCommSerial* comm, int32_t flags, size_t rateIndex) {
  uint8_t reply[kLineMax + 1];
  for (uint8_t p = RDR_PROTOCOL_ASCII; p <= RDR_PROTOCOL_BINARY; ++p) {
    comm->SetProtocol(p);
    const bool detect = p == RDR_PROTOCOL_BINARY && (flags & RDR_COMM_PROBE_QUERY) != 0;
    const size_t got = detect ? SendProbe(comm, kProbeDetect, sizeof kProbeDetect,
                                          kProbeRates[rateIndex].binaryProbeTimeoutMs, true, reply)
                              : SendProbe(comm, kProbeUserport, sizeof kProbeUserport,
                                          kUserportProbeTimeoutMs, false, reply);
    TakeFlagByte(comm, reply, got);
    if (p == RDR_PROTOCOL_ASCII) {
      if (BeginsWithZeroZeroOrZeroOne(reply, got)) return true;
      continue;
    }
    if (got == 0) continue;
    // With both flags set, 0 and 1 pass here and larger values on the next line, so no binary
    // reply is turned down; with the query flag alone a 0 fails.
    if ((flags & RDR_COMM_PROBE_ZERO_ONE) != 0 && reply[0] <= 1) return true;
    if ((flags & RDR_COMM_PROBE_QUERY) != 0 && reply[0] != 0) return true;
  }
  return false;
}

void Release(CCommSerial* comm) {
  comm->Close();
  delete comm;
}

}  // namespace

size_t ProbeReader(CCommSerial* comm, uint8_t* reply) {
  uint8_t got[kLineMax + 1];
  const bool binary = comm->commProtocol == RDR_PROTOCOL_BINARY;
  const size_t length = binary ? SendProbe(comm, kProbeDetect, sizeof kProbeDetect,
                                           kUserportProbeTimeoutMs, true, got)
                               : SendProbe(comm, kProbeUserport, sizeof kProbeUserport,
                                           kUserportProbeTimeoutMs, false, got);
  TakeFlagByte(comm, got, length);
  // This test decides only whether the reply is copied. The length is returned either way, so
  // OpenComm, which compares it with 0, accepts a reader whose reply failed the test.
  const bool answer =
      binary ? (length > 0 && got[0] <= 1) : BeginsWithZeroZeroOrZeroOne(got, length);
  if (answer) std::memcpy(reply, got, length);
  return length;
}

CCommSerial* OpenComm(const char* name, int32_t flags, int32_t baudRate, uint8_t protocol) {
  // The bound of 128 tells a name of 127 characters, which still fits portName with its
  // terminator, from a longer one without scanning further.
  const size_t nameLength = name == nullptr ? 0 : strnlen(name, kPortNameMax + 1);
  if (nameLength == 0 || nameLength > kPortNameMax) {
    RecordOpen(platform::OpenError{platform::OpenFault::kBadName, 0, 0}, nullptr);
    return nullptr;
  }

  CCommSerial* comm = new (std::nothrow) CCommSerial();
  if (comm == nullptr) {
    RecordOpenFailure(OpenReason::kNoMemory);
    return nullptr;
  }
  comm->contRcv = 0;
  std::memcpy(comm->portName, name, nameLength + 1);
#if defined(_WIN32)
  // Windows device names are case-insensitive; the stored name is kept in lower case.
  for (size_t i = 0; i < nameLength; ++i) {
    const char c = comm->portName[i];
    if (c >= 'A' && c <= 'Z') comm->portName[i] = static_cast<char>(c - 'A' + 'a');
  }
#endif

  uint8_t reply[kLineMax + 1];
  size_t got = 0;
  if ((flags & (RDR_COMM_PROBE_QUERY | RDR_COMM_PROBE_ZERO_ONE)) == 0) {
    comm->SetProtocol(protocol);
    comm->commBaudRate = baudRate;
    if (!comm->Open(comm->portName)) {
      delete comm;
      return nullptr;
    }
    // A rate outside the accepted set is still offered to the driver.
    comm->ApplyBaudRate(baudRate);
    // Anything the reader is already sending shows that it is there; the probe goes out only when
    // nothing came.
    comm->ReceiveResponse(comm->commTimeout, reply, &got);
    if (got == 0 && ProbeReader(comm, reply) == 0) {
      Release(comm);
      RecordOpenFailure(OpenReason::kNoAnswer);
      return nullptr;
    }
    comm->StopContinuousRead(comm->commTimeout);
    return comm;
  }

  size_t rates = (flags & RDR_COMM_FIVE_RATES) != 0 ? kShortProbeRateCount : kProbeRateCount;
  if (!comm->Open(comm->portName)) {
    delete comm;
    return nullptr;
  }
  // A port whose rate is fixed at the far end (socket://) answers alike at every rate we
  // set: both protocols once are the whole search.
  if (comm->port.FixedLineSpeed()) rates = 1;
  comm->ReceiveResponse(comm->commTimeout, reply, &got);
  for (size_t i = 0; i < rates; ++i) {
    comm->SetProtocol(RDR_PROTOCOL_ASCII);
    comm->commBaudRate = kProbeRates[i].baudRate;
    if (!comm->ApplyBaudRate(kProbeRates[i].baudRate)) continue;
    // Takes in what arrived around the change of rate; the result is not looked at.
    comm->ReceiveResponse(comm->commTimeout, reply, &got);
    if (ProbeAt(comm, flags, i)) return comm;
  }
  Release(comm);
  RecordOpenFailure(OpenReason::kNoAnswer);
  return nullptr;
}

char* DetectReader(CCommSerial* comm, char* out) {
  ContRcvSuspend suspend(comm);
  size_t index = 0;
  // Searching from the end makes 460800 match its later entry, with 140 ms instead of 40. A rate
  // missing from the table keeps index 0 and so waits 2050 ms.
  for (size_t i = kProbeRateCount; i-- > 0;) {
    if (kProbeRates[i].baudRate == comm->commBaudRate) {
      index = i;
      break;
    }
  }
  comm->DrainInput(comm->commTimeout);
  out[0] = 0;
  comm->SendFrame(kAnyStation, kProbeDetect, sizeof kProbeDetect, nullptr, 0);
  uint8_t reply[kLineMax + 1];
  size_t got = 0;
  comm->ReceiveResponse(kProbeRates[index].binaryProbeTimeoutMs, reply, &got);
  if (comm->commProtocol == RDR_PROTOCOL_ASCII) {
    // Ascii carries the answer as two digits, so "41" becomes 'A'; "00" gives an empty text, as a
    // binary 0 does.
    if (got > 1) {
      out[0] = static_cast<char>(HexPairToByte(reinterpret_cast<const char*>(reply)));
      out[1] = 0;
    }
  } else if (got > 0 && reply[0] != 0) {
    out[0] = static_cast<char>(reply[0]);
    out[1] = 0;
  }
  return out;
}

}  // namespace rdr
