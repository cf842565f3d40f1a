/*
 * Turns raw card and reader answers into one result type and brings a card from an empty field to
 * block protocol. Activation goes through named reader keywords in a fixed order: field reset,
 * REQA, up to three cascade levels, then RATS. Each step builds on the answer to the one before,
 * and the first failure ends it with a reason. Operations sent through the RDR_DESFire dispatcher
 * are packed for the session's binary or ascii protocol, and the answer is brought to one byte
 * layout before it is parsed. The code words, texts and JSON are derived from that parsed result,
 * so they agree whichever protocol carried it.
 */
#include "desfire_card.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "exchange.h"

namespace rdrtool {

namespace {

constexpr size_t kBufferSize = 1100;  // above the 1025 bytes of an ascii answer

// Covers the codes that have a text here; another code reads "card error", and the callers that
// print it put the hex value beside it, so nothing is lost.
const char* StatusName(uint8_t status) {
  switch (status) {
    case 0x0C:
      return "no changes";
    case 0x0E:
      return "out of memory";
    case 0x1C:
      return "illegal command";
    case 0x1E:
      return "integrity error";
    case 0x40:
      return "no such key";
    case 0x7E:
      return "length error";
    case 0x9D:
      return "permission denied";
    case 0x9E:
      return "parameter error";
    case 0xA0:
      return "application not found";
    case 0xAE:
      return "authentication error";
    case 0xBE:
      return "boundary error";
    case 0xCA:
      return "command aborted";
    case 0xCE:
      return "count error";
    case 0xDE:
      return "duplicate";
    case 0xEE:
      return "memory error";
    case 0xF0:
      return "file not found";
    case 0xF1:
      return "file integrity error";
    default:
      return "card error";
  }
}

const char* LetterName(char letter) {
  switch (letter) {
    case RDR_RESULT_INVALID_INPUT:
      return "input not accepted";
    case RDR_RESULT_NO_ANSWER:
      return "no answer";
    case RDR_RESULT_WRONG_FORM:
      return "answer of the wrong form";
    case RDR_RESULT_CHECK_FAILED:
      return "check failed";
    case RDR_RESULT_OUT_OF_RANGE:
      return "length out of range";
    case RDR_RESULT_NO_PROOF:
      return "the answer does not prove the key";
    case RDR_RESULT_NO_SAM_SESSION:
      return "needs a SAM mode";
    default:
      return "failed";
  }
}

struct SessionStatus {
  int32_t status;
  const char* code;  // for scripts
  const char* text;
};

// The session's own statuses (a card's status is a card error as in RDR_DESFire).
constexpr SessionStatus kSessionStatuses[] = {
    {RDR_DESFIRE_TIMEOUT, "no_answer", "no answer"},
    {RDR_DESFIRE_READER_FAILURE, "reader_failure", "the reader answered with an error"},
    {RDR_DESFIRE_MAC_FAILED, "mac_failed", "MAC check failed"},
    {RDR_DESFIRE_CRC_FAILED, "crc_failed", "CRC check failed"},
    {RDR_DESFIRE_BAD_ANSWER, "bad_answer", "answer of the wrong form"},
    {RDR_DESFIRE_BAD_ARGUMENT, "usage", "argument out of range"},
    {RDR_DESFIRE_BUFFER_TOO_SMALL, "bad_answer", "answer longer than expected"},
    {RDR_DESFIRE_NOT_AUTHENTICATED, "not_authenticated", "needs an authentication first"},
    {RDR_DESFIRE_NULL_HANDLE, "refused", "no session"},
    {RDR_DESFIRE_AUTH_FAILED, "auth_failed", "the answer does not prove the key"},
    {RDR_DESFIRE_NO_MEMORY, "out_of_memory", "out of memory"},
    {RDR_DESFIRE_ACTIVATION_FAILED, "no_card", "no card answered the activation"},
};

// Returns a reference, which stays valid because both the table and the fallback are static. A
// status outside the table gets the code "refused" and the text "failed".
const SessionStatus& FindSessionStatus(int32_t status) {
  static constexpr SessionStatus kUnknown{0, "refused", "failed"};
  for (const SessionStatus& known : kSessionStatuses) {
    if (known.status == status) return known;
  }
  return kUnknown;
}

// The type byte comes straight from the card, so the bound check keeps a value of 5 or more from
// reading past the table.
const char* FileTypeName(uint8_t type) {
  static const char* const kNames[] = {"standard", "backup", "value", "linear record",
                                       "cyclic record"};
  return type < 5 ? kNames[type] : "unknown";
}

const char* CommName(uint8_t comm) {
  return comm == 1 ? "maced" : comm == 3 ? "enciphered" : "plain";
}

// Takes one nibble of the access rights. E and F are not key numbers but mean free access and no
// access, so 0x3 gives "key 3" and 0xE gives "free".
std::string KeyName(unsigned key) {
  return key == 0xE ? "free" : key == 0xF ? "never" : "key " + std::to_string(key);
}

// Expects the layout that Run builds: 00 and data for success, a lone letter, or an error letter
// with its bytes. So 00 01 02 is ok with data 01 02, and a single 00 is ok with no data. The
// one-byte test must stay ahead of the card error test, which reads body[1]: an error letter
// without a status then remains a plain letter result.
DesfireResult ParseResult(const Bytes& body) {
  DesfireResult result;
  if (body.empty()) return result;  // "T"
  if (body[0] == 0x00) {
    result.kind = DesfireResult::Kind::kOk;
    result.data.assign(body.begin() + 1, body.end());
  } else if (body.size() == 1) {
    result.letter = static_cast<char>(body[0]);
  } else if (body[0] == RDR_RESULT_CARD_ERROR) {
    result.kind = DesfireResult::Kind::kCardError;
    result.status = body[1];
    result.data.assign(body.begin() + 2, body.end());
  } else if (body[0] == RDR_RESULT_SAM_ERROR) {
    result.kind = DesfireResult::Kind::kSamError;
    result.data.assign(body.begin() + 1, body.end());
  } else {
    result.letter = static_cast<char>(body[0]);
  }
  return result;
}

}  // namespace

// `data` is kept only for success. A card status is reduced to the card's own byte, so it reads
// the same as one from RDR_DESFire; another status is stored whole for the lookup in
// kSessionStatuses.
DesfireResult DesfireResult::FromSession(int32_t status, Bytes data) {
  DesfireResult result;
  if (status == RDR_DESFIRE_OK) {
    result.kind = Kind::kOk;
    result.data = std::move(data);
  } else if (RDR_DESFIRE_IS_CARD_STATUS(status)) {
    result.kind = Kind::kCardError;
    result.status = static_cast<uint8_t>(RDR_DESFIRE_CARD_CODE(status));
  } else {
    result.kind = Kind::kSession;
    result.session = status;
  }
  return result;
}

const char* DesfireResult::Code() const {
  switch (kind) {
    case Kind::kOk:
      return "ok";
    case Kind::kCardError:
      return "card_error";
    case Kind::kSamError:
      return "sam_error";
    case Kind::kSession:
      return FindSessionStatus(session).code;
    case Kind::kLetter:
      break;
  }
  // T is also the default letter, so a result nobody filled in reports "no_answer" rather than
  // success.
  return letter == 'T' ? "no_answer" : "refused";
}

std::string DesfireResult::Text() const {
  char text[96];
  switch (kind) {
    case Kind::kOk:
      return "ok";
    case Kind::kCardError:
      std::snprintf(text, sizeof text, "card error %02X (%s)", status, StatusName(status));
      return text;
    case Kind::kSamError:
      return "SAM error " + ToHex(data);
    case Kind::kLetter:
      std::snprintf(text, sizeof text, "%c (%s)", letter, LetterName(letter));
      return text;
    case Kind::kSession:
      return FindSessionStatus(session).text;
  }
  return "";
}

// The members depend on the kind, and "ok" is the one that is present each time. Bytes that
// followed a card error's status stay in `data` and are not written out.
Json DesfireResult::ToJson() const {
  Json json = Json::Object();
  json.Set("ok", Ok());
  switch (kind) {
    case Kind::kOk:
      json.Set("data", ToHex(data));
      break;
    case Kind::kCardError:
      json.Set("status", ToHex(&status, 1));
      json.Set("error", StatusName(status));
      break;
    case Kind::kSamError:
      json.Set("sam_status", ToHex(data));
      break;
    case Kind::kLetter:
      json.Set("letter", std::string(1, letter));
      json.Set("error", LetterName(letter));
      break;
    case Kind::kSession:
      json.Set("session_status", FindSessionStatus(session).code);
      json.Set("error", FindSessionStatus(session).text);
      break;
  }
  return json;
}

Json ActivatedCard::ToJson() const {
  Json json = Json::Object();
  json.Set("atqa", ToHex(atqa));
  json.Set("uid", ToHex(uid));
  json.Set("sak", ToHex(&sak, 1));
  json.Set("cascade_levels", levels);
  json.Set("ats", ToHex(ats));
  return json;
}

Json FileSettings::ToJson() const {
  Json json = Json::Object();
  json.Set("number", static_cast<unsigned>(number));
  json.Set("type", FileTypeName(type));
  json.Set("communication", CommName(comm));
  Json access = Json::Object();
  // The rights arrive with the read+write and change nibbles first. For rights 30 12, read is key
  // 1, write is key 2, read+write is key 3 and change is key 0.
  access.Set("read", KeyName(rights[1] >> 4));
  access.Set("write", KeyName(rights[1] & 0x0F));
  access.Set("read_write", KeyName(rights[0] >> 4));
  access.Set("change", KeyName(rights[0] & 0x0F));
  json.Set("access", access);
  // Only the members that fit the file type are written, so a value file shows no size of 0 that
  // could be taken for an empty data file.
  if (type <= 1) json.Set("size", static_cast<int64_t>(size));
  if (type == 2) {
    json.Set("lower", lower);
    json.Set("upper", upper);
    json.Set("limited_credit", limitedCredit);
    json.Set("limited_credit_enabled", limitedCreditEnabled);
  }
  if (type == 3 || type == 4) {
    json.Set("record_size", static_cast<int64_t>(recordSize));
    json.Set("max_records", static_cast<int64_t>(maxRecords));
    json.Set("records", static_cast<int64_t>(records));
  }
  return json;
}

std::string FileSettings::Text() const {
  char text[200];
  int used = std::snprintf(text, sizeof text,
                           "file %u: %s, %s; read %s, write %s, read+write %s, change %s", number,
                           FileTypeName(type), CommName(comm), KeyName(rights[1] >> 4).c_str(),
                           KeyName(rights[1] & 0x0F).c_str(), KeyName(rights[0] >> 4).c_str(),
                           KeyName(rights[0] & 0x0F).c_str());
  // snprintf returns the length the full text would have had, which can exceed the buffer, or a
  // negative number on error. Limiting it to 199 keeps the second print inside `text` with room
  // for the terminator.
  const size_t at = used < 0 ? 0 : std::min(static_cast<size_t>(used), sizeof text - 1);
  if (type <= 1) {
    std::snprintf(text + at, sizeof text - at, "; %u bytes", size);
  } else if (type == 2) {
    std::snprintf(text + at, sizeof text - at, "; %lld..%lld", static_cast<long long>(lower),
                  static_cast<long long>(upper));
  } else if (type <= 4) {
    std::snprintf(text + at, sizeof text - at, "; %u of %u records of %u bytes", records,
                  maxRecords, recordSize);
  }
  return text;
}

// Asks the reader for the keyword before sending it, so a model without it yields nothing instead
// of an exchange. Callers treat that like a missing answer.
std::optional<Bytes> DesfireCard::Keyword(const char* keyword, const Bytes& data) {
  if (RDR_IsCommandAvailable(session_.Reader(), keyword) == 0) return std::nullopt;
  return AnswerBytes(session_, Exchange(session_, keyword, WireData(session_, data)));
}

std::optional<ActivatedCard> DesfireCard::Activate(std::string& error) {
  bool present = false;
  auto card = Detect(error, present);
  if (!card) return std::nullopt;
  // Bit 0x20 of the SAK announces ISO 14443-4. SAK 20 passes and SAK 08 does not; sending RATS to
  // the latter would be pointless.
  if ((card->sak & 0x20) == 0) {
    error = "the card does not speak ISO 14443-4 (SAK " + ToHex(&card->sak, 1) + ")";
    return std::nullopt;
  }
  if (!EnterProtocol(*card, error)) return std::nullopt;
  return card;
}

std::optional<ActivatedCard> DesfireCard::Detect(std::string& error, bool& present) {
  // Cleared first so that the early returns report an empty field; it becomes true only once REQA
  // has been answered.
  present = false;
  if (RDR_IsCommandAvailable(session_.Reader(), "iso rats") == 0) {
    error = "the " + session_.Model() + " reader has no ISO 14443-4 keywords";
    return std::nullopt;
  }
  // A field off and on puts a card that an earlier session left active back to idle.
  Keyword("antenna off", {});
  Keyword("antenna on", {});
  ActivatedCard card;
  // Every card answer comes after the reader's own leading byte 0.
  auto answer = Keyword("iso reqa", {});
  // Three bytes are the least a valid answer has: the leading 0 and the two bytes of the ATQA.
  if (!answer || answer->size() < 3 || (*answer)[0] != 0) {
    error = "no card in the field";
    return std::nullopt;
  }
  present = true;
  card.atqa.assign(answer->begin() + 1, answer->end());
  static const char* const kLevels[] = {"iso sel1", "iso sel2", "iso sel3"};
  for (const char* level : kLevels) {
    // NVB 20 asks for this level without naming any UID bits. The answer is six bytes: the leading
    // 0, four UID bytes and their check byte.
    auto uidPart = Keyword(level, {0x20});
    if (!uidPart || uidPart->size() != 6 || (*uidPart)[0] != 0) {
      error = std::string("no answer to the anticollision of ") + level;
      return std::nullopt;
    }
    // NVB 70 in place of the reader's status byte: the whole level follows.
    Bytes select = *uidPart;
    select[0] = 0x70;
    auto sak = Keyword(level, select);
    if (!sak || sak->size() < 2 || (*sak)[0] != 0) {
      error = std::string("the card did not take ") + level;
      return std::nullopt;
    }
    // A cascade tag 88 stands in front of the three UID bytes of a level that is not the last.
    const bool cascade = (*uidPart)[1] == 0x88;
    // The check byte at the end is left out as well. With 00 88 04 11 22 BF, the bytes 04 11 22
    // are appended; without the tag all four are. One, two or three levels thus give a UID of 4, 7
    // or 10 bytes.
    card.uid.insert(card.uid.end(), uidPart->begin() + (cascade ? 2 : 1), uidPart->end() - 1);
    card.sak = (*sak)[1];
    ++card.levels;
    // Bit 0x04 of the SAK says that the UID is not complete yet, so the next level is needed. The
    // SAK kept in `card` is that of the last level selected.
    if ((card.sak & 0x04) == 0) break;
  }
  return card;
}

// Fills in the ATS of the caller's card, without the reader's leading 0. On failure the card is
// left as detected.
bool DesfireCard::EnterProtocol(ActivatedCard& card, std::string& error) {
  auto ats = Keyword("iso rats", {0x00});
  if (!ats || ats->size() < 2 || (*ats)[0] != 0) {
    error = "the card did not answer RATS";
    return false;
  }
  card.ats.assign(ats->begin() + 1, ats->end());
  // A newly activated card starts its block numbering at 0. A number left over from an earlier
  // card would put the two sides out of step at the first block.
  Run(RDR_DF_RESET_BLOCK_NUMBER);
  return true;
}

// Packs the input, calls the dispatcher and unpacks the answer. Input 01 02 travels as 02 01 02 in
// binary, where one length byte limits it to 255 bytes, and as the text "0102" in ascii. `out`
// starts zeroed, so an answer that was never written has length 0 or is an empty string, and both
// parse as "no answer".
DesfireResult DesfireCard::Run(int op, const Bytes& input) {
  std::vector<uint8_t> in(kBufferSize, 0);
  std::vector<uint8_t> out(kBufferSize, 0);
  const bool binary = session_.Binary();
  if (binary) {
    in[0] = static_cast<uint8_t>(input.size());
    std::copy(input.begin(), input.begin() + std::min<size_t>(input.size(), 255), in.begin() + 1);
  } else {
    const std::string hex = ToHex(input);
    // The copy stops one short of the buffer, so the last zero remains as the terminator of the
    // hex text.
    std::copy(hex.begin(), hex.begin() + std::min(hex.size(), kBufferSize - 1), in.begin());
  }
  RDR_DESFire(session_.Reader(), op, in.data(), out.data());
  Bytes body;
  if (binary) {
    // The first byte is the length. It is at most 255, so the range stays well inside `out`.
    body.assign(out.begin() + 1, out.begin() + 1 + out[0]);
  } else {
    out.back() = 0;
    const std::string text(reinterpret_cast<const char*>(out.data()));
    // Letters stand alone; "D" and "S" are followed by hex digits, success by "00" and hex.
    if (text.size() == 1) {
      body.push_back(static_cast<uint8_t>(text[0]));
    } else if (!text.empty() &&
               (text[0] == RDR_RESULT_CARD_ERROR || text[0] == RDR_RESULT_SAM_ERROR)) {
      // The error letters have to be tested before the text is parsed as hex, since D is itself a
      // hex digit. "DAE" becomes the letter D and the byte AE, which ParseResult reads as card
      // error AE. If the rest is not hex, the letter stays alone and counts as a letter result.
      body.push_back(static_cast<uint8_t>(text[0]));
      auto rest = ParseHex(text.substr(1));
      if (rest) body.insert(body.end(), rest->begin(), rest->end());
    } else if (auto bytes = ParseHex(text)) {
      body = *bytes;
    }
  }
  return ParseResult(body);
}

// `result` carries the reason whenever nothing is returned. On success it keeps the raw settings,
// which `d` refers to, so it must not be reassigned before the fields are read.
std::optional<FileSettings> DesfireCard::ReadFileSettings(uint8_t number, DesfireResult& result) {
  result = GetFileSettings(number);
  const Bytes& d = result.data;
  if (!result.Ok()) return std::nullopt;
  // Seven bytes are the shortest complete form, that of a data file: type, communication mode, two
  // bytes of rights and three of size.
  if (d.size() < 7) {
    // Starting from a fresh result drops both the ok kind and the short data, so the caller sees a
    // refusal and not a success without settings.
    result = DesfireResult{};
    result.letter = RDR_RESULT_WRONG_FORM;
    return std::nullopt;
  }
  FileSettings file;
  file.number = number;
  file.type = d[0];
  file.comm = d[1];
  file.rights[0] = d[2];
  file.rights[1] = d[3];
  if (file.type <= 1) {
    file.size = Le(&d[4], 3);
  } else if (file.type == 2 && d.size() >= 17) {
    // The limits are signed. Going through int32_t keeps the sign when the value widens to 64
    // bits: FFFFFF9C becomes -100, not 4294967196.
    file.lower = static_cast<int32_t>(Le(&d[4], 4));
    file.upper = static_cast<int32_t>(Le(&d[8], 4));
    file.limitedCredit = static_cast<int32_t>(Le(&d[12], 4));
    file.limitedCreditEnabled = (d[16] & 1) != 0;
  } else if (d.size() >= 13) {
    file.recordSize = Le(&d[4], 3);
    file.maxRecords = Le(&d[7], 3);
    file.records = Le(&d[10], 3);
  }
  return file;
}

}  // namespace rdrtool
