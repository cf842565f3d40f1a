// How a session's commands reach the card and come back, in one of two transports:
//
//   native:  code | data ...                    ->  status | data ...
//   ISO:     90 | code | 00 | 00 | Lc | data | 00  ->  data ... | 91 | status
//            (without data: 90 code 00 00 00)
//
// Either travels as the INF of a card frame in the reader's transparent exchange (card_frame.h),
// numbered by the session's own block numbering. Long commands and answers go in several
// frames: every frame but the last is answered (or sent) with the status 0xAF, and the next
// frame carries the code 0xAF.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desfire/ev1/session.h"

namespace rdr {

inline constexpr uint8_t kCardOk = 0x00;
inline constexpr uint8_t kCardMoreFrames = 0xAF;

// The data one frame carries after its code, in the session's transport.
size_t FrameDataRoom(const DesfireSession& session);

// One frame: `code` and `length` bytes of data (at most FrameDataRoom), and the card's status
// and the answer's data (pointing into session.answer). RDR_DESFIRE_OK, or the time-out,
// the reader's own failure, or a bad answer.
int32_t ExchangeOnce(DesfireSession& session, uint8_t code, const uint8_t* data, size_t length,
                     uint8_t* status, const uint8_t** answerData, size_t* answerLength);

// The whole exchange of one command: `code`, then `length` bytes of `data` over as many frames
// as they take, then the answer frames while the card answers 0xAF. The answer's data of all
// frames is collected into session.in (at most `limit` bytes, else a bad answer), its final
// status into *status. A card that answers 0x00 before it had all the data, or that sends data
// with a request for more, has changed its mind: a bad answer. A status other than 0x00 and
// 0xAF ends the exchange where it comes, with RDR_DESFIRE_OK (the caller reads the status).
int32_t Transceive(DesfireSession& session, uint8_t code, const uint8_t* data, size_t length,
                   size_t limit, uint8_t* status);

}  // namespace rdr
