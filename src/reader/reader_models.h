// Every fact that differs from one reader model to the next, in one table: the version texts
// that name it, the type number of its objects, the version text an RDR_OpenReader type
// stands for, its configuration registers, its SendCommand form and its command table. The
// six reader classes are thin shells over their row.
#pragma once

#include <cstdint>

#include "reader/translation.h"
#include "reader/translation_tables.h"

namespace rdr {

class CReaderClass;

// Register numbers of a model with configuration registers.
struct RegisterLayout {
  uint8_t station;
  uint8_t baud;
  uint8_t baudMask;  // the bits of the baud register that hold the rate code
  uint8_t protocol;
  uint8_t idFirst;
  uint8_t idLast;
  int32_t fastestRate;  // the highest rate of the model's code table
};

inline constexpr RegisterLayout kRegistersPolyband = {0x0A, 0x0C, 0x07, 0x0B, 0x00, 0x04, 460800};
inline constexpr RegisterLayout kRegistersTav = {0x0A, 0x0C, 0x07, 0x0B, 0x00, 0x04, 115200};
inline constexpr RegisterLayout kRegistersCobalt = {0x04, 0x06, 0x03, 0x05, 0x00, 0x03, 57600};

// How a version answer is matched against a model's version texts.
enum class VersionRule : uint8_t {
  kNone,        // no answer names the model (the unknown reader)
  kHeadPrefix,  // the text before the first "." is a prefix of the model's text
  kBeginsWith,  // the answer begins with the model's text
};

struct ReaderModelRow {
  ReaderModel model;
  uint8_t readerType;  // CReaderClass::readerType of its objects
  VersionRule rule;
  bool oxCheck;                 // ApplyConfig checks the registers with "ox"
  bool multiselect;             // SendCommand applies the multiselect rule
  const char* versionTexts[2];  // null where unused
  // RDR_OpenReader types that assume the model for a silent reader (0 where unused), and the
  // version text it is then given.
  int32_t hostTypes[2];
  const char* assumedVersion;
  const RegisterLayout* registers;  // null: no configuration registers
  const ModelTable* commands;
  CReaderClass* (*create)();  // a new object of the model's class; null when out of memory
};

// The row of `model`; a value outside the enumeration gets the unknown reader's row.
const ReaderModelRow& ModelRow(ReaderModel model);
// The row of objects whose readerType is `type`; the unknown reader's row for any other.
const ReaderModelRow& ModelRowOfType(uint8_t type);
// Every row, the order in which version answers are matched; the unknown reader's row last.
const ReaderModelRow* ModelRowsBegin();
const ReaderModelRow* ModelRowsEnd();

}  // namespace rdr
