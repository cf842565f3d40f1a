/*
 * Carries out the transaction part of the card's files and a few small key and size calculations.
 * Changes wait in a file's pending state until CommitFiles or AbortFiles settles every file of an
 * application at once. Commit moves pending state into the committed one, and Abort rebuilds the
 * pending state from whatever is committed, so CommitFiles runs one after the other.
 */
#include "desfire_model.h"

#include <algorithm>

namespace rdrsim {

namespace {

// A value file is tested for debits too, because pending can be back at the old value while the
// limited credit still has to change.
bool HasPending(const DesfireFile& file) {
  switch (file.type) {
    case FileType::kBackup:
      return file.dirty;
    case FileType::kValue:
      return file.value.pending != file.value.value || file.value.debited != 0 ||
             file.value.limitedCreditUsed;
    case FileType::kLinearRecord:
    case FileType::kCyclicRecord:
      return file.record.written.has_value() || file.record.clearPending;
    case FileType::kStandard:
      break;
  }
  return false;
}

void Commit(DesfireFile& file) {
  switch (file.type) {
    case FileType::kBackup:
      file.data = file.working;
      break;
    case FileType::kValue: {
      ValueFile& v = file.value;
      v.value = static_cast<int32_t>(v.pending);
      // The next LimitedCredit may give back what this transaction debited, and only once.
      if (v.debited != 0) {
        v.limitedCredit = static_cast<int32_t>(std::min<int64_t>(v.debited, INT32_MAX));
      } else if (v.limitedCreditUsed) {
        v.limitedCredit = 0;
      }
      break;
    }
    case FileType::kLinearRecord:
    case FileType::kCyclicRecord: {
      RecordFile& r = file.record;
      // Clearing comes before appending, so a clear and a write in one transaction leave just the
      // new record.
      if (r.clearPending) r.records.clear();
      if (r.written) {
        // A cyclic file keeps one record free for the next write.
        if (file.type == FileType::kCyclicRecord && r.records.size() + 1 >= r.maxRecords) {
          // With maxRecords 4 and three records held, 3 + 1 >= 4 drops the oldest, and the file
          // holds three again after the write.
          r.records.pop_front();
        }
        // The move leaves written engaged with a hollow value; the Abort that follows in
        // CommitFiles resets it.
        r.records.push_back(std::move(*r.written));
      }
      break;
    }
    case FileType::kStandard:
      break;
  }
}

void Abort(DesfireFile& file) {
  file.working = file.data;
  file.dirty = false;
  file.value.pending = file.value.value;
  file.value.debited = 0;
  file.value.limitedCreditUsed = false;
  file.record.written.reset();
  file.record.clearPending = false;
}

}  // namespace

// Gathers bit 0 of the first eight key bytes, byte 0 ending up highest: low bits 0,1,0,1,0,1,0,1
// give 0x55.
uint8_t KeyVersion(const DesfireKey& key) {
  uint8_t version = 0;
  for (size_t i = 0; i < 8; ++i) version = static_cast<uint8_t>(version << 1 | (key[i] & 1));
  return version;
}

bool IsSingleDes(const DesfireKey& key) {
  return std::equal(key.begin(), key.begin() + 8, key.begin() + 8);
}

uint64_t FileCost(uint64_t bytes) {
  return (bytes + kMemoryBlock - 1) / kMemoryBlock * kMemoryBlock;
}

bool CommitFiles(DesfireApplication& app) {
  bool any = false;
  for (auto& [number, file] : app.files) {
    if (!HasPending(file)) continue;
    any = true;
    Commit(file);
    Abort(file);  // the pending state now starts again from the committed one
  }
  return any;
}

bool AbortFiles(DesfireApplication& app) {
  bool any = false;
  for (auto& [number, file] : app.files) {
    // HasPending has to look before Abort wipes the evidence. The short circuit skips only the
    // test, so each file is still aborted.
    any = any || HasPending(file);
    Abort(file);
  }
  return any;
}

}  // namespace rdrsim
