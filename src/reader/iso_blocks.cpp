// Transfer block, byte for byte in the binary protocol and as hex digit pairs in ascii:
//
//   count | option | payload ...
//   count   bytes that follow the option byte (so a payload holds at most 255 bytes)
//   option  0x0F ordinary frame, 0xE3 short frame (REQA/WUPA), 0x03 anticollision select
//
// The caller's data is moved up behind the new header, never copied elsewhere.
#include "reader/iso_blocks.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

#include "comm/hex.h"

namespace rdr {

namespace {

constexpr size_t kMaxPayload = 255;
constexpr size_t kMaxHeader = 9;

constexpr uint8_t kOptionFrame = 0x0F;
constexpr uint8_t kOptionShortFrame = 0xE3;
constexpr uint8_t kOptionAnticollision = 0x03;
constexpr uint8_t kFullSelectNvb = 0x70;  // a select carrying the whole UID and BCC

// The caller's data: bytes in the binary protocol, characters of hex text in ascii.
struct CallerData {
  const uint8_t* bytes;
  size_t size;
  bool ascii;

  // Bytes the data stands for; in ascii the integer half of the text length.
  size_t ByteCount() const { return ascii ? size / 2 : size; }

  // Byte i, or 0 past the end; in ascii the i-th digit pair, a missing digit counting 0.
  uint8_t Byte(size_t i) const {
    if (!ascii) return i < size ? bytes[i] : 0;
    const char pair[2] = {2 * i < size ? static_cast<char>(bytes[2 * i]) : '\0',
                          2 * i + 1 < size ? static_cast<char>(bytes[2 * i + 1]) : '\0'};
    return HexPairToByte(pair);
  }

  bool BeginsWithFullSelect() const {
    if (!ascii) return size >= 1 && bytes[0] == kFullSelectNvb;
    return size >= 2 && bytes[0] == '7' && bytes[1] == '0';
  }
};

CallerData ReadCaller(bool ascii, const uint8_t* data, size_t length) {
  size_t size = 0;
  if (ascii) {
    // A text without terminator in the buffer ends with the buffer.
    while (size < kTranslateBufferSize && data[size] != 0) ++size;
  } else {
    size = std::min(length, kTranslateBufferSize);
  }
  return {data, size, ascii};
}

// What goes out: the header bytes, then `keepCount` bytes (characters in ascii) of the caller's
// data from `keepFrom`.
struct Block {
  uint8_t header[kMaxHeader] = {};
  size_t headerSize = 0;
  size_t keepFrom = 0;
  size_t keepCount = 0;

  template <size_t N>
  void Set(const uint8_t (&bytes)[N]) {
    static_assert(N <= kMaxHeader);
    std::memcpy(header, bytes, N);
    headerSize = N;
  }
};

// count, then `rest`, then all of the caller's data. The count byte is the payload size, or
// `fixedCount` for the blocks whose count the card command fixes.
template <size_t N>
bool Carry(const CallerData& caller, const uint8_t (&rest)[N], std::optional<uint8_t> fixedCount,
           Block* block) {
  static_assert(N >= 1 && N < kMaxHeader);
  const size_t payload = N - 1 + caller.ByteCount();
  if (payload > kMaxPayload) return false;
  block->header[0] = fixedCount.value_or(static_cast<uint8_t>(payload));
  std::memcpy(block->header + 1, rest, N);
  block->headerSize = N + 1;
  block->keepCount = caller.size;
  return true;
}

constexpr std::optional<uint8_t> kPayloadCount = std::nullopt;

// RATS takes one byte, the CID; anything after it is dropped and no data counts as CID 0.
void Rats(const CallerData& caller, uint8_t frameBits, Block* block) {
  const uint8_t d0 = caller.Byte(0);
  // Binary replaces the high half by the frame bits, ascii ORs them in; equal for a bare CID.
  const uint8_t param = caller.ascii ? static_cast<uint8_t>(d0 | frameBits)
                                     : static_cast<uint8_t>((d0 & 0x0F) | frameBits);
  block->Set({0x02, kOptionFrame, 0xE0, param});
}

// PPS takes the CID and optionally the bit-rate byte; no data counts as CID 0 and bytes past
// the second are dropped, so the count always matches what follows.
void Pps(const CallerData& caller, Block* block) {
  const uint8_t ppss = static_cast<uint8_t>((caller.Byte(0) & 0x0F) | 0xD0);
  if (caller.ByteCount() < 2) {
    block->Set({0x02, kOptionFrame, ppss, 0x01});
  } else if (caller.ascii) {
    // The bit-rate pair goes out as the caller wrote it.
    block->Set({0x03, kOptionFrame, ppss, 0x11});
    block->keepFrom = 2;
    block->keepCount = 2;
  } else {
    block->Set({0x03, kOptionFrame, ppss, 0x11, static_cast<uint8_t>(caller.Byte(1) & 0x0F)});
  }
}

bool Select(const CallerData& caller, uint8_t selCode, Block* block) {
  const uint8_t option = caller.BeginsWithFullSelect() ? kOptionFrame : kOptionAnticollision;
  return Carry(caller, {option, selCode}, kPayloadCount, block);
}

bool Compose(int32_t code, const ModelTable& table, const CallerData& caller, Block* block) {
  switch (code) {
    case kKeywordIsoReqa:
      block->Set({0x01, kOptionShortFrame, 0x26});
      return true;
    case kKeywordIsoReqb:
      block->Set({0x03, kOptionFrame, 0x05, 0x00, 0x00});
      return true;
    case kKeywordIsoWupa:
      block->Set({0x01, kOptionShortFrame, 0x52});
      return true;
    case kKeywordIsoWupb:
      block->Set({0x03, kOptionFrame, 0x05, 0x00, 0x08});
      return true;
    case kKeywordIsoApdu:
      return Carry(caller, {kOptionFrame}, kPayloadCount, block);
    case kKeywordIsoAttrib:
      return Carry(caller, {kOptionFrame, 0x1D}, kPayloadCount, block);
    case kKeywordIsoHlta:
      // Polyband and Brio want their own fixed sequence, not a transfer block.
      if (table.hlta == HltaForm::kLong) {
        block->Set({0x00, 0x02, 0x00, 0x0F, 0x00, 0x63, 0x63, 0x50, 0x00});
      } else {
        block->Set({0x02, kOptionFrame, 0x50, 0x00});
      }
      return true;
    case kKeywordIsoHltb:
      return Carry(caller, {kOptionFrame, 0x50}, 0x05, block);
    case kKeywordIsoRats:
      Rats(caller, table.ratsFrameBits, block);
      return true;
    case kKeywordIsoPps:
      Pps(caller, block);
      return true;
    case kKeywordIsoSel1:
      return Select(caller, 0x93, block);
    case kKeywordIsoSel2:
      return Select(caller, 0x95, block);
    case kKeywordIsoSel3:
      return Select(caller, 0x97, block);
    case kKeywordIsoSlotmarker:
      return Carry(caller, {kOptionFrame}, 0x01, block);
    default:
      return false;
  }
}

bool Emit(const Block& block, bool ascii, uint8_t* data, size_t* length) {
  const size_t headerSize = ascii ? 2 * block.headerSize : block.headerSize;
  const size_t total = headerSize + block.keepCount;
  // The ascii text also needs its terminator.
  if (total + (ascii ? 1 : 0) > kTranslateBufferSize) return false;

  std::memmove(data + headerSize, data + block.keepFrom, block.keepCount);
  if (ascii) {
    char* text = reinterpret_cast<char*>(data);
    BytesToHex(block.header, block.headerSize, text);
    data[total] = 0;
  } else {
    std::memcpy(data, block.header, block.headerSize);
  }
  *length = total;
  return true;
}

}  // namespace

bool BuildIsoBlock(int32_t code, const ModelTable& table, bool ascii, uint8_t* data,
                   size_t* length) {
  const CallerData caller = ReadCaller(ascii, data, *length);
  Block block;
  if (!Compose(code, table, caller, &block)) return false;
  return Emit(block, ascii, data, length);
}

}  // namespace rdr
