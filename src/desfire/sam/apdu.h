// The SAM's commands as the library builds them.
//
//   CLA 0x80 | INS | P1 | P2 | [Lc | data] | [Le 0x00]
//
// SamTransceive puts the slot into the class byte. The lengths the commands take are checked
// here, before anything is sent: "?" for a length a command does not take, "R" for data past
// its limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rdr/rdr.h"

namespace rdr {

// A T=1 block of this and its "e" header fill the binary count byte.
inline constexpr size_t kSamApduMax = 247;

inline constexpr uint8_t kSamClass = 0x80;
inline constexpr uint8_t kInsAuthenticateCard = 0x0A;
inline constexpr uint8_t kInsVerifyMac = 0x5C;
inline constexpr uint8_t kInsGenerateMac = 0x7C;
inline constexpr uint8_t kInsDecipher = 0xDD;
inline constexpr uint8_t kInsEncipher = 0xED;
inline constexpr uint8_t kInsChangeCardKey = 0xC4;
inline constexpr uint8_t kInsDumpSessionKey = 0xD5;
inline constexpr uint8_t kInsAuthenticateHost = 0xA4;
inline constexpr uint8_t kInsChangeEntry = 0xC1;
inline constexpr uint8_t kInsChangeCounterEntry = 0xCC;

// Precedes diversification input in the SAM's requests.
inline constexpr uint8_t kDiversificationTag = 0x88;
inline constexpr size_t kDiversificationBytes = 7;

// The most data each command carries.
inline constexpr size_t kVerifyMacMax = 234;  // 230 data bytes and their MAC
inline constexpr size_t kGenerateMacMax = 230;
inline constexpr size_t kEncipherMax = 230;
inline constexpr size_t kDecipherMin = 8;
inline constexpr size_t kDecipherMax = 238;
inline constexpr size_t kDecipherPlainMax = 230;

class SamApdu {
 public:
  SamApdu() = default;
  // APDUs carry keys and plaintext.
  ~SamApdu();
  SamApdu(const SamApdu&) = delete;
  SamApdu& operator=(const SamApdu&) = delete;

  // Empties the APDU and writes CLA, INS, P1 and P2.
  void Start(uint8_t ins, uint8_t p1, uint8_t p2 = 0x00);
  // Bytes past kSamApduMax are dropped; the checks below keep every command within it.
  void Add(uint8_t byte);
  void Add(const uint8_t* bytes, size_t count);
  // Lc and the data.
  void AddData(const uint8_t* data, size_t count);
  void AddLe() { Add(0x00); }

  const uint8_t* Bytes() const { return bytes_; }
  size_t Length() const { return length_; }

 private:
  uint8_t bytes_[kSamApduMax] = {};
  size_t length_ = 0;
};

enum class ApduCheck { kOk, kWrongLength, kTooLong };

// '?' or 'R' for a refusal.
char ApduCheckLetter(ApduCheck check);

// Each builder starts `apdu` afresh; on a refusal its content is not to be sent.

// 80 5C 00 00 Lc data (the card's data and its MAC).
ApduCheck BuildVerifyMac(const uint8_t* data, size_t count, SamApdu* apdu);
// 80 7C 00 00 Lc data 00
ApduCheck BuildGenerateMac(const uint8_t* data, size_t count, SamApdu* apdu);
// 80 ED 00 00 Lc data 00
ApduCheck BuildEncipher(const uint8_t* data, size_t count, SamApdu* apdu);
// 80 DD 00 00 Lc L (3 bytes, low first) cryptogram 00; Lc = cryptogram + 3.
ApduCheck BuildDecipher(size_t plainLength, const uint8_t* cryptogram, size_t count, SamApdu* apdu);
// Request: P1, four key references and, when P1 bit 1 or 2 is set, seven diversification
// bytes (5 or 12 bytes).
//   80 C4 P1 00 04 refs 00          80 C4 P1 00 0C refs 88 div 00
ApduCheck CheckChangeCardKey(const uint8_t* request, size_t count);
ApduCheck BuildChangeCardKey(const uint8_t* request, size_t count, SamApdu* apdu);
// Request: P1, then 10 data bytes (SAM key number and version, the card's 8-byte cryptogram)
// or, with P1 bit 0, 18 (the same, 0x88 and seven diversification bytes).
//   80 0A P1 00 Lc data 00
ApduCheck BuildAuthenticateCardFirst(const uint8_t* request, size_t count, SamApdu* apdu);
// 80 0A 00 00 08 the card's final cryptogram
void BuildAuthenticateCardSecond(const uint8_t cryptogram[8], SamApdu* apdu);
// 80 D5 00 00 00
void BuildDumpSessionKey(SamApdu* apdu);

}  // namespace rdr
