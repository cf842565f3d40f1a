// The ATR a PC/SC driver reports for a contactless card, built from what activation found.
//
//   ISO 14443-4 card   3B 8n 80 01 [n historical bytes of the ATS] TCK
//   storage card       3B 8F 80 01 80 4F 0C A0 00 00 03 06 SS NN NN 00 00 00 00 TCK
//                      (RID of PC/SC, SS 03 ISO 14443 A part 3, NN NN the card name)
//
// TCK is the XOR of every byte after 3B, so that the XOR of T0 to TCK is 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdrpcsc {

inline constexpr size_t kMaxHistorical = 15;
inline constexpr size_t kMaxAtr = 33;

struct Atr {
  uint8_t bytes[kMaxAtr] = {};
  size_t size = 0;
};

// `count` historical bytes; only the first 15 fit into T0's count.
Atr ContactlessAtr(const uint8_t* historical, size_t count);
// A card without ISO 14443-4, named after its SAK (Mifare Classic 1K, 4K, Mini, Ultralight);
// one of no known name gets the ISO 14443-4 form without historical bytes.
Atr StorageCardAtr(uint8_t sak);

// The historical bytes of an ATS (TL T0 [TA] [TB] [TC] historical...): where they begin and
// how many there are; 0 for an ATS without them or too short for what T0 says.
size_t HistoricalBytes(const uint8_t* ats, size_t size, size_t& offset);

}  // namespace rdrpcsc
