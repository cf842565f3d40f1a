// Reader objects: one reader on one channel, of one model family. Every command goes
// through the object, which turns keywords into the model's own commands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "comm/comm_serial.h"
#include "rdr/rdr.h"
#include "reader/translation.h"

namespace rdr {

inline constexpr size_t kVersionTextSize = 100;
inline constexpr size_t kDeviceIdSize = 20;
inline constexpr size_t kCommandBufferSize = kTranslateBufferSize;

inline constexpr uint8_t kTypeUnknown = 1;
inline constexpr uint8_t kTypeCobalt10 = 4;
inline constexpr uint8_t kTypeBootloader01 = 15;
inline constexpr uint8_t kTypeBrio20 = 16;
inline constexpr uint8_t kTypeTav10 = 19;
inline constexpr uint8_t kTypePolyband10 = 20;

// Six operations in this slot order; the destructor comes after them so the slots stay put.
class CReaderClass {
 public:
  virtual void TranslateCommand(char* command, uint8_t* data, int32_t* length) = 0;
  virtual void ApplyConfig(const ReaderConfig* config) = 0;
  virtual void LoadConfig() = 0;
  virtual int32_t SendCommand(const char* command, const uint8_t* data, int32_t length) = 0;
  virtual void ReceiveData(uint8_t* buffer, int32_t* length) = 0;
  virtual void ReceiveDataTimeout(uint8_t* buffer, int32_t* length, int32_t timeoutMs) = 0;
  virtual ~CReaderClass() = default;

  CCommSerial* comm = nullptr;  // not owned
  char versionText[kVersionTextSize] = {};
  char deviceId[kDeviceIdSize] = {};
  uint8_t stationId = 1;
  uint8_t broadcast = 0;
  uint8_t readerType = kTypeUnknown;
  int32_t versionNumber = 0;

 protected:
  explicit CReaderClass(uint8_t type) : readerType(type) {}

  // The two SendCommand variants and the one receive that every model shares.
  int32_t SendPlain(const char* command, const uint8_t* data, int32_t length);
  int32_t SendWithMultiselect(const char* command, const uint8_t* data, int32_t length);
  void ReceiveShared(uint8_t* buffer, int32_t* length);
  void ReceiveSharedTimeout(uint8_t* buffer, int32_t* length, int32_t timeoutMs);

 private:
  int32_t Send(const char* command, const uint8_t* data, int32_t length, bool multiselect);
};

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

// The baud code a model's register takes for a rate; -1 when the model has none for it.
int32_t BaudCode(const RegisterLayout& layout, int32_t rate);

// The six operations, as every model class declares them.
#define RDR_READER_OPERATIONS                                                             \
  void TranslateCommand(char* command, uint8_t* data, int32_t* length) override;          \
  void ApplyConfig(const ReaderConfig* config) override;                                  \
  void LoadConfig() override;                                                             \
  int32_t SendCommand(const char* command, const uint8_t* data, int32_t length) override; \
  void ReceiveData(uint8_t* buffer, int32_t* length) override;                            \
  void ReceiveDataTimeout(uint8_t* buffer, int32_t* length, int32_t timeoutMs) override;

class CReaderBootloader01 final : public CReaderClass {
 public:
  CReaderBootloader01() : CReaderClass(kTypeBootloader01) {}
  RDR_READER_OPERATIONS
};

class CReaderUnknown final : public CReaderClass {
 public:
  CReaderUnknown() : CReaderClass(kTypeUnknown) {}
  RDR_READER_OPERATIONS
};

class CReaderTav10 final : public CReaderClass {
 public:
  CReaderTav10() : CReaderClass(kTypeTav10) {}
  RDR_READER_OPERATIONS
};

class CReaderBrio20 final : public CReaderClass {
 public:
  CReaderBrio20() : CReaderClass(kTypeBrio20) {}
  RDR_READER_OPERATIONS
};

class CReaderCobalt10 final : public CReaderClass {
 public:
  CReaderCobalt10() : CReaderClass(kTypeCobalt10) {}
  RDR_READER_OPERATIONS
};

class CReaderPolyband10 final : public CReaderClass {
 public:
  CReaderPolyband10() : CReaderClass(kTypePolyband10) {}
  RDR_READER_OPERATIONS
};

// Configuration through the registers, shared by the models that have them.
void LoadConfigFromRegisters(CReaderClass* reader, const RegisterLayout& layout);
// Writes station, baud code and protocol bit; `ox` adds the "ox" check (Polyband, Brio),
// otherwise a reset always follows.
void ApplyConfigToRegisters(CReaderClass* reader, const RegisterLayout& layout,
                            const ReaderConfig* config, bool ox);
// Bootloader and unknown readers have no registers.
void LoadConfigNone(CReaderClass* reader);

}  // namespace rdr
