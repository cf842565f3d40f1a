// One RDR_DESFire call: the context it runs on, the reader, the conventions of its wire protocol,
// the host's input read into bytes, and the results written into the host's output buffer.
//
// Host buffers: ascii input is a zero-terminated text of hexadecimal pairs, binary input a
// count byte and that many bytes. The output is sized as for RDR_SendCommandGetData (1025
// bytes ascii, 513 binary); no result goes past 1024 characters and a terminator, or past a
// count byte and 255 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "desfire/desfire_context.h"
#include "rdr/rdr.h"
#include "reader/reader_class.h"

namespace rdr {

inline constexpr size_t kInputMaxBytes = 512;
inline constexpr size_t kInputMaxChars = 2 * kInputMaxBytes;
inline constexpr size_t kResultMaxChars = 1024;
inline constexpr size_t kResultMaxCount = 255;

struct DesfireCall {
  DesfireContext* context = nullptr;  // the state the operation runs on; never null
  CReaderClass* reader = nullptr;
  bool ascii = true;
  uint8_t* in = nullptr;  // as the host gave it
  uint8_t* out = nullptr;
  uint8_t input[kInputMaxBytes] = {};
  // Bytes in `input`; none for an ascii text that is not whole hexadecimal pairs, or longer
  // than kInputMaxChars. None compares unequal to and below every length, so it matches no
  // length an operation accepts, and fails every "at least" check.
  std::optional<size_t> inputCount = 0;

  DesfireContext& Context() const { return *context; }
  SlotView Slot() const { return context->Slot(); }
};

// Fills input and inputCount from the host's buffer (null counts as empty). The input may
// hold a key, so the dispatcher wipes it when the call ends.
void ReadInput(DesfireCall& call);

// The letter alone: ascii "X", binary count 1 and the letter.
void WriteLetter(DesfireCall& call, char letter);

// A card status and its data: "00" and the data in hexadecimal, or "D", the status and the
// data (binary: count, [0x44,] status, data). A result too long for the output gives "F".
void WriteStatus(DesfireCall& call, uint8_t status, const uint8_t* data, size_t count);

// Whether a status and `count` data bytes fit the output in this protocol.
bool StatusFits(const DesfireCall& call, uint8_t status, size_t count);

bool ResultEmpty(const DesfireCall& call);

}  // namespace rdr
