// Applications and the card as a whole.
#include <algorithm>

#include "desfire_access.h"
#include "desfire_bytes.h"
#include "desfire_commands.h"
#include "ev1_commands.h"

namespace rdrsim {

namespace {

constexpr size_t kAidsPerFrame = 19;
constexpr uint8_t kKeyTypeBits = 0xC0;
constexpr uint8_t kIsoFileIds = 0x20;
constexpr size_t kMaxDfName = 16;

// A MIFARE DESFire EV1 with 4 KB, ISO 14443-2 and -3: vendor, type, subtype, major, minor,
// storage size, protocol.
constexpr uint8_t kHardwareVersion[] = {0x04, 0x01, 0x01, 0x01, 0x00, 0x18, 0x05};
constexpr uint8_t kSoftwareVersion[] = {0x04, 0x01, 0x01, 0x01, 0x04, 0x18, 0x05};
// Batch number, then the week and year of production.
constexpr uint8_t kProduction[] = {0xBA, 0x34, 0x56, 0x78, 0x90, 0x21, 0x24};

DesfireAid AidOf(CommandData data) {
  return {data[0], data[1], data[2]};
}

// Leaving an application drops what its transaction has not committed.
void LeaveApplication(DesfireContext& ctx) {
  if (DesfireApplication* app = ctx.App()) AbortFiles(*app);
  ctx.session.EndAuthentication();
}

}  // namespace

// CA aid(3) keySettings keySettings2 [isoFileId(2) [dfName(1-16)]]
//   keySettings2: bits 7-6 key type (00 DES/2K3DES, 01 3K3DES, 10 AES), bit 5 ISO file
//   identifiers present (for the application and its files), bits 3-0 the key count
Bytes CreateApplication(DesfireContext& ctx, CommandData data) {
  if (data.size() < 5) return Status(DesfireStatus::kLengthError);
  const uint8_t settings2 = data[4];
  const bool iso = settings2 & kIsoFileIds;
  if (iso ? data.size() < 7 || data.size() > 7 + kMaxDfName : data.size() != 5) {
    return Status(DesfireStatus::kLengthError);
  }
  if (ctx.App()) return Status(DesfireStatus::kPermissionDenied);
  if (const DesfireStatus s = CheckMasterOrFree(ctx, kFreeCreateDelete); s != DesfireStatus::kOk) {
    return Status(s);
  }
  const DesfireAid aid = AidOf(data);
  const uint8_t keyCount = settings2 & 0x0F;
  const uint8_t type = settings2 & kKeyTypeBits;
  if (aid == kPiccAid || keyCount == 0 || keyCount > kMaxKeys || type == kKeyTypeBits ||
      (settings2 & 0x10) != 0) {
    return Status(DesfireStatus::kParameterError);
  }
  std::optional<uint16_t> fileId;
  if (iso) fileId = static_cast<uint16_t>(data[5] | data[6] << 8);
  if (fileId && ReservedFileId(*fileId)) return Status(DesfireStatus::kParameterError);
  const Bytes name(data.begin() + (iso ? 7 : 5), data.end());
  const bool duplicate =
      ctx.FindApp(aid) || std::any_of(ctx.card.applications.begin(), ctx.card.applications.end(),
                                      [&](const DesfireApplication& a) {
                                        return (fileId && a.isoFileId == fileId) ||
                                               (!name.empty() && a.dfName == name);
                                      });
  if (duplicate) return Status(DesfireStatus::kDuplicateError);
  if (ctx.card.applications.size() >= kMaxApplications) return Status(DesfireStatus::kCountError);
  DesfireApplication app;
  app.aid = aid;
  app.keySettings = data[3];
  app.keys.assign(keyCount, TypedKey::Zero(static_cast<DesfireKeyType>(type)));
  app.isoFileIds = iso;
  app.isoFileId = fileId;
  app.dfName = name;
  ctx.card.applications.push_back(std::move(app));
  return Ok();
}

// DA aid(3): the PICC master key, or the master key of that application while it is selected.
Bytes DeleteApplication(DesfireContext& ctx, CommandData data) {
  if (data.size() != 3) return Status(DesfireStatus::kLengthError);
  const DesfireAid aid = AidOf(data);
  if (aid == kPiccAid) return Status(DesfireStatus::kParameterError);
  if (!ctx.FindApp(aid)) return Status(DesfireStatus::kApplicationNotFound);
  const bool mayDelete =
      ctx.AuthenticatedWith(0) && (ctx.session.selected == kPiccAid || ctx.session.selected == aid);
  if (!mayDelete) return Status(DesfireStatus::kAuthenticationError);
  if (ctx.session.selected == aid) {
    ctx.session.selected = kPiccAid;
    ctx.session.EndAuthentication();
  }
  std::erase_if(ctx.card.applications, [&](const DesfireApplication& a) { return a.aid == aid; });
  return Ok();
}

// 6A  ->  00 aid(3)...   19 identifiers a frame
Bytes GetApplicationIds(DesfireContext& ctx, CommandData data) {
  if (!data.empty()) return Status(DesfireStatus::kLengthError);
  const bool mayList = (ctx.card.piccKeySettings & kFreeDirectory) ||
                       (ctx.session.selected == kPiccAid && ctx.AuthenticatedWith(0));
  if (!mayList) return Status(DesfireStatus::kAuthenticationError);
  Bytes aids;
  for (const DesfireApplication& app : ctx.card.applications) {
    aids.insert(aids.end(), app.aid.begin(), app.aid.end());
  }
  return SendChained(ctx, aids, kAidsPerFrame * 3);
}

// 5A aid(3); 00 00 00 is the PICC level.
Bytes SelectApplication(DesfireContext& ctx, CommandData data) {
  if (data.size() != 3) return Status(DesfireStatus::kLengthError);
  LeaveApplication(ctx);
  const DesfireAid aid = AidOf(data);
  if (aid != kPiccAid && !ctx.FindApp(aid)) return Status(DesfireStatus::kApplicationNotFound);
  ctx.session.selected = aid;
  return Ok();
}

// FC: every application goes, the PICC master key and its settings stay.
Bytes FormatPicc(DesfireContext& ctx, CommandData data) {
  if (!data.empty()) return Status(DesfireStatus::kLengthError);
  if (ctx.App() || !ctx.AuthenticatedWith(0)) return Status(DesfireStatus::kAuthenticationError);
  if (ctx.card.formatDisabled) return Status(DesfireStatus::kPermissionDenied);
  ctx.card.applications.clear();
  ctx.card.freeMemory = kFileMemory;
  return Ok();
}

// 60  ->  AF hardware(7)   AF software(7)   00 uid(7) batch(5) week year
Bytes GetVersion(DesfireContext& ctx, CommandData data) {
  if (!data.empty()) return Status(DesfireStatus::kLengthError);
  Bytes last = Ok(ctx.card.uid);
  last.insert(last.end(), std::begin(kProduction), std::end(kProduction));
  Bytes software = Status(DesfireStatus::kAdditionalFrame);
  software.insert(software.end(), std::begin(kSoftwareVersion), std::end(kSoftwareVersion));
  ctx.session.outgoing = {software, last};
  Bytes hardware = Status(DesfireStatus::kAdditionalFrame);
  hardware.insert(hardware.end(), std::begin(kHardwareVersion), std::end(kHardwareVersion));
  return hardware;
}

// 6E  ->  00 free bytes (3, low first)
Bytes FreeMemory(DesfireContext& ctx, CommandData data) {
  if (!data.empty()) return Status(DesfireStatus::kLengthError);
  Bytes answer = Ok();
  PutLe(answer, ctx.card.freeMemory, 3);
  return answer;
}

}  // namespace rdrsim
