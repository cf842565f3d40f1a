// The file directory of the selected application.
#include <algorithm>
#include <functional>

#include "desfire_access.h"
#include "desfire_bytes.h"
#include "desfire_commands.h"
#include "ev1_commands.h"
#include "protection.h"

namespace rdrsim {

namespace {

// Every creation command begins with the same four bytes:
//
//   fileNo  comm  rights(2, low first)  parameters...
constexpr size_t kFileHeader = 4;

// Checks the parameters into the new file; returns the memory it takes, or nothing for a
// parameter error.
using Shape = std::function<std::optional<uint64_t>(CommandData params, DesfireFile& file)>;

// In an application with ISO file identifiers the file's may follow its number:
//
//   fileNo  [isoFileId(2, low first)]  comm  rights(2)  parameters...
Bytes CreateFile(DesfireContext& ctx, CommandData command, FileType type, size_t paramSize,
                 const Shape& shape) {
  DesfireApplication* app = ctx.App();
  const bool iso = app && app->isoFileIds && command.size() == kFileHeader + 2 + paramSize;
  if (command.size() != kFileHeader + paramSize + (iso ? 2 : 0)) {
    return Status(DesfireStatus::kLengthError);
  }
  Bytes header(command.begin(), command.end());
  std::optional<uint16_t> fileId;
  if (iso) {
    fileId = static_cast<uint16_t>(command[1] | command[2] << 8);
    header.erase(header.begin() + 1, header.begin() + 3);
  }
  const CommandData data(header);
  if (!app) return Status(DesfireStatus::kPermissionDenied);
  if (const DesfireStatus s = CheckMasterOrFree(ctx, kFreeCreateDelete); s != DesfireStatus::kOk) {
    return Status(s);
  }
  const uint8_t fileNo = data[0];
  if (fileNo > kMaxFileNo || data[1] > 0x03) return Status(DesfireStatus::kParameterError);
  if (fileId && ReservedFileId(*fileId)) return Status(DesfireStatus::kParameterError);
  const bool takenId =
      fileId && std::any_of(app->files.begin(), app->files.end(),
                            [&](const auto& f) { return f.second.isoFileId == fileId; });
  if (app->files.contains(fileNo) || takenId) return Status(DesfireStatus::kDuplicateError);

  DesfireFile file;
  file.type = type;
  file.isoFileId = fileId;
  file.comm = data[1];
  file.rights = static_cast<uint16_t>(data[2] | data[3] << 8);
  const std::optional<uint64_t> cost = shape(data.subspan(kFileHeader), file);
  if (!cost) return Status(DesfireStatus::kParameterError);
  if (*cost > ctx.card.freeMemory) return Status(DesfireStatus::kOutOfMemory);
  ctx.card.freeMemory -= static_cast<size_t>(*cost);
  app->files.emplace(fileNo, std::move(file));
  return Ok();
}

// size(3)
std::optional<uint64_t> DataShape(CommandData params, DesfireFile& file, uint64_t copies) {
  const uint32_t size = Le24(params, 0);
  if (size == 0) return std::nullopt;
  const uint64_t cost = FileCost(size) * copies;
  if (cost > kFileMemory) return cost;  // refused before anything is allocated
  file.data.assign(size, 0);
  file.working = file.data;
  return cost;
}

// recordSize(3) maxRecords(3)
std::optional<uint64_t> RecordShape(CommandData params, DesfireFile& file, size_t minRecords) {
  file.record.recordSize = Le24(params, 0);
  file.record.maxRecords = Le24(params, 3);
  if (file.record.recordSize == 0 || file.record.maxRecords < minRecords) return std::nullopt;
  return FileCost(uint64_t{file.record.recordSize} * file.record.maxRecords);
}

}  // namespace

// 6F  ->  00 fileNo...
Bytes GetFileIds(DesfireContext& ctx, CommandData data) {
  if (!data.empty()) return Status(DesfireStatus::kLengthError);
  DesfireApplication* app = ctx.App();
  if (!app) return Ok();
  if (const DesfireStatus s = CheckMasterOrFree(ctx, kFreeDirectory); s != DesfireStatus::kOk) {
    return Status(s);
  }
  Bytes ids;
  for (const auto& [number, file] : app->files) ids.push_back(number);
  return Ok(ids);
}

// F5 fileNo  ->  00 type comm rights(2) then, by type:
//   data    size(3)
//   value   lower(4) upper(4) limitedCredit(4) limitedCreditEnabled
//   record  recordSize(3) maxRecords(3) records(3)
Bytes GetFileSettings(DesfireContext& ctx, CommandData data) {
  if (data.size() != 1) return Status(DesfireStatus::kLengthError);
  if (ctx.App()) {
    if (const DesfireStatus s = CheckMasterOrFree(ctx, kFreeDirectory); s != DesfireStatus::kOk) {
      return Status(s);
    }
  }
  const DesfireFile* file = ctx.FindFile(data[0]);
  if (!file) return Status(DesfireStatus::kFileNotFound);
  Bytes answer = Ok();
  answer.push_back(static_cast<uint8_t>(file->type));
  answer.push_back(file->comm);
  PutLe(answer, file->rights, 2);
  switch (file->type) {
    case FileType::kStandard:
    case FileType::kBackup:
      PutLe(answer, file->data.size(), 3);
      break;
    case FileType::kValue:
      PutLe(answer, static_cast<uint32_t>(file->value.lower), 4);
      PutLe(answer, static_cast<uint32_t>(file->value.upper), 4);
      PutLe(answer, static_cast<uint32_t>(file->value.limitedCredit), 4);
      answer.push_back(file->value.limitedCreditEnabled ? 1 : 0);
      break;
    case FileType::kLinearRecord:
    case FileType::kCyclicRecord:
      PutLe(answer, file->record.recordSize, 3);
      PutLe(answer, file->record.maxRecords, 3);
      PutLe(answer, file->record.records.size(), 3);
      break;
  }
  return answer;
}

// 5F fileNo comm rights(2)              the change right free
// 5F fileNo [comm rights(2) CRC 00*3]   else, under the change key's session
Bytes ChangeFileSettings(DesfireContext& ctx, CommandData data) {
  if (data.empty()) return Status(DesfireStatus::kLengthError);
  DesfireFile* file = ctx.FindFile(data[0]);
  if (!file) return Status(DesfireStatus::kFileNotFound);
  if (const Grant g = CheckAccess(ctx, *file, {Right::kChange}); g.status != DesfireStatus::kOk) {
    return Status(g.status);
  }
  Bytes settings;
  if (KeyOf(file->rights, Right::kChange) == kFreeKey) {
    if (data.size() != 4) return Status(DesfireStatus::kLengthError);
    settings.assign(data.begin() + 1, data.end());
  } else {
    if (data.size() != 1 + ProtectedSize(ctx, CommMode::kEnciphered, 3)) {
      return Status(DesfireStatus::kLengthError);
    }
    std::optional<Bytes> plain = Decipher(ctx, data.subspan(1), 3);
    if (!plain) return Status(DesfireStatus::kIntegrityError);
    settings = std::move(*plain);
  }
  if (settings[0] > 0x03) return Status(DesfireStatus::kParameterError);
  file->comm = settings[0];
  file->rights = static_cast<uint16_t>(settings[1] | settings[2] << 8);
  return Ok();
}

// CD fileNo comm rights(2) size(3)
Bytes CreateStdDataFile(DesfireContext& ctx, CommandData data) {
  return CreateFile(ctx, data, FileType::kStandard, 3,
                    [](CommandData p, DesfireFile& f) { return DataShape(p, f, 1); });
}

// CB fileNo comm rights(2) size(3); a committed and a working copy
Bytes CreateBackupDataFile(DesfireContext& ctx, CommandData data) {
  return CreateFile(ctx, data, FileType::kBackup, 3,
                    [](CommandData p, DesfireFile& f) { return DataShape(p, f, 2); });
}

// CC fileNo comm rights(2) lower(4) upper(4) value(4) limitedCreditEnabled
Bytes CreateValueFile(DesfireContext& ctx, CommandData data) {
  return CreateFile(
      ctx, data, FileType::kValue, 13,
      [](CommandData p, DesfireFile& f) -> std::optional<uint64_t> {
        ValueFile& v = f.value;
        v.lower = Le32(p, 0);
        v.upper = Le32(p, 4);
        v.value = Le32(p, 8);
        v.pending = v.value;
        v.limitedCreditEnabled = p[12] & 0x01;
        if (v.lower > v.upper || v.value < v.lower || v.value > v.upper || (p[12] & ~0x01) != 0) {
          return std::nullopt;
        }
        return FileCost(1);
      });
}

// C1 fileNo comm rights(2) recordSize(3) maxRecords(3)
Bytes CreateLinearRecordFile(DesfireContext& ctx, CommandData data) {
  return CreateFile(ctx, data, FileType::kLinearRecord, 6,
                    [](CommandData p, DesfireFile& f) { return RecordShape(p, f, 1); });
}

// C0 fileNo comm rights(2) recordSize(3) maxRecords(3); one record is always kept free for the
// next write, so the file holds one fewer.
Bytes CreateCyclicRecordFile(DesfireContext& ctx, CommandData data) {
  return CreateFile(ctx, data, FileType::kCyclicRecord, 6,
                    [](CommandData p, DesfireFile& f) { return RecordShape(p, f, 2); });
}

// DF fileNo; its memory is not given back until the card is formatted.
Bytes DeleteFile(DesfireContext& ctx, CommandData data) {
  if (data.size() != 1) return Status(DesfireStatus::kLengthError);
  if (!ctx.FindFile(data[0])) return Status(DesfireStatus::kFileNotFound);
  if (const DesfireStatus s = CheckMasterOrFree(ctx, kFreeCreateDelete); s != DesfireStatus::kOk) {
    return Status(s);
  }
  ctx.App()->files.erase(data[0]);
  return Ok();
}

}  // namespace rdrsim
