// One TranslateCommand call on buffers of the size the reader objects use, each followed by a
// guard area that must come back untouched. The call goes through the model's reader object,
// whose operation takes the length as a host gives it (int32, possibly negative).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_serial.h"
#include "reader/reader_class.h"
#include "reader/reader_models.h"
#include "reader/translation.h"

namespace rdr::testing {

inline constexpr uint8_t kAscii = 0;
inline constexpr uint8_t kBinary = 1;

class TranslateRequest {
 public:
  static constexpr size_t kGuard = 64;
  // Not zero, so a stray terminator or a cleared byte past the buffer shows up.
  static constexpr uint8_t kGuardByte = 0xA5;

  // Text longer than the buffer is cut to leave room for the terminator. Data that no With call
  // sets stays filled with kGuardByte, not zeros.
  explicit TranslateRequest(const std::string& commandText) {
    command_.fill(static_cast<char>(kGuardByte));
    data_.fill(kGuardByte);
    const size_t n = std::min(commandText.size(), kTranslateBufferSize - 1);
    std::memcpy(command_.data(), commandText.data(), n);
    command_[n] = '\0';
  }

  // The bytes must fit in data_, as the copy is not limited here. No terminator is added, so
  // Text() may read on into the fill bytes.
  TranslateRequest& WithBytes(const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), data_.begin());
    length_ = static_cast<int32_t>(bytes.size());
    return *this;
  }

  // Copies the terminator but does not count it: "05" fills three bytes and sets the length to 2.
  TranslateRequest& WithText(const std::string& text) {
    std::memcpy(data_.data(), text.c_str(), text.size() + 1);
    length_ = static_cast<int32_t>(text.size());
    return *this;
  }

  // Call this after WithBytes or WithText, which set the length themselves.
  TranslateRequest& WithLength(int32_t length) {
    length_ = length;
    return *this;
  }

  // A failed ASSERT leaves only this function, so the caller goes on with the request unchanged.
  // comm is declared before reader and so outlives it, which matters because reader holds its
  // address.
  void Run(ReaderModel model, uint8_t protocol) {
    CCommSerial comm;
    comm.commProtocol = protocol;
    const std::unique_ptr<CReaderClass> reader(ModelRow(model).create());
    ASSERT_NE(reader, nullptr);
    reader->comm = &comm;
    reader->TranslateCommand(command_.data(), data_.data(), &length_);
  }

  std::string Command() const { return command_.data(); }
  int32_t Length() const { return length_; }
  uint8_t* Data() { return data_.data(); }
  std::string Text() const {
    const auto* text = reinterpret_cast<const char*>(data_.data());
    return std::string(text, strnlen(text, kTranslateBufferSize));
  }
  std::vector<uint8_t> Bytes() const {
    // A negative length gives no bytes and one past the buffer is capped, which keeps the
    // iterators in range.
    const size_t n = std::clamp<int32_t>(length_, 0, kTranslateBufferSize);
    return std::vector<uint8_t>(data_.begin(), data_.begin() + n);
  }

  bool GuardsIntact() const {
    const auto intact = [](auto begin, auto end) {
      // The cast matters for command_: where char is signed, 0xA5 reads as -91 and would not equal
      // the guard byte.
      return std::all_of(begin, end, [](auto b) { return static_cast<uint8_t>(b) == kGuardByte; });
    };
    return intact(command_.begin() + kTranslateBufferSize, command_.end()) &&
           intact(data_.begin() + kTranslateBufferSize, data_.end());
  }

 private:
  std::array<char, kTranslateBufferSize + kGuard> command_;
  std::array<uint8_t, kTranslateBufferSize + kGuard> data_;
  int32_t length_ = 0;
};

inline const char* ModelName(ReaderModel model) {
  // Without a default, compilers can warn of an enumerator that has no name here; a value outside
  // the enumeration ends at "?".
  switch (model) {
    case ReaderModel::kBootloader01:
      return "Bootloader01";
    case ReaderModel::kBrio20:
      return "Brio20";
    case ReaderModel::kTav10:
      return "Tav10";
    case ReaderModel::kCobalt10:
      return "Cobalt10";
    case ReaderModel::kPolyband10:
      return "Polyband10";
    case ReaderModel::kUnknown:
      return "Unknown";
  }
  return "?";
}

inline constexpr ReaderModel kAllModels[] = {
    ReaderModel::kBootloader01, ReaderModel::kBrio20,     ReaderModel::kTav10,
    ReaderModel::kCobalt10,     ReaderModel::kPolyband10, ReaderModel::kUnknown,
};

}  // namespace rdr::testing
