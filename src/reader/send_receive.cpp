#include "reader/send_receive.h"

#include <cstring>

#include "platform/length.h"

namespace rdr {

namespace {

void ConventionalData(const CReaderClass* reader, const uint8_t* data, const uint8_t** bytes,
                      int32_t* length) {
  if (data == nullptr) {
    *bytes = nullptr;
    *length = 0;
  } else if (reader->comm->commProtocol == RDR_PROTOCOL_ASCII) {
    *bytes = data;
    *length = Int32From(strnlen(reinterpret_cast<const char*>(data), kCommandBufferSize));
  } else {
    *bytes = data + 1;
    *length = data[0];
  }
}

void Receive(CReaderClass* reader, uint8_t* target, int32_t* length, const int32_t* timeoutMs) {
  *length = 0;
  if (timeoutMs != nullptr) {
    reader->ReceiveDataTimeout(target, length, *timeoutMs);
  } else {
    reader->ReceiveData(target, length);
  }
}

// Ascii answers go into the buffer itself, binary ones after a count byte.
void ReceiveConventional(CReaderClass* reader, uint8_t* out, const int32_t* timeoutMs) {
  const bool ascii = reader->comm->commProtocol == RDR_PROTOCOL_ASCII;
  int32_t length = 0;
  Receive(reader, ascii ? out : out + 1, &length, timeoutMs);
  if (!ascii) out[0] = static_cast<uint8_t>(length & 0xFF);
}

int32_t SendConventionalData(CReaderClass* reader, const char* command, const uint8_t* data) {
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  ConventionalData(reader, data, &bytes, &length);
  return reader->SendCommand(command, bytes, length);
}

// In normal receive mode nothing that arrives before a command can be its answer: an answer
// that came after its time-out, the rest of a damaged frame, a line cut short or bytes the
// reader sent by itself would be taken for it, and every later exchange would read the answer
// of the one before. In raw and continuous mode what arrives is the host's to poll.
void DiscardBeforeSend(CReaderClass* reader) {
  if (reader->comm->contRcv == RDR_RECEIVE_NORMAL) reader->comm->DiscardPending();
}

}  // namespace

int32_t SendConventional(CReaderClass* reader, const char* command, const uint8_t* data) {
  DiscardBeforeSend(reader);
  return SendConventionalData(reader, command, data);
}

int32_t SendExplicit(CReaderClass* reader, const char* command, const uint8_t* data,
                     int32_t length) {
  DiscardBeforeSend(reader);
  return reader->SendCommand(command, data, length);
}

uint8_t* SendGetConventional(CReaderClass* reader, const char* command, const uint8_t* data,
                             uint8_t* out, const int32_t* timeoutMs) {
  ContRcvSuspend suspend(reader->comm);
  out[0] = 0;
  reader->comm->DiscardPending();
  SendConventionalData(reader, command, data);
  ReceiveConventional(reader, out, timeoutMs);
  return out;
}

uint8_t* SendGetExplicit(CReaderClass* reader, const char* command, const uint8_t* data,
                         int32_t length, uint8_t* out, int32_t* outLength,
                         const int32_t* timeoutMs) {
  ContRcvSuspend suspend(reader->comm);
  out[0] = 0;
  *outLength = 0;
  reader->comm->DiscardPending();
  reader->SendCommand(command, data, length);
  Receive(reader, out, outLength, timeoutMs);
  return out;
}

uint8_t* GetConventional(CReaderClass* reader, uint8_t* out, const int32_t* timeoutMs) {
  out[0] = 0;
  ReceiveConventional(reader, out, timeoutMs);
  return out;
}

uint8_t* GetExplicit(CReaderClass* reader, uint8_t* out, int32_t* outLength,
                     const int32_t* timeoutMs) {
  out[0] = 0;
  Receive(reader, out, outLength, timeoutMs);
  return out;
}

}  // namespace rdr
