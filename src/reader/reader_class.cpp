// The command exchange every model shares: copy, translate, frame and send; receive.
#include <algorithm>
#include <cstring>
#include <optional>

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
  if (!ascii && length < 0) return 0;
  const size_t requested = SizeFrom(length);
  size_t dataLength = 0;
  if (ascii) {
    // Ascii data is a text that the length caps: no byte past either is read, so a host
    // buffer of exactly `length` bytes needs no terminating zero. The conventional variants
    // pass the text length itself.
    const char* dataText = data != nullptr ? reinterpret_cast<const char*>(data) : "";
    const size_t textLength = strnlen(dataText, std::min(requested, kCommandBufferSize));
    if (textLength >= kCommandBufferSize) return 0;
    std::memcpy(dataBuffer, dataText, textLength);
    dataBuffer[textLength] = 0;
    dataLength = textLength;
  } else {
    if (requested > kCommandBufferSize) return 0;
    if (requested > 0 && data == nullptr) return 0;
    if (requested > 0) std::memcpy(dataBuffer, data, requested);
    dataLength = requested;
  }

  if (multiselect && LookupKeyword(commandBuffer) == kKeywordMultiselect) {
    const size_t room = ascii ? kCommandBufferSize - 1 : kCommandBufferSize;
    if (dataLength >= room) return 0;
    dataBuffer[dataLength++] = kCarriageReturn;
    if (ascii) dataBuffer[dataLength] = 0;
  }

  // The translation is the object's own operation and speaks its int32 length.
  int32_t translated = Int32From(dataLength);
  TranslateCommand(commandBuffer, dataBuffer, &translated);
  const std::optional<size_t> sent =
      comm->SendFrame(stationId, reinterpret_cast<const uint8_t*>(commandBuffer),
                      strnlen(commandBuffer, kCommandBufferSize), dataBuffer, SizeFrom(translated));
  return sent ? Int32From(*sent) : -1;
}

void CReaderClass::ReceiveShared(uint8_t* buffer, size_t* length) {
  ReceiveSharedTimeout(buffer, length, comm->commTimeout);
}

// A protocol the channel does not know leaves the length as it was.
void CReaderClass::ReceiveSharedTimeout(uint8_t* buffer, size_t* length, int32_t timeoutMs) {
  comm->ReceiveResponse(timeoutMs, buffer, length);
}

}  // namespace rdr
