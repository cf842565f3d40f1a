// Register reads and writes, and "ox", which asks the reader to take up its registers.
#include "model_handlers.h"
#include "reply_format.h"

namespace rdrsim {

Reply ReadRegister(ReaderState& reader, const Bytes& data) {
  const std::optional<Bytes> number = DataBytes(reader, data, 1);
  if (!number) return LetterReply(reader, kUnusable);
  const std::optional<uint8_t> value = reader.registers.Read((*number)[0]);
  if (!value) return LetterReply(reader, kUnusable);
  return DataReply(reader, {*value});
}

Reply WriteRegister(ReaderState& reader, const Bytes& data) {
  const std::optional<Bytes> bytes = DataBytes(reader, data, 2);
  if (!bytes || !reader.registers.Write((*bytes)[0], (*bytes)[1])) {
    return LetterReply(reader, kUnusable);
  }
  return OkReply(reader);
}

// An answer that begins with "?" leaves the registers for the reset the host sends next.
Reply ApplyRegisters(ReaderState& reader, const Bytes&) {
  const std::string& answer = reader.settings.oxAnswer;
  if (!answer.starts_with('?')) reader.applyRegisters = true;
  return TextReply(reader, answer);
}

}  // namespace rdrsim
