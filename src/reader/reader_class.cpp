// The command exchange every model shares: copy, translate, frame and send; receive.
#include <algorithm>
#include <cstring>

#include "reader/keywords.h"
#include "reader/reader_class.h"

namespace rdr {

namespace {
constexpr uint8_t kCarriageReturn = 0x0D;
}  // namespace

int32_t CReaderClass::SendPlain(const char* command, const uint8_t* data, int32_t length) {
  return Send(command, data, length, false);
}

int32_t CReaderClass::SendWithMultiselect(const char* command, const uint8_t* data,
                                          int32_t length) {
  return Send(command, data, length, true);
}

// A command or data that does not fit the working buffers is not sent (result 0), as a
// frame that is too long for the wire is not.
int32_t CReaderClass::Send(const char* command, const uint8_t* data, int32_t length,
                           bool multiselect) {
  char commandBuffer[kCommandBufferSize];
  uint8_t dataBuffer[kCommandBufferSize];
  const char* text = command != nullptr ? command : "";
  const size_t commandLength = strnlen(text, kCommandBufferSize);
  if (commandLength >= kCommandBufferSize) return 0;
  std::memcpy(commandBuffer, text, commandLength + 1);

  const bool ascii = comm->commProtocol == RDR_PROTOCOL_ASCII;
  if (ascii) {
    // Ascii data is a text that the length caps: no byte past either is read, so a host
    // buffer of exactly `length` bytes needs no terminating zero. The conventional variants
    // pass the text length itself.
    const char* dataText = data != nullptr ? reinterpret_cast<const char*>(data) : "";
    const size_t cap = length < 0 ? 0 : std::min(static_cast<size_t>(length), kCommandBufferSize);
    const size_t textLength = strnlen(dataText, cap);
    if (textLength >= kCommandBufferSize) return 0;
    std::memcpy(dataBuffer, dataText, textLength);
    dataBuffer[textLength] = 0;
    length = static_cast<int32_t>(textLength);
  } else {
    if (length < 0 || static_cast<size_t>(length) > kCommandBufferSize) return 0;
    if (length > 0 && data == nullptr) return 0;
    if (length > 0) std::memcpy(dataBuffer, data, static_cast<size_t>(length));
  }

  if (multiselect && LookupKeyword(commandBuffer) == kKeywordMultiselect) {
    const size_t room = ascii ? kCommandBufferSize - 1 : kCommandBufferSize;
    if (static_cast<size_t>(length) >= room) return 0;
    dataBuffer[length++] = kCarriageReturn;
    if (ascii) dataBuffer[length] = 0;
  }

  TranslateCommand(commandBuffer, dataBuffer, &length);
  const std::optional<size_t> sent =
      comm->SendFrame(stationId, reinterpret_cast<const uint8_t*>(commandBuffer),
                      strnlen(commandBuffer, kCommandBufferSize), dataBuffer,
                      static_cast<size_t>(length < 0 ? 0 : length));
  return sent ? Int32From(*sent) : -1;
}

// The slot's length is int32; a protocol the channel does not know leaves it as it was.
void CReaderClass::ReceiveShared(uint8_t* buffer, int32_t* length) {
  size_t got = SizeFrom(*length);
  comm->ReceiveResponse(comm->commTimeout, buffer, &got);
  *length = Int32From(got);
}

void CReaderClass::ReceiveSharedTimeout(uint8_t* buffer, int32_t* length, int32_t timeoutMs) {
  size_t got = SizeFrom(*length);
  comm->ReceiveResponse(timeoutMs, buffer, &got);
  *length = Int32From(got);
}

}  // namespace rdr
