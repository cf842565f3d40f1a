// TranslateCommand with any keyword and data, for every model in both protocols, then the
// same command sent through RDR_SendCommandGetData2 to see the frame built and the answer read.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "drivers.h"
#include "harness.h"
#include "rdr/rdr.h"
#include "reader/translation.h"

namespace rdr::fuzz {

namespace {
// One byte short of the buffer, because the copy below also moves the command's closing zero:
// command.size() + 1 bytes must fit in kTranslateBufferSize.
constexpr size_t kMaxCommandText = kTranslateBufferSize - 1;

// Aborts rather than returns, since a crash is how libFuzzer notices a failed check.
void Fail(const char* what) {
  std::fprintf(stderr, "TranslateCommand: %s\n", what);
  std::abort();
}
}  // namespace

void DriveTranslate(const Bytes& bytes) {
  HostPart host(bytes);
  // One byte steers the whole run. The model comes from the entire byte, bit 3 is the protocol,
  // bits 4 and 5 the receive mode, bits 6 and 7 a time-out in steps of 100 ms. With 0x58 (88) the
  // model index is 88 % 6 = 4, kBootloader01, the protocol 1, the mode 1 and the time-out 100 ms.
  const uint8_t setup = host.Byte();
  const ReaderModel model = ModelFrom(setup);
  const uint8_t protocol = (setup >> 3) & 1;
  // The command text runs to its first zero, the data is what follows.
  std::string command;
  // At full length the loop ends without reading a further byte, so a zero that follows such a
  // command counts as data.
  while (!host.AtEnd() && command.size() < kMaxCommandText) {
    const uint8_t c = host.Byte();
    if (c == 0) break;
    command.push_back(static_cast<char>(c));
  }
  Bytes data =
      host.Take(protocol == RDR_PROTOCOL_ASCII ? kTranslateBufferSize - 1 : kTranslateBufferSize);
  if (protocol == RDR_PROTOCOL_ASCII) {
    // Ascii data is text, so it ends before its first zero. Together with the shorter Take above
    // this leaves room for a terminator.
    data.resize(std::find(data.begin(), data.end(), 0) - data.begin());
  }

  // Heap blocks of the exact size let a sanitizer build catch an access one byte past the end.
  // make_unique zeroes them, which also terminates the ascii data copied in below.
  auto commandBuffer = std::make_unique<char[]>(kTranslateBufferSize);
  auto dataBuffer = std::make_unique<uint8_t[]>(kTranslateBufferSize);
  std::memcpy(commandBuffer.get(), command.c_str(), command.size() + 1);
  // An empty vector may return a null data(), which memcpy must not be given even for zero bytes.
  if (!data.empty()) std::memcpy(dataBuffer.get(), data.data(), data.size());
  // Goes in as the data's length and is checked again after the call, which may change it.
  size_t length = data.size();
  TranslateCommand(model, protocol, commandBuffer.get(), dataBuffer.get(), &length);
  CheckText(reinterpret_cast<const uint8_t*>(commandBuffer.get()), kTranslateBufferSize,
            "translated command");
  if (length > kTranslateBufferSize) Fail("length out of range");
  if (protocol == RDR_PROTOCOL_ASCII) {
    CheckText(dataBuffer.get(), kTranslateBufferSize, "translated data");
  }

  CCommSerial* comm = OpenChannel(protocol, 0, 300);
  CReaderClass* reader = MakeReader(model, comm, 1);
  const size_t outSize = protocol == RDR_PROTOCOL_ASCII ? kAsciiOut : kExplicitOut;
  auto out = std::make_unique<uint8_t[]>(outSize);
  // The extra byte holds a zero, so that ascii data is terminated and the block is never empty.
  auto sent = std::make_unique<uint8_t[]>(data.size() + 1);
  if (!data.empty()) std::memcpy(sent.get(), data.data(), data.size());
  sent[data.size()] = 0;
  // Starts out of range, so that a call that leaves it unset fails the check below.
  int32_t outLength = -1;
  RDR_SendCommandGetData2(reinterpret_cast<RDR_READER>(reader), command.c_str(), sent.get(),
                          static_cast<int32_t>(data.size()), out.get(), &outLength);
  if (outLength < 0 || static_cast<size_t>(outLength) > outSize) Fail("answer length out of range");

  // The conventional forms, then the receive-only forms in the receive mode the host chose
  // (raw mode: the host's 256-byte buffer).
  const RDR_READER handle = reinterpret_cast<RDR_READER>(reader);
  Bytes conventional;
  if (protocol == RDR_PROTOCOL_ASCII) {
    conventional.assign(data.begin(), data.end());
    conventional.push_back(0);
  } else {
    // The count has to fit in one byte, so longer data is cut: 300 bytes go out as 255 after a
    // count of 255.
    const size_t n = data.size() < 255 ? data.size() : 255;
    conventional.push_back(static_cast<uint8_t>(n));
    conventional.insert(conventional.end(), data.begin(), data.begin() + static_cast<ptrdiff_t>(n));
  }
  const size_t conventionalOut = protocol == RDR_PROTOCOL_ASCII ? kAsciiOut : kBinaryOut;
  auto out2 = std::make_unique<uint8_t[]>(conventionalOut);
  RDR_SendCommandGetDataTimeout(handle, command.c_str(), conventional.data(), out2.get(),
                                (setup >> 6) * 100);
  if (protocol == RDR_PROTOCOL_ASCII) CheckText(out2.get(), conventionalOut, "conventional answer");
  const uint8_t mode = (setup >> 4) & 3;
  // Two bits can give 3, which is passed on as mode 0.
  RDR_SetCommContRcv(reinterpret_cast<RDR_COMM>(comm), mode == 3 ? 0 : mode);
  const size_t receiveOut = mode == RDR_RECEIVE_RAW ? kRawOut : conventionalOut;
  auto out3 = std::make_unique<uint8_t[]>(receiveOut);
  RDR_GetData(handle, out3.get());
  if (protocol == RDR_PROTOCOL_ASCII && mode != RDR_RECEIVE_RAW) {
    CheckText(out3.get(), receiveOut, "RDR_GetData answer");
  }
  const size_t explicitOut = mode == RDR_RECEIVE_RAW ? kRawOut : outSize;
  auto out4 = std::make_unique<uint8_t[]>(explicitOut);
  RDR_GetDataTimeout2(handle, out4.get(), &outLength, 20);
  if (outLength < 0 || static_cast<size_t>(outLength) > explicitOut) {
    Fail("RDR_GetDataTimeout2 length out of range");
  }
  // The reader goes first because it still points to the channel.
  delete reader;
  CloseChannel(comm);
}

}  // namespace rdr::fuzz
