// The model table and the six operations that every model class runs from its row.
#include "reader/reader_models.h"

#include <iterator>
#include <new>

#include "reader/reader_class.h"

namespace rdr {

namespace {

template <class Model>
CReaderClass* New() {
  return new (std::nothrow) Model();
}

// Matched in this order; the unknown reader's row comes last and matches nothing.
// clang-format off
constexpr ReaderModelRow kRows[] = {
    // model, readerType, version rule, "ox" check, multiselect,
    //   version texts, RDR_OpenReader types, assumed version text,
    //   registers, commands, class

    // A reader running its bootloader: reset and version only.
    {ReaderModel::kBootloader01, 15, VersionRule::kHeadPrefix, false, false,
       {"Bootloader 0", "Bootloader 1"}, {RDR_TYPE_BOOTLOADER, 0}, "Bootloader 0.x/1.x",
       nullptr, &kCommandsBootloader01, New<CReaderBootloader01>},
    // Brio 2.x: the Polyband register layout.
    {ReaderModel::kBrio20, 16, VersionRule::kHeadPrefix, true, true,
       {"Brio 2", nullptr}, {RDR_TYPE_BRIO, 0}, "Brio 2.x",
       &kRegistersPolyband, &kCommandsBrio20, New<CReaderBrio20>},
    // Tav 1.x: no ISO keywords, no multiselect rule.
    {ReaderModel::kTav10, 19, VersionRule::kHeadPrefix, false, false,
       {"Tav 1", nullptr}, {RDR_TYPE_TAV, 0}, "Tav 1.x",
       &kRegistersTav, &kCommandsTav10, New<CReaderTav10>},
    // Cobalt 1.x: its own register layout. Every RDR_OpenReader type not named in a row
    // assumes it (see DefaultVersionText).
    {ReaderModel::kCobalt10, 4, VersionRule::kBeginsWith, false, true,
       {"Cobalt 1", nullptr}, {0, 0}, "Cobalt 1.0",
       &kRegistersCobalt, &kCommandsCobalt10, New<CReaderCobalt10>},
    {ReaderModel::kPolyband10, 20, VersionRule::kBeginsWith, true, true,
       {"Polyband 1", nullptr}, {RDR_TYPE_POLYBAND, RDR_TYPE_POLYBAND_20}, "Polyband 1.x",
       &kRegistersPolyband, &kCommandsPolyband10, New<CReaderPolyband10>},
    // A reader whose version answer names no known model: raw commands only.
    {ReaderModel::kUnknown, kTypeUnknown, VersionRule::kNone, false, false,
       {nullptr, nullptr}, {0, 0}, nullptr,
       nullptr, &kCommandsUnknown, New<CReaderUnknown>},
};
// clang-format on

constexpr const ReaderModelRow& kUnknownRow = kRows[std::size(kRows) - 1];

constexpr bool RowsAreInOrder() {
  for (const ReaderModelRow& row : kRows) {
    if ((row.model == ReaderModel::kUnknown) != (&row == &kUnknownRow)) return false;
  }
  return kUnknownRow.model == ReaderModel::kUnknown;
}
static_assert(RowsAreInOrder(), "the unknown reader's row is the last, and the only one");

}  // namespace

const ReaderModelRow& ModelRow(ReaderModel model) {
  for (const ReaderModelRow& row : kRows) {
    if (row.model == model) return row;
  }
  return kUnknownRow;
}

const ReaderModelRow& ModelRowOfType(uint8_t type) {
  for (const ReaderModelRow& row : kRows) {
    if (row.readerType == type) return row;
  }
  return kUnknownRow;
}

const ReaderModelRow* ModelRowsBegin() {
  return std::begin(kRows);
}

const ReaderModelRow* ModelRowsEnd() {
  return std::end(kRows);
}

const ModelTable& TableFor(ReaderModel model) {
  return *ModelRow(model).commands;
}

}  // namespace rdr
