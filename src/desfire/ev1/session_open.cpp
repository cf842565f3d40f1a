// Opening a session, the raw command, and the copy of answers into the caller's buffers.
#include <cstring>

#include "desfire/ev1/card_activation.h"
#include "desfire/ev1/session_operations.h"
#include "desfire/ev1/session_transport.h"

namespace rdr {

int32_t OpenSession(DesfireSession& session, CReaderClass* reader, int32_t transport,
                    bool activate) {
  if (transport != RDR_DESFIRE_TRANSPORT_NATIVE && transport != RDR_DESFIRE_TRANSPORT_ISO) {
    return RDR_DESFIRE_BAD_ARGUMENT;
  }
  session.reader = reader;
  session.ascii = reader->comm->commProtocol == RDR_PROTOCOL_ASCII;
  session.transport =
      transport == RDR_DESFIRE_TRANSPORT_ISO ? SessionTransport::kIso : SessionTransport::kNative;
  // The first frame carries block number 0. A card activated here expects it; one taken as
  // active may have counted on from frames before the session, so its first answer tells
  // the number (card_frame.h).
  session.numbering = {0, 0};
  if (!activate) return RDR_DESFIRE_OK;
  if (!ActivateCard(reader, session.ascii)) return RDR_DESFIRE_ACTIVATION_FAILED;
  session.numbering.known = 1;
  return RDR_DESFIRE_OK;
}

int32_t SessionTransceive(DesfireSession& session, const uint8_t* command, size_t length,
                          uint8_t* answer, size_t* answerLength) {
  if (length == 0 || length > kSessionMaxData) return RDR_DESFIRE_BAD_ARGUMENT;
  // The card answers a command of its own in its own way; the session cannot follow its MACs.
  session.EndAuthentication();
  std::memcpy(session.out, command + 1, length - 1);
  uint8_t status = 0;
  const int32_t result =
      Transceive(session, command[0], session.out, length - 1, kSessionMaxData, &status);
  if (result != RDR_DESFIRE_OK) return result;
  const size_t needed = session.inLength + 1;
  const bool fits = *answerLength >= needed;
  *answerLength = needed;
  if (!fits) return RDR_DESFIRE_BUFFER_TOO_SMALL;
  answer[0] = status;
  std::memcpy(answer + 1, session.in, session.inLength);
  return RDR_DESFIRE_OK;
}

int32_t CopyOut(const uint8_t* data, size_t count, uint8_t* out, size_t* length) {
  const bool fits = *length >= count;
  *length = count;
  if (!fits) return RDR_DESFIRE_BUFFER_TOO_SMALL;
  if (count > 0) std::memcpy(out, data, count);
  return RDR_DESFIRE_OK;
}

}  // namespace rdr
