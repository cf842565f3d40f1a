// A DESFire card in front of the reader: activation by keywords, then one operation at a time
// with results in one form for both protocols and both engines (RDR_DESFire, or a session of
// rdr_desfire.h).
#pragma once

#include <optional>
#include <string>

#include "rdr/rdr_desfire.h"

#include "hex.h"
#include "json.h"
#include "session.h"

namespace rdrtool {

struct DesfireResult {
  enum class Kind { kOk, kCardError, kSamError, kLetter, kSession };
  Kind kind = Kind::kLetter;
  uint8_t status = 0;   // card error: the card's status
  char letter = 'T';    // letter results
  Bytes data;           // ok: the card's data; card error: what followed the status; SAM: SW
  int32_t session = 0;  // session: an RDR_DESFIRE_ status of the session's own

  // A session operation's status: ok, the card's status, or the session's own.
  static DesfireResult FromSession(int32_t status, Bytes data = {});

  bool Ok() const { return kind == Kind::kOk; }
  std::string Text() const;  // "ok", "card error AE (authentication error)", ...
  Json ToJson() const;
  // The stable word for scripts: card_error, no_answer, mac_failed ...
  const char* Code() const;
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

// How a session of rdr_desfire.h authenticates: key type and authentication command.
struct KeyChoice {
  int32_t type = RDR_DESFIRE_KEY_2K3DES;
  int32_t auth = RDR_DESFIRE_AUTH_LEGACY;
};

class DesfireCard {
 public:
  explicit DesfireCard(const Session& session) : session_(session) {}
  ~DesfireCard();
  DesfireCard(const DesfireCard&) = delete;
  DesfireCard& operator=(const DesfireCard&) = delete;

  // Powers the field afresh, runs the ISO 14443-3 cascade and RATS, resets the block number.
  // Nothing (and the reason in `error`) when no card answers.
  std::optional<ActivatedCard> Activate(std::string& error);
  // The ISO 14443-3 part alone (REQA and the cascade), for any type A card; `present` tells a
  // card that answered REQA but not the cascade from an empty field.
  std::optional<ActivatedCard> Detect(std::string& error, bool& present);
  // RATS on a detected card that speaks ISO 14443-4; false when it did not answer.
  bool EnterProtocol(ActivatedCard& card, std::string& error);

  // Moves the operations below onto a session of their own (rdr_desfire.h) on the activated
  // card, in native frames or wrapped APDUs; without it they run through RDR_DESFire.
  DesfireResult OpenSession(bool apdu, const KeyChoice& keys);
  bool OnSession() const { return df_ != nullptr; }

  // One RDR_DESFire operation (the specified dispatcher, whatever the engine).
  DesfireResult Run(int op, const Bytes& input = {});

  // The operations, with their data in the card's wire form in both engines.
  DesfireResult Select(const Bytes& aid);
  // An 8-byte DES key is given twice to RDR_DESFire.
  DesfireResult Authenticate(uint8_t keyNo, const Bytes& key);
  DesfireResult GetVersion();
  DesfireResult GetKeySettings();                 // settings byte, key count byte
  DesfireResult ApplicationIds();                 // 3 bytes an application
  DesfireResult FileIds();                        // a byte a file
  DesfireResult GetFileSettings(uint8_t number);  // as the card sends them
  std::optional<FileSettings> ReadFileSettings(uint8_t number, DesfireResult& result);
  // Makes `file` the current file, so reads and writes travel as its settings say (a session
  // reads the settings itself: nothing to do).
  DesfireResult UseFile(const FileSettings& file);
  // The most bytes one ReadData or WriteData moves.
  uint32_t MaxTransfer() const;
  DesfireResult ReadData(uint8_t file, uint32_t offset, uint32_t length);
  DesfireResult WriteData(uint8_t file, uint32_t offset, const Bytes& data);
  DesfireResult ReadRecords(const FileSettings& file, uint32_t offset, uint32_t count);
  DesfireResult WriteRecord(uint8_t file, const Bytes& data);
  DesfireResult ClearRecords(uint8_t file);
  DesfireResult GetValue(uint8_t file);  // 4 bytes, low first
  // op: RDR_DF_CREDIT, RDR_DF_DEBIT or RDR_DF_LIMITED_CREDIT.
  DesfireResult Book(int op, uint8_t file, uint32_t amount);
  DesfireResult Commit();

  // Session only (EV1 commands).
  DesfireResult CardUid();
  DesfireResult FreeMemory();               // 4 bytes, low first
  DesfireResult KeyVersion(uint8_t keyNo);  // 1 byte
  DesfireResult IsoFileIds();               // 2 bytes an id, low first
  DesfireResult CreateApplication(const Bytes& aid, uint8_t settings, uint8_t keys, int32_t keyType,
                                  int32_t isoFileId);
  DesfireResult DeleteApplication(const Bytes& aid);
  DesfireResult ChangeKey(uint8_t keyNo, int32_t newType, const Bytes& newKey, uint8_t newVersion,
                          const std::optional<Bytes>& oldKey);
  DesfireResult FormatPicc();
  DesfireResult ChangeKeySettings(uint8_t settings);
  DesfireResult SetConfiguration(uint8_t option, const Bytes& data);

 private:
  std::optional<Bytes> Keyword(const char* keyword, const Bytes& data);
  const Session& session_;
  RDR_DESFIRE_SESSION df_ = nullptr;
  KeyChoice keys_;
};

}  // namespace rdrtool
