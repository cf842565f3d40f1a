// The reader behind one PC/SC slot, through the library's exports: the channel and reader
// handles, the ISO keywords with their data and answers as bytes in either wire protocol,
// and the card frames of the transparent exchange.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device_name.h"
#include "frame_link.h"
#include "rdr/rdr.h"

namespace rdrpcsc {

class ReaderLink : public FrameLink {
 public:
  ReaderLink() = default;
  ~ReaderLink() override { Close(); }
  ReaderLink(const ReaderLink&) = delete;
  ReaderLink& operator=(const ReaderLink&) = delete;

  // Opens the port at the settings (or probes for them) and the reader on it. Once found,
  // the settings are kept, so that reopening after a failure never probes again.
  bool Open(const LinkSettings& settings);
  bool Reopen() { return Open(settings_); }
  void Close();
  bool IsOpen() const { return reader_ != nullptr; }
  // The version text ("Polyband 1.07"), empty while closed.
  const char* Model() const { return model_; }
  int32_t Timeout() const { return timeoutMs_; }

  // A command keyword with `size` bytes of data; the answer's bytes (the reader's leading byte
  // included) in `answer`, which holds kMaxFrame + 1. kReaderGone when nothing came back at
  // all, kNoAnswer for a reader's letter or a reader without ISO 14443 keywords.
  FrameStatus Keyword(const char* keyword, const uint8_t* data, size_t size, uint8_t* answer,
                      size_t* answerSize, int32_t timeoutMs);
  FrameStatus Exchange(const uint8_t* frame, size_t size, uint8_t* answer, size_t* answerSize,
                       int32_t timeoutMs) override;

 private:
  LinkSettings settings_;
  RDR_COMM comm_ = nullptr;
  RDR_READER reader_ = nullptr;
  bool ascii_ = false;
  bool iso_ = false;  // the model has the ISO 14443 type A keywords
  int32_t timeoutMs_ = 300;
  char model_[100] = {};
};

}  // namespace rdrpcsc
