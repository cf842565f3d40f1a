// Value files, clearing record files, and the transaction that makes their changes (and those
// of backup files) count.
#include "desfire_access.h"
#include "desfire_bytes.h"
#include "desfire_commands.h"
#include "protection.h"

namespace rdrsim {

namespace {

constexpr size_t kValueSize = 4;

DesfireFile* ValueFileOf(DesfireContext& ctx, CommandData data, DesfireStatus& status) {
  DesfireFile* file = data.empty() ? nullptr : ctx.FindFile(data[0]);
  status = !file                            ? DesfireStatus::kFileNotFound
           : file->type != FileType::kValue ? DesfireStatus::kParameterError
                                            : DesfireStatus::kOk;
  return status == DesfireStatus::kOk ? file : nullptr;
}

// 0C / DC / 1C fileNo amount(4, or 8 protected). The amount changes the pending value; it
// counts from commit on.
enum class Booking { kCredit, kDebit, kLimitedCredit };

Bytes Book(DesfireContext& ctx, CommandData data, Booking booking,
           std::initializer_list<Right> rights) {
  if (data.empty()) return Status(DesfireStatus::kLengthError);
  DesfireStatus status;
  DesfireFile* file = ValueFileOf(ctx, data, status);
  if (!file) return Status(status);
  const Grant grant = CheckAccess(ctx, *file, rights);
  if (grant.status != DesfireStatus::kOk) return Status(grant.status);
  ValueFile& v = file->value;
  if (booking == Booking::kLimitedCredit && !v.limitedCreditEnabled) {
    return Status(DesfireStatus::kPermissionDenied);
  }
  const CommandData received = data.subspan(1);
  if (received.size() != ProtectedSize(ctx, grant.mode, kValueSize)) {
    return Status(DesfireStatus::kLengthError);
  }
  const std::optional<Bytes> plain = Unprotect(ctx, grant.mode, received, kValueSize);
  if (!plain) return Status(DesfireStatus::kIntegrityError);
  const int64_t amount = Le32(*plain, 0);
  if (amount < 0) return Status(DesfireStatus::kParameterError);

  switch (booking) {
    case Booking::kCredit:
      if (v.pending + amount > v.upper) return Status(DesfireStatus::kBoundaryError);
      v.pending += amount;
      break;
    case Booking::kDebit:
      if (v.pending - amount < v.lower) return Status(DesfireStatus::kBoundaryError);
      v.pending -= amount;
      v.debited += amount;
      break;
    case Booking::kLimitedCredit:
      if (v.limitedCreditUsed || amount > v.limitedCredit || v.pending + amount > v.upper) {
        return Status(DesfireStatus::kBoundaryError);
      }
      v.pending += amount;
      v.limitedCreditUsed = true;
      break;
  }
  return Ok();
}

}  // namespace

// 6C fileNo  ->  00 value(4, or 8 protected); the value as last committed
Bytes GetValue(DesfireContext& ctx, CommandData data) {
  if (data.size() != 1) return Status(DesfireStatus::kLengthError);
  DesfireStatus status;
  DesfireFile* file = ValueFileOf(ctx, data, status);
  if (!file) return Status(status);
  const Grant grant = CheckAccess(ctx, *file, {Right::kRead, Right::kWrite, Right::kReadWrite});
  if (grant.status != DesfireStatus::kOk) return Status(grant.status);
  Bytes value;
  PutLe(value, static_cast<uint32_t>(file->value.value), kValueSize);
  return Ok(Protect(ctx, grant.mode, value));
}

Bytes Credit(DesfireContext& ctx, CommandData data) {
  return Book(ctx, data, Booking::kCredit, {Right::kReadWrite});
}

Bytes Debit(DesfireContext& ctx, CommandData data) {
  return Book(ctx, data, Booking::kDebit, {Right::kRead, Right::kWrite, Right::kReadWrite});
}

// Gives back at most what the last committed transaction with debits took, once.
Bytes LimitedCredit(DesfireContext& ctx, CommandData data) {
  return Book(ctx, data, Booking::kLimitedCredit, {Right::kWrite, Right::kReadWrite});
}

// EB fileNo: the records go at commit; until then no record may be written to the file.
Bytes ClearRecordFile(DesfireContext& ctx, CommandData data) {
  if (data.size() != 1) return Status(DesfireStatus::kLengthError);
  DesfireFile* file = ctx.FindFile(data[0]);
  if (!file) return Status(DesfireStatus::kFileNotFound);
  if (file->type != FileType::kLinearRecord && file->type != FileType::kCyclicRecord) {
    return Status(DesfireStatus::kParameterError);
  }
  const Grant grant = CheckAccess(ctx, *file, {Right::kReadWrite});
  if (grant.status != DesfireStatus::kOk) return Status(grant.status);
  file->record.written.reset();
  file->record.clearPending = true;
  return Ok();
}

// C7 / A7: for every file of the selected application.
Bytes CommitTransaction(DesfireContext& ctx, CommandData data) {
  if (!data.empty()) return Status(DesfireStatus::kLengthError);
  DesfireApplication* app = ctx.App();
  return app && CommitFiles(*app) ? Ok() : Status(DesfireStatus::kNoChanges);
}

Bytes AbortTransaction(DesfireContext& ctx, CommandData data) {
  if (!data.empty()) return Status(DesfireStatus::kLengthError);
  DesfireApplication* app = ctx.App();
  return app && AbortFiles(*app) ? Ok() : Status(DesfireStatus::kNoChanges);
}

}  // namespace rdrsim
