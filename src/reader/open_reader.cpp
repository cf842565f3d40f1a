#include "reader/open_reader.h"

#include <cstring>

#include "comm/frame.h"

namespace rdr {

namespace {

constexpr int32_t kMaxVersionNumber = 0x7FFFFFFF;

// The head (the text before its first ".") is a prefix of `rule`.
bool HeadIsPrefixOf(const char* text, const char* rule) {
  const size_t head = std::strcspn(text, ".");
  return head > 0 && head <= std::strlen(rule) && std::strncmp(text, rule, head) == 0;
}

bool BeginsWith(const char* text, const char* rule) {
  return std::strncmp(text, rule, std::strlen(rule)) == 0;
}

// Sends "v" to any station and takes an answer longer than two bytes; false after
// kVersionQueries tries.
bool QueryVersion(CCommSerial* comm, char* text) {
  const uint8_t command = 'v';
  for (int attempt = 0; attempt < kVersionQueries; ++attempt) {
    uint8_t answer[kLineMax + 1];
    size_t length = 0;
    comm->SendFrame(kAnyStation, &command, 1, nullptr, 0);
    comm->ReceiveResponse(kVersionTimeoutMs, answer, &length);
    if (length > 2) {
      // A binary answer may hold a zero; the text ends there, as any text would.
      const size_t n = length < kVersionTextSize - 1 ? length : kVersionTextSize - 1;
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

namespace {

// Whether a version answer names the model of `row`.
bool Names(const ReaderModelRow& row, const char* text) {
  for (const char* rule : row.versionTexts) {
    if (rule == nullptr) continue;
    if (row.rule == VersionRule::kHeadPrefix && HeadIsPrefixOf(text, rule)) return true;
    if (row.rule == VersionRule::kBeginsWith && BeginsWith(text, rule)) return true;
  }
  return false;
}

}  // namespace

ReaderModel SelectModel(const char* text) {
  for (const ReaderModelRow* row = ModelRowsBegin(); row != ModelRowsEnd(); ++row) {
    if (Names(*row, text)) return row->model;
  }
  return ReaderModel::kUnknown;
}

const char* DefaultVersionText(int32_t type) {
  if (type == RDR_TYPE_NONE) return "";
  for (const ReaderModelRow* row = ModelRowsBegin(); row != ModelRowsEnd(); ++row) {
    for (int32_t hostType : row->hostTypes) {
      if (hostType != RDR_TYPE_NONE && hostType == type) return row->assumedVersion;
    }
  }
  // Every other type stands for a Cobalt reader.
  return ModelRow(ReaderModel::kCobalt10).assumedVersion;
}

CReaderClass* OpenReader(CCommSerial* comm, uint8_t station, int32_t type) {
  ContRcvSuspend suspend(comm);
  char text[kVersionTextSize] = {};
  const char* fallback = DefaultVersionText(type);
  std::memcpy(text, fallback, std::strlen(fallback) + 1);
  if (!QueryVersion(comm, text) && text[0] == 0) return nullptr;

  const ReaderModel model = SelectModel(text);
  if (model == ReaderModel::kUnknown) std::memcpy(text, "Unknown", sizeof "Unknown");
  CReaderClass* reader = ModelRow(model).create();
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
    size_t length = 0;
    comm->ReceiveResponse(comm->commTimeout, answer, &length);
  }
  return reader;
}

}  // namespace rdr
