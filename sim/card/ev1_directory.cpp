// The ISO identifiers of applications and files.
#include "desfire_access.h"
#include "desfire_bytes.h"
#include "ev1_commands.h"

namespace rdrsim {

bool ReservedFileId(uint16_t id) {
  return id == 0x3F00 || id == 0x3FFF || id == 0xFFFF;
}

// 6D  ->  AF aid(3) fileId(2) name ... 00 aid(3) fileId(2) name: one application with a DF
// name a frame; at the card level, as GetApplicationIDs allows.
Bytes GetDfNames(DesfireContext& ctx, CommandData data) {
  if (!data.empty()) return Status(DesfireStatus::kLengthError);
  if (ctx.App()) return Status(DesfireStatus::kPermissionDenied);
  const bool mayList = (ctx.card.piccKeySettings & kFreeDirectory) || ctx.AuthenticatedWith(0);
  if (!mayList) return Status(DesfireStatus::kAuthenticationError);
  ctx.session.outgoing.clear();
  for (const DesfireApplication& app : ctx.card.applications) {
    if (app.dfName.empty()) continue;
    Bytes frame = Status(DesfireStatus::kAdditionalFrame);
    frame.insert(frame.end(), app.aid.begin(), app.aid.end());
    PutLe(frame, app.isoFileId.value_or(0), 2);
    frame.insert(frame.end(), app.dfName.begin(), app.dfName.end());
    ctx.session.outgoing.push_back(std::move(frame));
  }
  if (ctx.session.outgoing.empty()) return Ok();
  ctx.session.outgoing.back()[0] = static_cast<uint8_t>(DesfireStatus::kOk);
  Bytes first = std::move(ctx.session.outgoing.front());
  ctx.session.outgoing.pop_front();
  return first;
}

// 61  ->  00 fileId(2)...: the files of the selected application that have one, by number.
Bytes GetIsoFileIds(DesfireContext& ctx, CommandData data) {
  if (!data.empty()) return Status(DesfireStatus::kLengthError);
  DesfireApplication* app = ctx.App();
  if (!app) return Ok();
  if (const DesfireStatus s = CheckMasterOrFree(ctx, kFreeDirectory); s != DesfireStatus::kOk) {
    return Status(s);
  }
  Bytes ids;
  for (const auto& [number, file] : app->files) {
    if (file.isoFileId) PutLe(ids, *file.isoFileId, 2);
  }
  return SendChained(ctx, ids, kFrameData);
}

}  // namespace rdrsim
