#include "ev1_exchange.h"

namespace rdrsim {

namespace {

constexpr uint8_t kOk = static_cast<uint8_t>(DesfireStatus::kOk);
constexpr uint8_t kMore = static_cast<uint8_t>(DesfireStatus::kAdditionalFrame);

}  // namespace

Ev1Exchange::Ev1Exchange(Session& session, std::span<const uint8_t> command)
    : session_(session), active_(session.ev1.has_value()) {
  if (!active_ || command.empty()) return;
  if (command[0] != kMore) {
    session_.ev1->BeginCommand(command);
  } else if (!session_.outgoing.empty()) {
    fetch_ = true;
  } else if (session_.incoming) {
    session_.ev1->MoreCommand(command.subspan(1));
  }
}

Bytes Ev1Exchange::Finish(Bytes answer) {
  // A session that began or ended in the handler has nothing to seal.
  if (!active_ || !session_.ev1 || answer.empty()) return answer;
  Ev1Channel& channel = *session_.ev1;
  if (answer[0] == kOk) return fetch_ ? answer : channel.SealOk(std::move(answer));
  if (answer[0] != kMore) {
    session_.EndAuthentication();
    return answer;
  }
  if (fetch_ || session_.incoming || channel.Sealed()) return answer;
  // An answer the handler framed itself (GetVersion, GetDFNames): the CMAC joins the last
  // frame and covers the data of all.
  Bytes all(answer.begin() + 1, answer.end());
  for (const Bytes& frame : session_.outgoing)
    all.insert(all.end(), frame.begin() + 1, frame.end());
  const auto mac = channel.AnswerMac(all);
  Bytes& last = session_.outgoing.empty() ? answer : session_.outgoing.back();
  last.insert(last.end(), mac.begin(), mac.end());
  return answer;
}

}  // namespace rdrsim
