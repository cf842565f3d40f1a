// The command keywords a host may send in place of a model's own command, and their codes.
// The codes are fixed: the translation tables are indexed by them.
#pragma once

#include <cstdint>

namespace rdr {

inline constexpr int32_t kKeywordNone = 0;  // the text is a raw command
inline constexpr int32_t kKeywordReset = 1;
inline constexpr int32_t kKeywordSelect = 2;
inline constexpr int32_t kKeywordVersion = 3;
inline constexpr int32_t kKeywordAntennaOn = 4;
inline constexpr int32_t kKeywordAntennaOff = 5;
inline constexpr int32_t kKeywordUseIso14443a = 6;
inline constexpr int32_t kKeywordUseIso14443b = 7;
inline constexpr int32_t kKeywordUseAll = 8;
inline constexpr int32_t kKeywordUseTagit = 9;
inline constexpr int32_t kKeywordUseIso15693 = 10;
inline constexpr int32_t kKeywordUseIcodeEpc = 11;
inline constexpr int32_t kKeywordUseIcode = 12;
inline constexpr int32_t kKeywordUseSr176 = 13;
inline constexpr int32_t kKeywordLockBlock = 14;
inline constexpr int32_t kKeywordReadUserport = 15;
inline constexpr int32_t kKeywordWriteUserport = 16;
inline constexpr int32_t kKeywordReadRegister = 17;
inline constexpr int32_t kKeywordWriteRegister = 18;
inline constexpr int32_t kKeywordWriteMasterkey = 19;
inline constexpr int32_t kKeywordMultiselect = 20;
inline constexpr int32_t kKeywordMultilist = 21;
inline constexpr int32_t kKeywordContinuousRead = 22;
inline constexpr int32_t kKeywordTransferData = 23;
inline constexpr int32_t kKeywordLogin = 24;
inline constexpr int32_t kKeywordReadBlock = 25;
inline constexpr int32_t kKeywordWriteBlock = 26;
inline constexpr int32_t kKeywordReadVblock = 27;
inline constexpr int32_t kKeywordWriteVblock = 28;
inline constexpr int32_t kKeywordIncVblock = 29;
inline constexpr int32_t kKeywordDecVblock = 30;
inline constexpr int32_t kKeywordCopyVblock = 31;
inline constexpr int32_t kKeywordLedGreen = 32;
inline constexpr int32_t kKeywordLedRed = 33;
inline constexpr int32_t kKeywordLedOff = 34;
inline constexpr int32_t kKeywordHighspeedSelect = 35;
inline constexpr int32_t kKeywordIsoReqa = 36;
inline constexpr int32_t kKeywordIsoReqb = 37;
inline constexpr int32_t kKeywordIsoWupa = 38;
inline constexpr int32_t kKeywordIsoWupb = 39;
inline constexpr int32_t kKeywordIsoApdu = 40;
inline constexpr int32_t kKeywordIsoAttrib = 41;
inline constexpr int32_t kKeywordIsoHlta = 42;
inline constexpr int32_t kKeywordIsoHltb = 43;
inline constexpr int32_t kKeywordIsoRats = 44;
inline constexpr int32_t kKeywordIsoPps = 45;
inline constexpr int32_t kKeywordIsoSel1 = 46;
inline constexpr int32_t kKeywordIsoSel2 = 47;
inline constexpr int32_t kKeywordIsoSel3 = 48;
inline constexpr int32_t kKeywordIsoSlotmarker = 49;
inline constexpr int32_t kKeywordUseIcodeUid = 50;

inline constexpr int32_t kKeywordCount = 50;
// The ISO 14443 keywords, which become the transfer command "t" with a rebuilt block.
inline constexpr int32_t kFirstIsoKeyword = kKeywordIsoReqa;
inline constexpr int32_t kLastIsoKeyword = kKeywordIsoSlotmarker;

constexpr bool IsIsoKeyword(int32_t code) {
  return code >= kFirstIsoKeyword && code <= kLastIsoKeyword;
}

// The keyword code of a zero-terminated text: the whole text must equal one keyword apart
// from the case of ASCII letters. 0 for any other text and for a null text.
int32_t LookupKeyword(const char* text);

// The lower-case text of a keyword code; null for a code that stands for no keyword.
const char* KeywordText(int32_t code);

}  // namespace rdr
