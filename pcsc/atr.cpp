/*
 * Builds a card's ATR in three steps: Header writes the first four bytes, the caller appends
 * historical bytes, and Close comes last because its check byte covers them. StorageCardAtr looks
 * up a name by SAK and falls back to ContactlessAtr, while HistoricalBytes finds such bytes inside
 * an ATS. The longest result is 4 + 15 + 1 = 20 bytes, within kMaxAtr.
 */
#include "atr.h"

#include <cstring>

namespace rdrpcsc {

namespace {

constexpr uint8_t kTs = 0x3B;
constexpr uint8_t kTd1 = 0x80;  // TD1: only TD2 follows, protocol T=0
constexpr uint8_t kTd2 = 0x01;  // TD2: nothing follows, protocol T=1
constexpr uint8_t kPcscStorage[] = {0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06, 0x03};

struct CardName {
  uint8_t sak;
  uint8_t name[2];
};
constexpr CardName kStorageCards[] = {
    {0x08, {0x00, 0x01}},  // Mifare Classic 1K
    {0x18, {0x00, 0x02}},  // Mifare Classic 4K
    {0x00, {0x00, 0x03}},  // Mifare Ultralight
    {0x09, {0x00, 0x26}},  // Mifare Mini
};

// TS at index 0 is left out: 3B 80 80 01 gets TCK 01.
void Close(Atr& atr) {
  uint8_t tck = 0;
  for (size_t i = 1; i < atr.size; ++i) tck ^= atr.bytes[i];
  atr.bytes[atr.size++] = tck;
}

Atr Header(size_t historical) {
  Atr atr;
  atr.bytes[0] = kTs;
  atr.bytes[1] = static_cast<uint8_t>(0x80 | historical);
  atr.bytes[2] = kTd1;
  atr.bytes[3] = kTd2;
  atr.size = 4;
  return atr;
}

}  // namespace

Atr ContactlessAtr(const uint8_t* historical, size_t count) {
  if (count > kMaxHistorical) count = kMaxHistorical;
  Atr atr = Header(count);
  if (count > 0) std::memcpy(atr.bytes + atr.size, historical, count);
  atr.size += count;
  Close(atr);
  return atr;
}

Atr StorageCardAtr(uint8_t sak) {
  for (const CardName& card : kStorageCards) {
    if (card.sak != sak) continue;
    Atr atr = Header(sizeof kPcscStorage + 2 + 4);
    std::memcpy(atr.bytes + atr.size, kPcscStorage, sizeof kPcscStorage);
    atr.size += sizeof kPcscStorage;
    atr.bytes[atr.size++] = card.name[0];
    atr.bytes[atr.size++] = card.name[1];
    // Atr starts zeroed, so moving size is enough.
    atr.size += 4;  // RFU, zero
    Close(atr);
    return atr;
  }
  return ContactlessAtr(nullptr, 0);
}

size_t HistoricalBytes(const uint8_t* ats, size_t size, size_t& offset) {
  offset = 0;
  if (size < 2 || ats[0] < 2 || ats[0] > size) return 0;
  const size_t tl = ats[0];
  const uint8_t t0 = ats[1];
  size_t at = 2;
  // Each of these T0 bits announces one interface byte: with TL 06 and T0 78, the historical part
  // starts at 5 and holds 1 byte.
  for (uint8_t presence = 0x10; presence <= 0x40; presence <<= 1) {
    if ((t0 & presence) != 0) ++at;
  }
  if (at > tl) return 0;
  offset = at;
  return tl - at;
}

}  // namespace rdrpcsc
