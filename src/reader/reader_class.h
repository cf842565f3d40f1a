// Reader objects: one reader on one channel, of one model family. Every command goes
// through the object, which turns keywords into the model's own commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "comm/comm_serial.h"
#include "platform/length.h"
#include "rdr/rdr.h"
#include "reader/reader_models.h"
#include "reader/translation.h"

namespace rdr {

inline constexpr size_t kVersionTextSize = 100;
inline constexpr size_t kDeviceIdSize = 20;
inline constexpr size_t kCommandBufferSize = kTranslateBufferSize;

// The readerType of an object before its model is known, and of an unknown reader.
inline constexpr uint8_t kTypeUnknown = 1;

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

  // The version text in lower case, in place and ended within its buffer: the SAM activation
  // leaves it so, and hosts read it that way afterwards.
  void LowerVersionText();

  CCommSerial* comm = nullptr;  // not owned
  char versionText[kVersionTextSize] = {};
  char deviceId[kDeviceIdSize] = {};
  uint8_t stationId = 1;
  uint8_t broadcast = 0;
  uint8_t readerType = kTypeUnknown;
  int32_t versionNumber = 0;

 protected:
  explicit CReaderClass(uint8_t type) : readerType(type) {}

  // The two SendCommand variants and the one receive that every model shares. The send
  // takes SendCommand's length as it came: a negative one means no data in ascii and no send
  // in binary.
  int32_t SendPlain(const char* command, const uint8_t* data, int32_t length);
  int32_t SendWithMultiselect(const char* command, const uint8_t* data, int32_t length);
  void ReceiveShared(uint8_t* buffer, size_t* length);
  void ReceiveSharedTimeout(uint8_t* buffer, size_t* length, int32_t timeoutMs);

 private:
  int32_t Send(const char* command, const uint8_t* data, int32_t length, bool multiselect);
};

// The baud code a model's register takes for a rate; none when the model has none for it.
std::optional<uint8_t> BaudCode(const RegisterLayout& layout, int32_t rate);

// The six operations of every model, as its row in the model table says (reader_models.h).
// It adds no data: a model's object has CReaderClass's layout and slots.
template <ReaderModel kModel>
class CReaderModel : public CReaderClass {
 public:
  void TranslateCommand(char* command, uint8_t* data, int32_t* length) override;
  void ApplyConfig(const ReaderConfig* config) override;
  void LoadConfig() override;
  int32_t SendCommand(const char* command, const uint8_t* data, int32_t length) override;
  void ReceiveData(uint8_t* buffer, int32_t* length) override;
  void ReceiveDataTimeout(uint8_t* buffer, int32_t* length, int32_t timeoutMs) override;

 protected:
  CReaderModel() : CReaderClass(ModelRow(kModel).readerType) {}
};

// The model classes, one per family: shells over their row.
class CReaderBootloader01 final : public CReaderModel<ReaderModel::kBootloader01> {};
class CReaderUnknown final : public CReaderModel<ReaderModel::kUnknown> {};
class CReaderTav10 final : public CReaderModel<ReaderModel::kTav10> {};
class CReaderBrio20 final : public CReaderModel<ReaderModel::kBrio20> {};
class CReaderCobalt10 final : public CReaderModel<ReaderModel::kCobalt10> {};
class CReaderPolyband10 final : public CReaderModel<ReaderModel::kPolyband10> {};

// Configuration through the registers, shared by the models that have them.
void LoadConfigFromRegisters(CReaderClass* reader, const RegisterLayout& layout);
// Writes station, baud code and protocol bit; `ox` adds the "ox" check (Polyband, Brio),
// otherwise a reset always follows.
void ApplyConfigToRegisters(CReaderClass* reader, const RegisterLayout& layout,
                            const ReaderConfig* config, bool ox);
// Bootloader and unknown readers have no registers.
void LoadConfigNone(CReaderClass* reader);

// The six operations of a model, from its row.
template <ReaderModel kModel>
inline void CReaderModel<kModel>::TranslateCommand(char* command, uint8_t* data, int32_t* length) {
  // The length is written back only when the translation rewrote it.
  size_t size = length != nullptr ? SizeFrom(*length) : 0;
  if (rdr::TranslateCommand(kModel, comm->commProtocol, command, data,
                            length != nullptr ? &size : nullptr)) {
    *length = Int32From(size);
  }
}

template <ReaderModel kModel>
inline void CReaderModel<kModel>::ApplyConfig(const ReaderConfig* config) {
  const ReaderModelRow& row = ModelRow(kModel);
  if (row.registers != nullptr) ApplyConfigToRegisters(this, *row.registers, config, row.oxCheck);
}

template <ReaderModel kModel>
inline void CReaderModel<kModel>::LoadConfig() {
  const ReaderModelRow& row = ModelRow(kModel);
  if (row.registers != nullptr) {
    LoadConfigFromRegisters(this, *row.registers);
  } else {
    LoadConfigNone(this);
  }
}

template <ReaderModel kModel>
inline int32_t CReaderModel<kModel>::SendCommand(const char* command, const uint8_t* data,
                                                 int32_t length) {
  return ModelRow(kModel).multiselect ? SendWithMultiselect(command, data, length)
                                      : SendPlain(command, data, length);
}

template <ReaderModel kModel>
inline void CReaderModel<kModel>::ReceiveData(uint8_t* buffer, int32_t* length) {
  size_t size = SizeFrom(*length);
  ReceiveShared(buffer, &size);
  *length = Int32From(size);
}

template <ReaderModel kModel>
inline void CReaderModel<kModel>::ReceiveDataTimeout(uint8_t* buffer, int32_t* length,
                                                     int32_t timeoutMs) {
  size_t size = SizeFrom(*length);
  ReceiveSharedTimeout(buffer, &size, timeoutMs);
  *length = Int32From(size);
}

}  // namespace rdr
