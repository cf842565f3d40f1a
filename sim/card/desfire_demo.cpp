// The demo application, laid down as an issuer would have created it.
#include "desfire_demo.h"

#include <algorithm>
#include <iterator>

namespace rdrsim {

namespace {

DesfireFile DataFile(FileType type, uint8_t comm, uint16_t rights, size_t size) {
  DesfireFile file;
  file.type = type;
  file.comm = comm;
  file.rights = rights;
  file.data.assign(size, 0);
  // Copied after the fill, so that both buffers start with the same size and zeros.
  file.working = file.data;
  return file;
}

// Sets only the limits of the record file; no record is laid down.
DesfireFile RecordFileOf(FileType type, uint8_t comm, uint16_t rights, size_t recordSize,
                         size_t maxRecords) {
  DesfireFile file;
  file.type = type;
  file.comm = comm;
  file.rights = rights;
  file.record.recordSize = recordSize;
  file.record.maxRecords = maxRecords;
  return file;
}

}  // namespace

// Replaces whatever applications the card held. The new one is built completely before it is moved
// into the store.
void LayDownDemo(CardStore& card) {
  card.applications.clear();

  DesfireApplication app;
  app.aid = kDemoAid;
  app.keySettings = kDemoKeySettings;
  app.keys = {kDemoKey0, kDemoKey1};

  constexpr uint8_t kPlain = 0x00;
  constexpr uint8_t kMaced = 0x01;
  constexpr uint8_t kEnciphered = 0x03;
  DesfireFile text = DataFile(FileType::kStandard, kPlain, 0xE100, 32);
  // The array's last element is left out. The text has to fit the 32 bytes given to the file, and
  // what it does not fill stays zero.
  std::copy(std::begin(kDemoText), std::end(kDemoText) - 1, text.data.begin());
  app.files.emplace(kDemoStandardFile, std::move(text));
  app.files.emplace(kDemoBackupFile, DataFile(FileType::kBackup, kMaced, 0x1100, 32));

  DesfireFile value;
  value.type = FileType::kValue;
  value.comm = kEnciphered;
  value.rights = 0x1100;
  value.value.upper = 1000;
  value.value.value = 100;
  // Equal to the value itself, so the file starts with no change waiting.
  value.value.pending = 100;
  value.value.limitedCreditEnabled = true;
  app.files.emplace(kDemoValueFile, std::move(value));

  app.files.emplace(kDemoLinearFile, RecordFileOf(FileType::kLinearRecord, kPlain, 0xE100, 16, 8));
  app.files.emplace(kDemoCyclicFile, RecordFileOf(FileType::kCyclicRecord, kMaced, 0x1100, 8, 5));

  // Written out by hand, so it has to follow the files above: the two 32-byte files take three
  // shares, the backup file counting twice, then come the value file, 128 bytes of linear and 40
  // of cyclic records.
  const uint64_t used = FileCost(32) * 3 + FileCost(1) + FileCost(16 * 8) + FileCost(8 * 5);
  card.freeMemory = kFileMemory - static_cast<size_t>(used);
  card.applications.push_back(std::move(app));
}

}  // namespace rdrsim
