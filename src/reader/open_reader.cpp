#include "reader/open_reader.h"

#include <cstring>
#include <new>

#include "comm/frame.h"

namespace rdr {

namespace {

constexpr int32_t kMaxVersionNumber = 0x7FFFFFFF;

// The head (the text before its first ".") is a prefix of `rule`.
bool HeadIsPrefixOf(const char* text, const char* rule) {
  const char* dot = std::strchr(text, '.');
  const size_t head = dot != nullptr ? static_cast<size_t>(dot - text) : std::strlen(text);
  return head > 0 && head <= std::strlen(rule) && std::strncmp(text, rule, head) == 0;
}

bool BeginsWith(const char* text, const char* rule) {
  return std::strncmp(text, rule, std::strlen(rule)) == 0;
}

CReaderClass* Create(ReaderModel model) {
  switch (model) {
    case ReaderModel::kBootloader01:
      return new (std::nothrow) CReaderBootloader01();
    case ReaderModel::kBrio20:
      return new (std::nothrow) CReaderBrio20();
    case ReaderModel::kTav10:
      return new (std::nothrow) CReaderTav10();
    case ReaderModel::kCobalt10:
      return new (std::nothrow) CReaderCobalt10();
    case ReaderModel::kPolyband10:
      return new (std::nothrow) CReaderPolyband10();
    case ReaderModel::kUnknown:
      break;
  }
  return new (std::nothrow) CReaderUnknown();
}

// Sends "v" to any station and takes an answer longer than two bytes; false after
// kVersionQueries tries.
bool QueryVersion(CCommSerial* comm, char* text) {
  const uint8_t command = 'v';
  for (int attempt = 0; attempt < kVersionQueries; ++attempt) {
    uint8_t answer[kLineMax + 1];
    int32_t length = 0;
    comm->SendFrame(kAnyStation, &command, 1, nullptr, 0);
    comm->ReceiveResponse(kVersionTimeoutMs, answer, &length);
    if (length > 2) {
      // A binary answer may hold a zero; the text ends there, as any text would.
      const size_t n = length < static_cast<int32_t>(kVersionTextSize - 1)
                           ? static_cast<size_t>(length)
                           : kVersionTextSize - 1;
      std::memcpy(text, answer, n);
      text[n] = 0;
      return true;
    }
  }
  return false;
}

}  // namespace

int32_t ParseVersionNumber(const char* text) {
  int64_t value = 0;
  bool any = false;
  for (const char* p = text; *p != 0; ++p) {
    if (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p - '0');
      if (value > kMaxVersionNumber) value = kMaxVersionNumber;
      any = true;
    } else if (*p == ' ' && any) {
      break;
    }
  }
  return static_cast<int32_t>(value);
}

ReaderModel SelectModel(const char* text) {
  if (HeadIsPrefixOf(text, "Bootloader 0") || HeadIsPrefixOf(text, "Bootloader 1")) {
    return ReaderModel::kBootloader01;
  }
  if (HeadIsPrefixOf(text, "Brio 2")) return ReaderModel::kBrio20;
  if (HeadIsPrefixOf(text, "Tav 1")) return ReaderModel::kTav10;
  if (BeginsWith(text, "Cobalt 1")) return ReaderModel::kCobalt10;
  if (BeginsWith(text, "Polyband 1")) return ReaderModel::kPolyband10;
  return ReaderModel::kUnknown;
}

const char* DefaultVersionText(int32_t type) {
  switch (type) {
    case RDR_TYPE_NONE:
      return "";
    case RDR_TYPE_POLYBAND:
    case RDR_TYPE_POLYBAND_20:
      return "Polyband 1.x";
    case RDR_TYPE_BOOTLOADER:
      return "Bootloader 0.x/1.x";
    case RDR_TYPE_BRIO:
      return "Brio 2.x";
    case RDR_TYPE_TAV:
      return "Tav 1.x";
    default:
      return "Cobalt 1.0";
  }
}

CReaderClass* OpenReader(CCommSerial* comm, uint8_t station, int32_t type) {
  ContRcvSuspend suspend(comm);
  char text[kVersionTextSize] = {};
  const char* fallback = DefaultVersionText(type);
  std::memcpy(text, fallback, std::strlen(fallback) + 1);
  if (!QueryVersion(comm, text) && text[0] == 0) return nullptr;

  const ReaderModel model = SelectModel(text);
  if (model == ReaderModel::kUnknown) std::memcpy(text, "Unknown", sizeof "Unknown");
  CReaderClass* reader = Create(model);
  if (reader == nullptr) return nullptr;
  reader->versionNumber = ParseVersionNumber(text);
  std::memcpy(reader->versionText, text, sizeof text);
  reader->comm = comm;
  reader->stationId = station;

  reader->LoadConfig();
  if (reader->stationId == 0) reader->stationId = station;

  if (comm->commProtocol == RDR_PROTOCOL_ASCII) {
    // The reset goes out as it is, whatever the model calls it.
    const uint8_t reset = 'x';
    comm->SendFrame(kAnyStation, &reset, 1, nullptr, 0);
    uint8_t answer[kLineMax + 1];
    int32_t length = 0;
    comm->ReceiveResponse(comm->commTimeout, answer, &length);
  }
  return reader;
}

}  // namespace rdr
