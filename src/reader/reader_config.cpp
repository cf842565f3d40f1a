// Reading and writing a reader's configuration registers (station address, baud rate,
// protocol, identification) with the keywords "read register" and "write register".
#include <cstring>
#include <iterator>

#include "comm/hex.h"
#include "reader/reader_class.h"

namespace rdr {

namespace {

constexpr int32_t kCodedRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800};
constexpr uint8_t kCodedRateCount = std::size(kCodedRates);
constexpr uint8_t kProtocolBit = 0x02;
constexpr char kNoDeviceId[] = "N/A";

struct Answer {
  uint8_t bytes[kLineMax + 1];
  int32_t length = 0;
};

void ConfigRoundTrip(CReaderClass* reader, const char* keyword, const uint8_t* data, int32_t length,
                     Answer& answer) {
  reader->comm->DiscardPending();
  reader->SendCommand(keyword, data, length);
  answer.length = 0;
  answer.bytes[0] = 0;
  reader->ReceiveData(answer.bytes, &answer.length);
}

bool Ascii(const CReaderClass* reader) {
  return reader->comm->commProtocol == RDR_PROTOCOL_ASCII;
}

// Ascii: the register as two hex digits ("0C"); binary: the byte.
void ReadRegister(CReaderClass* reader, uint8_t reg, Answer& answer) {
  uint8_t data[3];
  if (Ascii(reader)) {
    ByteToHex(reg, reinterpret_cast<char*>(data));
    data[2] = 0;
    ConfigRoundTrip(reader, "read register", data, 2, answer);
  } else {
    data[0] = reg;
    ConfigRoundTrip(reader, "read register", data, 1, answer);
  }
}

// The value a read brought: the answer's hex pair, or the response's first byte. False when
// the reader gave no answer.
bool RegisterValue(const CReaderClass* reader, const Answer& answer, uint8_t& value) {
  if (answer.length <= 0) return false;
  value =
      Ascii(reader) ? HexPairToByte(reinterpret_cast<const char*>(answer.bytes)) : answer.bytes[0];
  return true;
}

void WriteRegister(CReaderClass* reader, uint8_t reg, uint8_t value) {
  uint8_t data[5];
  Answer answer;
  if (Ascii(reader)) {
    ByteToHex(reg, reinterpret_cast<char*>(data));
    ByteToHex(value, reinterpret_cast<char*>(data) + 2);
    data[4] = 0;
    ConfigRoundTrip(reader, "write register", data, 4, answer);
  } else {
    data[0] = reg;
    data[1] = value;
    ConfigRoundTrip(reader, "write register", data, 2, answer);
  }
}

// Read-modify-write of some bits. A register that gives no value is left alone: writing a
// guess would change the bits we do not own.
void UpdateRegister(CReaderClass* reader, uint8_t reg, uint8_t keepMask, uint8_t bits) {
  Answer answer;
  ReadRegister(reader, reg, answer);
  uint8_t value = 0;
  if (!RegisterValue(reader, answer, value)) return;
  WriteRegister(reader, reg, static_cast<uint8_t>((value & keepMask) | bits));
}

void AppendDeviceId(CReaderClass* reader, const char* text, size_t length) {
  const size_t used = strnlen(reader->deviceId, kDeviceIdSize - 1);
  const size_t room = kDeviceIdSize - 1 - used;
  if (length > room) length = room;
  std::memcpy(reader->deviceId + used, text, length);
  reader->deviceId[used + length] = 0;
}

}  // namespace

std::optional<uint8_t> BaudCode(const RegisterLayout& layout, int32_t rate) {
  for (uint8_t code = 0; code < kCodedRateCount; ++code) {
    if (kCodedRates[code] != rate) continue;
    if (rate > layout.fastestRate) break;
    return code;
  }
  return std::nullopt;
}

void LoadConfigFromRegisters(CReaderClass* reader, const RegisterLayout& layout) {
  Answer answer;
  ReadRegister(reader, layout.station, answer);
  if (Ascii(reader)) {
    reader->stationId =
        answer.length > 0 ? HexPairToByte(reinterpret_cast<const char*>(answer.bytes)) : 0;
  } else {
    reader->stationId = answer.length == 1 ? answer.bytes[0] : 0;
  }

  reader->deviceId[0] = 0;
  for (uint8_t reg = layout.idFirst; reg <= layout.idLast; ++reg) {
    ReadRegister(reader, reg, answer);
    if (Ascii(reader)) {
      AppendDeviceId(reader, reinterpret_cast<const char*>(answer.bytes),
                     strnlen(reinterpret_cast<const char*>(answer.bytes), kLineMax));
    } else if (answer.length > 0) {
      char hex[2];
      ByteToHex(answer.bytes[0], hex);
      AppendDeviceId(reader, hex, 2);
    }
  }
}

void ApplyConfigToRegisters(CReaderClass* reader, const RegisterLayout& layout,
                            const ReaderConfig* config, bool ox) {
  WriteRegister(reader, layout.station, config->stationId);
  UpdateRegister(reader, layout.baud, static_cast<uint8_t>(~layout.baudMask),
                 BaudCode(layout, config->baudRate).value_or(0));
  const bool binary = config->protocol != 0;
  UpdateRegister(reader, layout.protocol, static_cast<uint8_t>(~kProtocolBit),
                 binary ? kProtocolBit : 0);
  if (ox) {
    // "ox" answers with a text beginning with "?" when the reader needs a reset to apply.
    Answer answer;
    ConfigRoundTrip(reader, "ox", nullptr, 0, answer);
    if (answer.length <= 0 || answer.bytes[0] != '?') return;
  }
  reader->SendCommand("reset", nullptr, 0);
}

void LoadConfigNone(CReaderClass* reader) {
  reader->stationId = 0;
  std::memcpy(reader->deviceId, kNoDeviceId, sizeof kNoDeviceId);
}

}  // namespace rdr
