// Data files and record files: reads go out in frames of 59 bytes, writes come in as the host
// sends them, both in the mode that the access rights give.
#include <algorithm>
#include <variant>

#include "desfire_access.h"
#include "desfire_bytes.h"
#include "desfire_commands.h"
#include "protection.h"

namespace rdrsim {

namespace {

//   code  fileNo  offset(3)  length(3)  [data...]      (records: offset(3) count(3))
constexpr size_t kTransferHeader = 7;

bool IsData(const DesfireFile& file) {
  return file.type == FileType::kStandard || file.type == FileType::kBackup;
}

bool IsRecord(const DesfireFile& file) {
  return file.type == FileType::kLinearRecord || file.type == FileType::kCyclicRecord;
}

struct Transfer {
  DesfireFile* file = nullptr;
  CommMode mode = CommMode::kPlain;
  uint32_t offset = 0;
  uint32_t length = 0;
};

// The common checks of the four commands, up to the access rights.
std::variant<DesfireStatus, Transfer> Open(DesfireContext& ctx, CommandData data, bool exact,
                                           bool (*kind)(const DesfireFile&),
                                           std::initializer_list<Right> rights) {
  if (exact ? data.size() != kTransferHeader : data.size() < kTransferHeader) {
    return DesfireStatus::kLengthError;
  }
  DesfireFile* file = ctx.FindFile(data[0]);
  if (!file) return DesfireStatus::kFileNotFound;
  if (!kind(*file)) return DesfireStatus::kParameterError;
  const Grant grant = CheckAccess(ctx, *file, rights);
  if (grant.status != DesfireStatus::kOk) return grant.status;
  return Transfer{file, grant.mode, Le24(data, 1), Le24(data, 4)};
}

Bytes SendProtected(DesfireContext& ctx, CommMode mode, const Bytes& plain) {
  return SendChained(ctx, Protect(ctx, mode, plain), kFrameData);
}

// Takes the write's data, chained over frames when long, checks and unwraps it in the file's
// mode and hands the plain bytes to `store`.
template <class Store>
Bytes ReceiveWrite(DesfireContext& ctx, CommandData data, const Transfer& t, Store store) {
  const uint8_t fileNo = data[0];
  return ReceiveChained(ctx, ProtectedSize(ctx, t.mode, t.length), data.subspan(kTransferHeader),
                        [fileNo, t, store](DesfireContext& c, const Bytes& payload) {
                          const std::optional<Bytes> plain =
                              Unprotect(c, t.mode, payload, t.length);
                          if (!plain) return Status(DesfireStatus::kIntegrityError);
                          DesfireFile* file = c.FindFile(fileNo);
                          if (!file) return Status(DesfireStatus::kFileNotFound);
                          store(*file, *plain);
                          return Ok();
                        });
}

}  // namespace

// BD fileNo offset(3) length(3); length 0 reads to the end of the file. A backup file shows
// what was last committed.
Bytes ReadData(DesfireContext& ctx, CommandData data) {
  auto opened = Open(ctx, data, true, IsData, {Right::kRead, Right::kReadWrite});
  if (const auto* s = std::get_if<DesfireStatus>(&opened)) return Status(*s);
  Transfer t = std::get<Transfer>(opened);
  const Bytes& contents = t.file->data;
  if (t.offset >= contents.size() || t.length > contents.size() - t.offset) {
    return Status(DesfireStatus::kBoundaryError);
  }
  if (t.length == 0) t.length = static_cast<uint32_t>(contents.size() - t.offset);
  const auto begin = contents.begin() + t.offset;
  return SendProtected(ctx, t.mode, Bytes(begin, begin + t.length));
}

// 3D fileNo offset(3) length(3) data...; a backup file keeps the write until commit.
Bytes WriteData(DesfireContext& ctx, CommandData data) {
  auto opened = Open(ctx, data, false, IsData, {Right::kWrite, Right::kReadWrite});
  if (const auto* s = std::get_if<DesfireStatus>(&opened)) return Status(*s);
  const Transfer t = std::get<Transfer>(opened);
  if (t.length == 0) return Status(DesfireStatus::kLengthError);
  if (t.offset > t.file->data.size() || t.length > t.file->data.size() - t.offset) {
    return Status(DesfireStatus::kBoundaryError);
  }
  return ReceiveWrite(ctx, data, t, [t](DesfireFile& file, const Bytes& plain) {
    const bool backup = file.type == FileType::kBackup;
    Bytes& target = backup ? file.working : file.data;
    std::copy(plain.begin(), plain.end(), target.begin() + t.offset);
    file.dirty = file.dirty || backup;
  });
}

// BB fileNo offset(3) count(3): `count` records (0: all) ending `offset` records before the
// newest, sent oldest first.
Bytes ReadRecords(DesfireContext& ctx, CommandData data) {
  auto opened = Open(ctx, data, true, IsRecord, {Right::kRead, Right::kReadWrite});
  if (const auto* s = std::get_if<DesfireStatus>(&opened)) return Status(*s);
  const Transfer t = std::get<Transfer>(opened);
  const std::deque<Bytes>& records = t.file->record.records;
  const size_t newer = t.offset;
  if (newer >= records.size()) return Status(DesfireStatus::kBoundaryError);
  const size_t count = t.length == 0 ? records.size() - newer : t.length;
  if (count > records.size() - newer) return Status(DesfireStatus::kBoundaryError);
  Bytes plain;
  const size_t first = records.size() - newer - count;
  for (size_t i = first; i < first + count; ++i) {
    plain.insert(plain.end(), records[i].begin(), records[i].end());
  }
  return SendProtected(ctx, t.mode, plain);
}

// 3B fileNo offset(3) length(3) data...: into the record this transaction adds, which starts
// as zeros; every write of the transaction goes to that same record.
Bytes WriteRecord(DesfireContext& ctx, CommandData data) {
  auto opened = Open(ctx, data, false, IsRecord, {Right::kWrite, Right::kReadWrite});
  if (const auto* s = std::get_if<DesfireStatus>(&opened)) return Status(*s);
  const Transfer t = std::get<Transfer>(opened);
  RecordFile& r = t.file->record;
  if (t.length == 0) return Status(DesfireStatus::kLengthError);
  if (t.offset > r.recordSize || t.length > r.recordSize - t.offset) {
    return Status(DesfireStatus::kBoundaryError);
  }
  if (r.clearPending) return Status(DesfireStatus::kPermissionDenied);
  const bool full = !r.written && r.records.size() >= r.maxRecords;
  if (t.file->type == FileType::kLinearRecord && full) {
    return Status(DesfireStatus::kBoundaryError);
  }
  return ReceiveWrite(ctx, data, t, [t](DesfireFile& file, const Bytes& plain) {
    RecordFile& record = file.record;
    if (!record.written) record.written = Bytes(record.recordSize, 0);
    std::copy(plain.begin(), plain.end(), record.written->begin() + t.offset);
  });
}

}  // namespace rdrsim
