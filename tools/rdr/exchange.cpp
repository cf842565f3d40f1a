#include "exchange.h"

#include <algorithm>
#include <vector>

namespace rdrtool {

namespace {

// Room for the largest answer of either protocol.
constexpr size_t kAnswerSize = 1025;

}  // namespace

Bytes Exchange(const Session& session, const std::string& command, const Bytes& data,
               std::optional<int32_t> timeoutMs) {
  Bytes out(kAnswerSize, 0);
  int32_t length = 0;
  const auto size = static_cast<int32_t>(data.size());
  // Ascii data is read as a text up to its terminator, whatever the length says.
  Bytes text(data.size() + 1, 0);
  std::copy(data.begin(), data.end(), text.begin());
  if (timeoutMs) {
    RDR_SendCommandGetDataTimeout2(session.Reader(), command.c_str(), text.data(), size, out.data(),
                                   &length, *timeoutMs);
  } else {
    RDR_SendCommandGetData2(session.Reader(), command.c_str(), text.data(), size, out.data(),
                            &length);
  }
  if (length < 0) length = 0;
  out.resize(std::min<size_t>(static_cast<size_t>(length), kAnswerSize - 1));
  return out;
}

Bytes WireData(const Session& session, const Bytes& bytes) {
  if (session.Binary()) return bytes;
  const std::string text = ToHex(bytes);
  return Bytes(text.begin(), text.end());
}

std::optional<Bytes> AnswerBytes(const Session& session, const Bytes& answer) {
  if (session.Binary()) return answer;
  return ParseHex(std::string(answer.begin(), answer.end()));
}

}  // namespace rdrtool
