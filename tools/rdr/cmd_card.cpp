// rdr card PORT: the ISO 14443 type A card in the field, as nfc-list shows one: ATQA, the UID
// with its cascade levels, SAK, the ATS of a card that speaks ISO 14443-4, and the product
// name when its version says DESFire. An empty field is no error: "no card", exit 0.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "desfire_card.h"
#include "desfire_facts.h"
#include "exit_codes.h"
#include "report.h"
#include "session.h"

namespace rdrtool {

namespace {

constexpr uint8_t kSakCompliant = 0x20;  // SAK bit 6: the card speaks ISO 14443-4
constexpr int kOpGetVersion = 11;

struct Identified {
  ActivatedCard card;
  std::string name;  // "MIFARE DESFire EV1"; empty when not a DESFire
  Json desfire;      // null when not a DESFire
};

void Identify(DesfireCard& reader, Identified& found) {
  const DesfireResult version = reader.Run(kOpGetVersion);
  const Bytes& v = version.data;
  if (!version.Ok() || v.size() < 28) return;
  found.name = DesfireName(v[0], v[1], v[3]);
  if (found.name.empty()) return;
  Json desfire = Json::Object();
  desfire.Set("name", found.name);
  desfire.Set("hardware", std::to_string(v[3]) + "." + std::to_string(v[4]));
  desfire.Set("software", std::to_string(v[10]) + "." + std::to_string(v[11]));
  desfire.Set("storage", StorageJson(v[5]));
  desfire.Set("uid", ToHex(&v[14], 7));
  found.desfire = desfire;
  found.name += ", " + StorageText(v[5]);
}

void PrintCard(const std::string& port, const Identified& found) {
  const ActivatedCard& card = found.card;
  std::printf("ISO/IEC 14443A (106 kbps) card on %s\n", port.c_str());
  std::printf("    ATQA (SENS_RES): %s\n", ToHex(card.atqa, true).c_str());
  std::printf("       UID (NFCID1): %s  (%zu bytes, %d cascade level%s)\n",
              ToHex(card.uid, true).c_str(), card.uid.size(), card.levels,
              card.levels == 1 ? "" : "s");
  std::printf("      SAK (SEL_RES): %s%s\n", ToHex(&card.sak, 1).c_str(),
              (card.sak & kSakCompliant) != 0 ? "  (ISO/IEC 14443-4)" : "");
  if (!card.ats.empty()) std::printf("                ATS: %s\n", ToHex(card.ats, true).c_str());
  if (!found.name.empty()) std::printf("               card: %s\n", found.name.c_str());
}

int RunCard(const std::string& port, const CommonOptions& common) {
  Doc().Set("port", port);
  Doc().Set("model", Json());
  Doc().Set("card", Json());
  auto session = OpenSession(port, common);
  if (!session) return NoReader();
  DesfireCard reader(*session);
  std::string error;
  bool present = false;
  Identified found;
  auto card = reader.Detect(error, present);
  // A reader without the ISO keywords cannot look; a card that stopped half way is a refusal.
  const bool refused =
      !card && (present || RDR_IsCommandAvailable(session->Reader(), "iso rats") == 0);
  if (card) {
    found.card = *card;
    if ((found.card.sak & kSakCompliant) != 0 && reader.EnterProtocol(found.card, error)) {
      Identify(reader, found);
    }
  }
  if (refused) Fail(kExitRefused, "refused", error);
  Doc().Set("model", session->Model());
  if (card) {
    Json json = found.card.ToJson();
    json.Set("uid_size", static_cast<unsigned>(found.card.uid.size()));
    json.Set("iso14443_4", !found.card.ats.empty());
    json.Set("desfire", found.desfire);
    Doc().Set("card", json);
  }
  if (common.json) return refused ? kExitRefused : kExitOk;
  if (card) {
    PrintCard(port, found);
  } else if (!refused) {
    std::printf("no card\n");
  }
  return refused ? kExitRefused : kExitOk;
}

}  // namespace

void AddCard(CLI::App& app, const CommonOptions& common, Action& action) {
  CLI::App* sub = AddSubcommand(app, "card", "Show the ISO 14443 type A card in the field");
  auto port = std::make_shared<std::string>();
  sub->add_option("PORT", *port, "Serial port")->required();
  sub->footer(
      "ATQA, UID (4, 7 or 10 bytes, with the cascade levels it took), SAK, the ATS of a card\n"
      "that speaks ISO 14443-4, and the product name and storage when its version is a\n"
      "DESFire's. An empty field prints \"no card\" and exits 0.");
  sub->callback([&, port] { action = [&, port] { return RunCard(*port, common); }; });
}

}  // namespace rdrtool
