// The card operations in both engines: a session of rdr_desfire.h when one is open, else
// RDR_DESFire with its operation numbers. Both give the card's data in its wire form, so the
// subcommands read one shape whichever engine ran.
#include <algorithm>
#include <utility>

#include "desfire_card.h"

namespace rdrtool {

namespace {

constexpr int32_t kFromFile = RDR_DESFIRE_COMM_FROM_FILE;
// Room for the answers of the listing operations (28 applications, 32 files at most).
constexpr int32_t kMaxApplications = 64;
constexpr int32_t kMaxFiles = 32;

// The card sends identifiers low byte first, the session takes them as numbers: 56 34 12 becomes
// 0x123456. Missing bytes count as 0 and bytes after the third are ignored. ApplicationIds goes
// the other way, so an identifier it lists can be passed to Select unchanged.
uint32_t AidNumber(const Bytes& aid) {
  uint32_t number = 0;
  for (size_t i = 0; i < aid.size() && i < 3; ++i)
    number |= static_cast<uint32_t>(aid[i]) << (8 * i);
  return number;
}

Bytes LeBytes(uint32_t value, size_t count) {
  Bytes out;
  AppendLe(out, value, count);
  return out;
}

// Capping at one above the limit keeps a huge size from wrapping in the narrowing cast, while data
// that is too long still shows as too long to the session.
int32_t Length(const Bytes& data) {
  return static_cast<int32_t>(std::min<size_t>(data.size(), RDR_DESFIRE_MAX_DATA + 1));
}

// A session operation that fills a buffer of `room` bytes; asked once more with the room the
// session names when the answer did not fit.
template <typename Call>
DesfireResult Filled(int32_t room, Call call) {
  // `length` goes both ways: the call finds the room in it and leaves the size of the answer
  // there, or the size it needs.
  Bytes out(static_cast<size_t>(room));
  int32_t length = room;
  int32_t status = call(out.data(), &length);
  // Asked again only if the named size is really larger: with room 32 and an answer of 40, the
  // buffer grows to 40 for the second call. There is no third attempt.
  if (status == RDR_DESFIRE_BUFFER_TOO_SMALL && length > room) {
    out.assign(static_cast<size_t>(length), 0);
    room = length;
    status = call(out.data(), &length);
  }
  // A failed call yields no data, and the clamp keeps the reported length from being negative or
  // reaching past the buffer.
  out.resize(status == RDR_DESFIRE_OK ? static_cast<size_t>(std::clamp(length, 0, room)) : 0);
  return DesfireResult::FromSession(status, std::move(out));
}

}  // namespace

DesfireCard::~DesfireCard() {
  RDR_CloseDESFireSession(df_);
}

// Until this succeeds df_ is null, and the operations that RDR_DESFire also has go through Run.
// The key choice is stored because Authenticate needs its type and authentication later.
DesfireResult DesfireCard::OpenSession(bool apdu, const KeyChoice& keys) {
  keys_ = keys;
  int32_t status = RDR_DESFIRE_OK;
  df_ = RDR_OpenDESFireSession(session_.Reader(),
                               apdu ? RDR_DESFIRE_TRANSPORT_ISO : RDR_DESFIRE_TRANSPORT_NATIVE, 0,
                               &status);
  // A missing handle must not pass for success, or the caller would believe a session is open.
  if (df_ == nullptr && status == RDR_DESFIRE_OK) status = RDR_DESFIRE_NULL_HANDLE;
  return DesfireResult::FromSession(status);
}

DesfireResult DesfireCard::Select(const Bytes& aid) {
  if (df_ == nullptr) return Run(RDR_DF_SELECT_APPLICATION, aid);
  return DesfireResult::FromSession(RDR_DFSelectApplication(df_, AidNumber(aid)));
}

// In a session the key type and authentication come from the choice given to OpenSession; Run gets
// only the key number and the key.
DesfireResult DesfireCard::Authenticate(uint8_t keyNo, const Bytes& key) {
  if (df_ != nullptr) {
    return DesfireResult::FromSession(
        RDR_DFAuthenticate(df_, keys_.auth, keyNo, keys_.type, key.data(), Length(key)));
  }
  // Key number, key, and an 8-byte DES key once more.
  Bytes input(1 + (key.size() == 8 ? 16 : key.size()), keyNo);
  // The modulo repeats a short key: for 8 bytes the input is 17 long and input[9] is key[0] again.
  // Longer keys are copied once, and an empty key leaves the loop unentered, so there is no
  // division by zero.
  for (size_t i = 1; i < input.size(); ++i) input[i] = key[(i - 1) % key.size()];
  return Run(RDR_DF_AUTHENTICATE, input);
}

DesfireResult DesfireCard::GetVersion() {
  if (df_ == nullptr) return Run(RDR_DF_GET_VERSION);
  return Filled(
      64, [this](uint8_t* out, int32_t* length) { return RDR_DFGetVersion(df_, out, length); });
}

DesfireResult DesfireCard::GetKeySettings() {
  if (df_ == nullptr) return Run(RDR_DF_GET_KEY_SETTINGS);
  uint8_t settings = 0;
  uint8_t keys = 0;
  const int32_t status = RDR_DFGetKeySettings(df_, &settings, &keys);
  // The order is that of the card's answer, settings first and key count second, as
  // KeySettingsJson expects. After a failure the status counts, not these bytes.
  return DesfireResult::FromSession(status, {settings, keys});
}

DesfireResult DesfireCard::ApplicationIds() {
  if (df_ == nullptr) return Run(RDR_DF_GET_APPLICATION_IDS);
  uint32_t aids[kMaxApplications] = {};
  int32_t count = kMaxApplications;
  const int32_t status = RDR_DFGetApplicationIDs(df_, aids, &count);
  Bytes data;
  // The status in the loop condition leaves the data empty after a failure, and the minimum keeps
  // a larger count from reading past the array.
  for (int32_t i = 0; status == RDR_DESFIRE_OK && i < std::min(count, kMaxApplications); ++i) {
    AppendLe(data, aids[i], 3);
  }
  return DesfireResult::FromSession(status, std::move(data));
}

DesfireResult DesfireCard::FileIds() {
  if (df_ == nullptr) return Run(RDR_DF_GET_FILE_IDS);
  uint8_t ids[kMaxFiles] = {};
  int32_t count = kMaxFiles;
  const int32_t status = RDR_DFGetFileIDs(df_, ids, &count);
  const Bytes data(ids, ids + (status == RDR_DESFIRE_OK ? std::clamp(count, 0, kMaxFiles) : 0));
  return DesfireResult::FromSession(status, data);
}

DesfireResult DesfireCard::GetFileSettings(uint8_t number) {
  if (df_ == nullptr) return Run(RDR_DF_GET_FILE_SETTINGS, {number});
  return Filled(32, [this, number](uint8_t* out, int32_t* length) {
    return RDR_DFGetFileSettings(df_, number, out, length);
  });
}

// RDR_DESFire works on a current file, and its read, write and value operations below send no file
// number. Without a session this must therefore come before them; in a session each call names its
// file and there is nothing to do.
DesfireResult DesfireCard::UseFile(const FileSettings& file) {
  if (df_ != nullptr) return DesfireResult::FromSession(RDR_DESFIRE_OK);
  return Run(RDR_DF_SET_CURRENT_FILE, {file.number, file.comm, file.rights[0], file.rights[1]});
}

// The limit depends on the engine, so ask after OpenSession, not before.
uint32_t DesfireCard::MaxTransfer() const {
  // RDR_DESFire moves what one card frame chain of its own carries.
  return df_ != nullptr ? RDR_DESFIRE_MAX_DATA : 230;
}

DesfireResult DesfireCard::ReadData(uint8_t file, uint32_t offset, uint32_t length) {
  if (df_ == nullptr) {
    Bytes input;
    AppendLe(input, offset, 3);
    AppendLe(input, length, 3);
    return Run(RDR_DF_READ_DATA, input);
  }
  // Length 0 asks for everything up to the end of the file, a size not known here, so the largest
  // transfer is allowed for.
  const auto room = static_cast<int32_t>(length == 0 ? RDR_DESFIRE_MAX_DATA : length);
  return Filled(room, [this, file, offset, length](uint8_t* out, int32_t* written) {
    return RDR_DFReadData(df_, file, offset, length, kFromFile, out, written);
  });
}

DesfireResult DesfireCard::WriteData(uint8_t file, uint32_t offset, const Bytes& data) {
  if (df_ == nullptr) {
    Bytes input;
    AppendLe(input, offset, 3);
    // No length is sent here, unlike in WriteRecord: after the 3-byte offset the rest of the input
    // is the data.
    input.insert(input.end(), data.begin(), data.end());
    return Run(RDR_DF_WRITE_DATA, input);
  }
  return DesfireResult::FromSession(
      RDR_DFWriteData(df_, file, offset, data.data(), Length(data), kFromFile));
}

DesfireResult DesfireCard::ReadRecords(const FileSettings& file, uint32_t offset, uint32_t count) {
  if (df_ == nullptr) {
    Bytes input;
    AppendLe(input, file.recordSize, 3);
    AppendLe(input, offset, 3);
    AppendLe(input, count, 3);
    return Run(RDR_DF_READ_RECORDS, input);
  }
  // Multiplied in 64 bits, since size and count together can exceed 32. Ten records of 16 bytes
  // need room for 160. A count of 0, meaning all records, gives the minimum of 1, and Filled asks
  // again once the session names the real size.
  const uint64_t bytes = static_cast<uint64_t>(file.recordSize) * count;
  const auto room = static_cast<int32_t>(std::clamp<uint64_t>(bytes, 1, RDR_DESFIRE_MAX_DATA));
  const uint8_t number = file.number;
  return Filled(room, [this, number, offset, count](uint8_t* out, int32_t* written) {
    return RDR_DFReadRecords(df_, number, offset, count, kFromFile, out, written);
  });
}

DesfireResult DesfireCard::WriteRecord(uint8_t file, const Bytes& data) {
  if (df_ == nullptr) {
    Bytes input;
    // Offset 0 and the full data length: a record is written from its start.
    AppendLe(input, 0, 3);
    AppendLe(input, static_cast<uint32_t>(data.size()), 3);
    input.insert(input.end(), data.begin(), data.end());
    return Run(RDR_DF_WRITE_RECORD, input);
  }
  return DesfireResult::FromSession(
      RDR_DFWriteRecord(df_, file, 0, data.data(), Length(data), kFromFile));
}

DesfireResult DesfireCard::ClearRecords(uint8_t file) {
  if (df_ == nullptr) return Run(RDR_DF_CLEAR_RECORD_FILE, {file});
  return DesfireResult::FromSession(RDR_DFClearRecordFile(df_, file));
}

DesfireResult DesfireCard::GetValue(uint8_t file) {
  if (df_ == nullptr) return Run(RDR_DF_GET_VALUE);
  int32_t value = 0;
  const int32_t status = RDR_DFGetValue(df_, file, kFromFile, &value);
  // The signed value travels as its four two's complement bytes, low byte first, so -2 is FE FF FF
  // FF.
  return DesfireResult::FromSession(status, LeBytes(static_cast<uint32_t>(value), 4));
}

// `op` is one of the three operation numbers tested below; in a session another one reaches the
// card in no way and returns the bad argument status. The session takes signed amounts, so
// `amount` has to stay within 2147483647.
DesfireResult DesfireCard::Book(int op, uint8_t file, uint32_t amount) {
  if (df_ == nullptr) return Run(op, LeBytes(amount, 4));
  const auto value = static_cast<int32_t>(amount);
  int32_t status = RDR_DESFIRE_BAD_ARGUMENT;
  if (op == RDR_DF_CREDIT) status = RDR_DFCredit(df_, file, value, kFromFile);
  if (op == RDR_DF_DEBIT) status = RDR_DFDebit(df_, file, value, kFromFile);
  if (op == RDR_DF_LIMITED_CREDIT) status = RDR_DFLimitedCredit(df_, file, value, kFromFile);
  return DesfireResult::FromSession(status);
}

// Value bookings, record writes and clears, and writes to backup files take effect on the card
// only with this call; selecting another application or losing the card before it discards them.
DesfireResult DesfireCard::Commit() {
  if (df_ == nullptr) return Run(RDR_DF_COMMIT_TRANSACTION);
  return DesfireResult::FromSession(RDR_DFCommitTransaction(df_));
}

// RDR_DESFire has none of the following: without a session they report a null session.

DesfireResult DesfireCard::CardUid() {
  return Filled(
      16, [this](uint8_t* out, int32_t* length) { return RDR_DFGetCardUID(df_, out, length); });
}

// The number is repacked as four bytes, low byte first, to keep the form of a card answer: 0x1200
// becomes 00 12 00 00.
DesfireResult DesfireCard::FreeMemory() {
  uint32_t bytes = 0;
  const int32_t status = RDR_DFGetFreeMemory(df_, &bytes);
  return DesfireResult::FromSession(status, LeBytes(bytes, 4));
}

DesfireResult DesfireCard::KeyVersion(uint8_t keyNo) {
  uint8_t version = 0;
  const int32_t status = RDR_DFGetKeyVersion(df_, keyNo, &version);
  return DesfireResult::FromSession(status, {version});
}

DesfireResult DesfireCard::IsoFileIds() {
  uint16_t ids[kMaxFiles] = {};
  int32_t count = kMaxFiles;
  const int32_t status = RDR_DFGetISOFileIDs(df_, ids, &count);
  Bytes data;
  for (int32_t i = 0; status == RDR_DESFIRE_OK && i < std::min(count, kMaxFiles); ++i) {
    // Two bytes for each identifier, low byte first: 0xE104 becomes 04 E1.
    AppendLe(data, ids[i], 2);
  }
  return DesfireResult::FromSession(status, std::move(data));
}

DesfireResult DesfireCard::CreateApplication(const Bytes& aid, uint8_t settings, uint8_t keys,
                                             int32_t keyType, int32_t isoFileId) {
  return DesfireResult::FromSession(
      RDR_DFCreateApplication(df_, AidNumber(aid), settings, keys, keyType, isoFileId, nullptr, 0));
}

DesfireResult DesfireCard::DeleteApplication(const Bytes& aid) {
  return DesfireResult::FromSession(RDR_DFDeleteApplication(df_, AidNumber(aid)));
}

// The old key is needed when the key changed is not the one authenticated with, because the card
// expects the new key combined with it; otherwise leave it empty. Changing the key in use ends the
// authentication, so authenticate again before going on.
DesfireResult DesfireCard::ChangeKey(uint8_t keyNo, int32_t newType, const Bytes& newKey,
                                     uint8_t newVersion, const std::optional<Bytes>& oldKey) {
  return DesfireResult::FromSession(
      RDR_DFChangeKey(df_, keyNo, newType, newKey.data(), Length(newKey), newVersion,
                      oldKey ? oldKey->data() : nullptr, oldKey ? Length(*oldKey) : 0));
}

// Deletes all applications and files for good, and needs the card level selected and its master
// key authenticated.
DesfireResult DesfireCard::FormatPicc() {
  return DesfireResult::FromSession(RDR_DFFormatPICC(df_));
}

// Takes the byte that KeySettingsJson explains and applies it to the selected level. Clearing 0x08
// is final: going from 0F to 07 bars every later change of the settings.
DesfireResult DesfireCard::ChangeKeySettings(uint8_t settings) {
  return DesfireResult::FromSession(RDR_DFChangeKeySettings(df_, settings));
}

DesfireResult DesfireCard::SetConfiguration(uint8_t option, const Bytes& data) {
  return DesfireResult::FromSession(RDR_DFSetConfiguration(df_, option, data.data(), Length(data)));
}

}  // namespace rdrtool
