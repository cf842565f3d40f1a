/*
 * Checks the text trace that a channel keeps of its traffic while debugOutputState is set. Sent
 * data follows ">>" and received data follows "<<"; received bytes are written in hex in both
 * protocols, sent bytes only in the binary one. The tests drive the trace calls directly, without
 * a port, and read the result through Take, which also empties the trace for the next step.
 */
#include <gtest/gtest.h>

#include <string>

#include "comm/comm_serial.h"

namespace rdr {
namespace {

std::string Take(CCommSerial& comm) {
  // One byte more than the longest trace, for the terminating zero.
  char out[kTraceMax + 1];
  return comm.TakeDebugOutput(out);
}

TEST(Trace, AsciiAndBinaryExchanges) {
  CCommSerial comm;
  comm.debugOutputState = 1;
  const uint8_t answer[] = {'O', 'K', 0x0D, 0x0A};
  comm.TraceSent(reinterpret_cast<const uint8_t*>("v"), 1);
  comm.TraceReceiveBegin();
  comm.TraceReceived(answer, 2);
  comm.TraceReceived(answer + 2, 2);  // the same receive call: one marker
  EXPECT_EQ(Take(comm), ">>v<<4F 4B 0D 0A ");
  EXPECT_EQ(Take(comm), "") << "taking the trace empties it";

  comm.commProtocol = RDR_PROTOCOL_BINARY;
  const uint8_t sent[] = {0x02, 0xFF, 0x01, 0x76, 0x88, 0x03};
  const uint8_t got[] = {0x02, 0x00, 0x02, 0x4F, 0x4B, 0x06, 0x03};
  comm.TraceSent(sent, sizeof sent);
  comm.TraceReceiveBegin();
  comm.TraceReceived(got, sizeof got);
  EXPECT_EQ(Take(comm), ">>02 FF 01 76 88 03 <<02 00 02 4F 4B 06 03 ");
}

TEST(Trace, NothingWhileOff) {
  CCommSerial comm;
  comm.TraceSent(reinterpret_cast<const uint8_t*>("v"), 1);
  EXPECT_EQ(Take(comm), "");
}

TEST(Trace, FullTraceMarksWhatDidNotFit) {
  CCommSerial comm;
  comm.debugOutputState = 1;
  // Ascii: an entry that does not fit is dropped whole and marked.
  std::string filler(2040, 'a');
  // The marker counts towards the size: 2 for ">>" and 2040 characters make 2042.
  comm.TraceSent(reinterpret_cast<const uint8_t*>(filler.data()), filler.size());
  ASSERT_EQ(Take(comm).size(), 2042u);
  filler.assign(2044, 'b');
  comm.TraceSent(reinterpret_cast<const uint8_t*>(filler.data()), filler.size());
  // The trace holds 2 + 2044 = 2046 characters here, and ">>xyz" needs 5 more. Only the "&" goes
  // in, at index 2046, which fills the trace to 2047.
  comm.TraceSent(reinterpret_cast<const uint8_t*>("xyz"), 3);
  std::string trace = Take(comm);
  EXPECT_EQ(trace.size(), 2047u);
  EXPECT_EQ(trace.substr(2046), "&");

  // Binary: bytes go in while there is room for "XX ", then one "&".
  comm.commProtocol = RDR_PROTOCOL_BINARY;
  filler.assign(2038, 'c');
  comm.commProtocol = RDR_PROTOCOL_ASCII;
  comm.TraceSent(reinterpret_cast<const uint8_t*>(filler.data()), filler.size());  // 2040
  comm.commProtocol = RDR_PROTOCOL_BINARY;
  const uint8_t bytes[] = {1, 2, 3, 4};
  comm.TraceReceiveBegin();
  // From 2040, "<<" leads to 2042 and "01 " to 2045. A second "02 " would end at 2048, past the
  // limit of 2047, so "&" takes its place.
  comm.TraceReceived(bytes, sizeof bytes);
  trace = Take(comm);
  EXPECT_EQ(trace.substr(2040), "<<01 &");

  // The trace never grows past its 2047 characters, however much is added.
  for (int i = 0; i < 800; ++i) {
    comm.TraceReceiveBegin();
    comm.TraceReceived(bytes, sizeof bytes);
  }
  trace = Take(comm);
  EXPECT_LE(trace.size(), kTraceMax);
  EXPECT_EQ(trace.back(), '&');
}

}  // namespace
}  // namespace rdr
