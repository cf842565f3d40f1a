// A DESFire card in front of the reader, through RDR_DESFire: activation by keywords, then
// one operation at a time with results in one form for both protocols.
#pragma once

#include <optional>
#include <string>

#include "hex.h"
#include "json.h"
#include "session.h"

namespace rdrtool {

struct DesfireResult {
  enum class Kind { kOk, kCardError, kSamError, kLetter };
  Kind kind = Kind::kLetter;
  uint8_t status = 0;  // card error: the card's status
  char letter = 'T';   // letter results
  Bytes data;          // ok: the card's data; card error: what followed the status; SAM: SW

  bool Ok() const { return kind == Kind::kOk; }
  std::string Text() const;  // "ok", "card error AE (authentication error)", ...
  Json ToJson() const;
};

struct ActivatedCard {
  Bytes atqa;
  Bytes uid;
  int levels = 0;  // cascade levels the UID took (1, 2 or 3)
  uint8_t sak = 0;
  Bytes ats;
  Json ToJson() const;
};

struct FileSettings {
  uint8_t number = 0;
  uint8_t type = 0;
  uint8_t comm = 0;
  uint8_t rights[2] = {0, 0};  // as the card sends them: RW|change, read|write
  uint32_t size = 0;           // data files
  uint32_t recordSize = 0;     // record files
  uint32_t maxRecords = 0;
  uint32_t records = 0;
  int64_t lower = 0, upper = 0, limitedCredit = 0;  // value files
  bool limitedCreditEnabled = false;
  Json ToJson() const;
  std::string Text() const;
};

class DesfireCard {
 public:
  explicit DesfireCard(const Session& session) : session_(session) {}

  // Powers the field afresh, runs the ISO 14443-3 cascade and RATS, resets the block number.
  // Nothing (and the reason in `error`) when no card answers.
  std::optional<ActivatedCard> Activate(std::string& error);
  // The ISO 14443-3 part alone (REQA and the cascade), for any type A card; `present` tells a
  // card that answered REQA but not the cascade from an empty field.
  std::optional<ActivatedCard> Detect(std::string& error, bool& present);
  // RATS on a detected card that speaks ISO 14443-4; false when it did not answer.
  bool EnterProtocol(ActivatedCard& card, std::string& error);

  DesfireResult Run(int op, const Bytes& input = {});
  DesfireResult Select(const Bytes& aid) { return Run(RDR_DF_SELECT_APPLICATION, aid); }
  // An 8-byte DES key is given twice.
  DesfireResult Authenticate(uint8_t keyNo, const Bytes& key);
  std::optional<FileSettings> ReadFileSettings(uint8_t number, DesfireResult& result);
  // Makes `file` the current file, so reads and writes travel as its settings say.
  DesfireResult UseFile(const FileSettings& file);

 private:
  std::optional<Bytes> Keyword(const char* keyword, const Bytes& data);
  const Session& session_;
};

}  // namespace rdrtool
