// What the card stores: the PICC level with its master key, applications with their keys, and
// the files of each application with their committed and pending contents.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "rdrsim/desfire_card.h"

namespace rdrsim {

using DesfireAid = std::array<uint8_t, 3>;  // wire order
inline constexpr DesfireAid kPiccAid = {0, 0, 0};

inline constexpr size_t kMaxApplications = 28;
inline constexpr size_t kMaxKeys = 14;
inline constexpr uint8_t kMaxFileNo = 31;
inline constexpr size_t kFileMemory = 4096;
inline constexpr size_t kMemoryBlock = 32;  // files take memory in blocks of this size

// Key settings bits, the same at the PICC level and in an application.
inline constexpr uint8_t kMasterKeyChangeable = 0x01;
inline constexpr uint8_t kFreeDirectory = 0x02;
inline constexpr uint8_t kFreeCreateDelete = 0x04;
inline constexpr uint8_t kSettingsChangeable = 0x08;

// Access rights nibbles and the keys they name.
enum class Right { kRead = 12, kWrite = 8, kReadWrite = 4, kChange = 0 };
inline constexpr uint8_t kFreeKey = 0x0E;
inline constexpr uint8_t kNeverKey = 0x0F;
inline uint8_t KeyOf(uint16_t rights, Right right) {
  return static_cast<uint8_t>(rights >> static_cast<int>(right) & 0x0F);
}

enum class FileType : uint8_t {
  kStandard = 0x00,
  kBackup = 0x01,
  kValue = 0x02,
  kLinearRecord = 0x03,
  kCyclicRecord = 0x04,
};

struct ValueFile {
  int32_t lower = 0;
  int32_t upper = 0;
  int32_t value = 0;    // committed
  int64_t pending = 0;  // value after the uncommitted credits and debits
  int64_t debited = 0;  // sum of this transaction's debits
  bool limitedCreditEnabled = false;
  int32_t limitedCredit = 0;  // what LimitedCredit may still add
  bool limitedCreditUsed = false;
};

struct RecordFile {
  size_t recordSize = 0;
  size_t maxRecords = 0;
  std::deque<Bytes> records;     // committed, oldest first
  std::optional<Bytes> written;  // the record this transaction builds
  bool clearPending = false;
};

struct DesfireFile {
  FileType type = FileType::kStandard;
  std::optional<uint16_t> isoFileId;
  uint8_t comm = 0;
  uint16_t rights = 0xEEEE;  // as stored: low byte read&write and change, high read and write
  Bytes data;                // data files: committed contents
  Bytes working;             // backup files: the contents writes go to until commit
  bool dirty = false;        // backup files: working differs from data
  ValueFile value;
  RecordFile record;
};

struct DesfireApplication {
  DesfireAid aid{};
  uint8_t keySettings = 0;
  std::vector<TypedKey> keys;  // all of one type
  bool isoFileIds = false;     // its files may have ISO file identifiers
  std::optional<uint16_t> isoFileId;
  Bytes dfName;
  std::map<uint8_t, DesfireFile> files;
};

struct CardStore {
  DesfireUid uid{};
  TypedKey piccKey;
  uint8_t piccKeySettings = 0x0F;
  bool formatDisabled = false;                   // SetConfiguration
  std::vector<DesfireApplication> applications;  // in order of creation
  size_t freeMemory = kFileMemory;
  std::mt19937_64 random{std::random_device{}()};
  std::deque<Bytes> challenges;  // test seam: the RndB of the next authentications
};

// The card's challenge: the next queued one when it has the size, else random bytes.
void DrawChallenge(CardStore& card, std::span<uint8_t> rndB);

// The key version: parity bits of the first half, byte 0 first.
uint8_t KeyVersion(const DesfireKey& key);
bool IsSingleDes(const DesfireKey& key);

// Memory a file of this shape takes, in whole blocks; may exceed any card.
uint64_t FileCost(uint64_t bytes);

// Transactions of one application: commit makes every pending change the committed state,
// abort drops them. Both say whether there was anything pending.
bool CommitFiles(DesfireApplication& app);
bool AbortFiles(DesfireApplication& app);

}  // namespace rdrsim
