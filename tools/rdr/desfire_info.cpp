// rdr desfire PORT info: the card's version, applications, key settings, files and their
// settings, as far as the card shows them without (or with the given) authentication.
#include <cstdio>

#include "desfire_command.h"
#include "desfire_facts.h"
#include "exit_codes.h"
#include "report.h"

namespace rdrtool {

namespace {

// Reads seven bytes from `at` on without a check, so the caller must have made sure they exist.
// The version answer holds two such parts, hardware at 0 and software at 7.
Json VersionPart(const Bytes& v, size_t at) {
  Json part = Json::Object();
  part.Set("vendor", static_cast<unsigned>(v[at]));
  part.Set("type", static_cast<unsigned>(v[at + 1]));
  part.Set("subtype", static_cast<unsigned>(v[at + 2]));
  part.Set("version", std::to_string(v[at + 3]) + "." + std::to_string(v[at + 4]));
  part.Set("storage_size", static_cast<unsigned>(v[at + 5]));
  part.Set("storage", StorageJson(v[at + 5]));
  part.Set("protocol", static_cast<unsigned>(v[at + 6]));
  return part;
}

// A refusal, or an answer too short for both bytes, is reported as a failed step and leaves the
// result itself in the document in place of the settings.
Json KeySettings(const DesfireResult& result, bool card) {
  if (!result.Ok() || result.data.size() < 2) {
    StepFailed("key settings", result);
    return result.ToJson();
  }
  return KeySettingsJson(result.data[0], result.data[1], card);
}

// Makes the same test as KeySettings but reports no failure, because KeySettings has already done
// so for the same result.
std::string KeySettingsLines(const DesfireResult& result, bool card, const char* indent) {
  if (!result.Ok() || result.data.size() < 2) return std::string(indent) + result.Text() + "\n";
  return KeySettingsText(result.data[0], result.data[1], card, indent);
}

// Works on whichever application is selected, so the caller selects, and if need be authenticates,
// first. A file whose settings are refused does not stop the ones after it.
void Files(DesfireCard& card, const CommonOptions& common, Json& app) {
  const DesfireResult ids = card.FileIds();
  Json files = Json::Array();
  if (!ids.Ok()) {
    StepFailed("file list", ids);
    // Set even when the list is refused, so that the member is an array either way.
    app.Set("files", files);
    if (!common.json) std::printf("    files: %s\n", ids.Text().c_str());
    return;
  }
  for (uint8_t number : ids.data) {
    DesfireResult result;
    auto file = card.ReadFileSettings(number, result);
    if (file) {
      files.Add(file->ToJson());
      if (!common.json) std::printf("    %s\n", file->Text().c_str());
    } else {
      StepFailed("file settings " + std::to_string(number), result);
      Json entry = result.ToJson();
      // Without the number, nothing in a failed entry would tell which file it belongs to.
      entry.Set("number", static_cast<unsigned>(number));
      files.Add(entry);
      if (!common.json) std::printf("    file %u: %s\n", number, result.Text().c_str());
    }
  }
  app.Set("files", files);
}

}  // namespace

int DesfireInfo(DesfireCard& card, const CardContext& context, const CommonOptions& common,
                Json& document) {
  // The empty list goes in first so that the early returns below still leave the member in the
  // document.
  document.Set("applications", Json::Array());
  // The card level first: its version and applications.
  const DesfireResult picc = card.Select({0, 0, 0});
  if (!picc.Ok()) {
    Step(common, document, "select_picc", "select card level", picc);
    return kExitRefused;
  }
  const DesfireResult version = card.GetVersion();
  // Bytes 0-6 are the hardware, 7-13 the software, 14-20 the UID, 21-25 the batch, 26 the week and
  // 27 the year. With fewer than 28 the indexing below would run past the end.
  if (version.Ok() && version.data.size() >= 28) {
    const Bytes& v = version.data;
    Json json = Json::Object();
    const std::string name = DesfireName(v[0], v[1], v[3]);
    json.Set("name", name.empty() ? Json() : Json(name));
    json.Set("hardware", VersionPart(v, 0));
    json.Set("software", VersionPart(v, 7));
    json.Set("uid", ToHex(&v[14], 7));
    json.Set("batch", ToHex(&v[21], 5));
    char production[16];
    // Week and year are binary-coded decimal, so hex formatting prints them as they are meant:
    // year 0x17 and week 0x24 give "2017 week 24".
    std::snprintf(production, sizeof production, "20%02X week %02X", v[27], v[26]);
    json.Set("production", production);
    document.Set("version", json);
    if (!common.json) {
      if (!name.empty()) std::printf("card       %s\n", name.c_str());
      std::printf("version    hardware %u.%u (type %02X), software %u.%u\n", v[3], v[4], v[1],
                  v[10], v[11]);
      std::printf("storage    %s (size byte %02X)\n", StorageText(v[5]).c_str(), v[5]);
      std::printf("           batch %s, produced %s\n", ToHex(&v[21], 5).c_str(), production);
    }
  } else if (version.Ok()) {
    StepFailed("version", DesfireResult{DesfireResult::Kind::kLetter, 0, 'F', {}});
  } else {
    StepFailed("version", version);
  }
  // Has to come before the loop: once an application is selected, the key settings are that
  // application's and no longer the card's.
  const DesfireResult piccKeys = card.GetKeySettings();
  document.Set("card_key_settings", KeySettings(piccKeys, true));
  if (!common.json) std::printf("card keys\n%s", KeySettingsLines(piccKeys, true, "    ").c_str());
  const DesfireResult aids = card.ApplicationIds();
  if (!aids.Ok()) return StepFailed("applications", aids);
  Json apps = Json::Array();
  // Three bytes an application; a remainder is ignored, so 7 bytes give two applications.
  for (size_t at = 0; at + 3 <= aids.data.size(); at += 3) {
    const Bytes aid(aids.data.begin() + static_cast<long>(at),
                    aids.data.begin() + static_cast<long>(at + 3));
    Json app = Json::Object();
    app.Set("aid", ToHex(aid));
    if (!common.json) std::printf("application %s\n", ToHex(aid).c_str());
    const DesfireResult selected = card.Select(aid);
    if (!selected.Ok()) {
      StepFailed("select " + ToHex(aid), selected);
      app.Set("select", selected.ToJson());
      apps.Add(app);
      // Going on after a refused select could list another application's keys and files under this
      // identifier.
      continue;
    }
    // The key opens its own application (or, without --aid, every one it fits).
    if (context.key && (!context.aid || *context.aid == aid)) {
      // Selecting an application drops an earlier authentication, so this follows the select each
      // time. A refusal is reported, yet settings and files are still asked for, as the card may
      // give them freely.
      const DesfireResult auth = card.Authenticate(context.keyNo, *context.key);
      if (!auth.Ok()) StepFailed("authenticate key " + std::to_string(context.keyNo), auth);
      app.Set("authenticate", auth.ToJson());
      if (!common.json) std::printf("    authenticate: %s\n", auth.Text().c_str());
    }
    const DesfireResult keys = card.GetKeySettings();
    app.Set("key_settings", KeySettings(keys, false));
    if (!common.json) std::printf("    keys\n%s", KeySettingsLines(keys, false, "      ").c_str());
    Files(card, common, app);
    apps.Add(app);
  }
  document.Set("applications", apps);
  // Every part that did not come is a failed step.
  return Failed() ? kExitRefused : kExitOk;
}

}  // namespace rdrtool
