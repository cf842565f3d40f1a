/*
 * Turns request bytes into complete SAM commands in a fixed buffer. Builders whose input can vary
 * in length check it before they touch the APDU; then Start wipes the buffer and writes the four
 * header bytes, and Lc, the data and Le are appended. Add can only append, so the calls must
 * follow the order of the bytes on the wire. Le is left out where the SAM answers with a status
 * word alone: verify MAC and the final authentication step.
 */
#include "desfire/sam/apdu.h"

#include "crypto/secure_wipe.h"

namespace rdr {

namespace {

constexpr uint8_t kOptionDiversifyCard = 0x01;  // of the card authentication
constexpr uint8_t kOptionDiversifyKeys = 0x06;  // of the card key change: bit 1 or 2
constexpr size_t kKeyReferences = 4;
constexpr size_t kAuthenticateData = 10;
constexpr size_t kAuthenticateDiversifiedData = 18;
constexpr size_t kCardCryptogram = 8;

// Too few and too many bytes are kept apart because ApduCheckLetter turns them into different
// letters.
ApduCheck CheckRange(size_t count, size_t min, size_t max) {
  if (count < min) return ApduCheck::kWrongLength;
  if (count > max) return ApduCheck::kTooLong;
  return ApduCheck::kOk;
}

}  // namespace

void SamApdu::Start(uint8_t ins, uint8_t p1, uint8_t p2) {
  // The whole buffer is wiped, not just the part in use, so a reused object keeps nothing of an
  // earlier, longer command behind the new one.
  SecureWipe(bytes_, sizeof bytes_);
  length_ = 0;
  const uint8_t head[] = {kSamClass, ins, p1, p2};
  Add(head, sizeof head);
}

SamApdu::~SamApdu() {
  SecureWipe(bytes_, sizeof bytes_);
}

void SamApdu::Add(uint8_t byte) {
  if (length_ < kSamApduMax) bytes_[length_++] = byte;
}

void SamApdu::Add(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) Add(bytes[i]);
}

void SamApdu::AddData(const uint8_t* data, size_t count) {
  // Lc is a single byte, so count must stay below 256; the largest limit that reaches this is
  // kVerifyMacMax, 234.
  Add(static_cast<uint8_t>(count));
  Add(data, count);
}

char ApduCheckLetter(ApduCheck check) {
  return check == ApduCheck::kTooLong ? RDR_RESULT_OUT_OF_RANGE : RDR_RESULT_INVALID_INPUT;
}

namespace {

// Data of 1 to `max` bytes behind the instruction, with Le when the SAM answers with data.
ApduCheck BuildWithData(uint8_t ins, size_t max, bool answers, const uint8_t* data, size_t count,
                        SamApdu* apdu) {
  const ApduCheck check = CheckRange(count, 1, max);
  if (check != ApduCheck::kOk) return check;
  apdu->Start(ins, 0x00);
  apdu->AddData(data, count);
  if (answers) apdu->AddLe();
  return check;
}

}  // namespace

ApduCheck BuildVerifyMac(const uint8_t* data, size_t count, SamApdu* apdu) {
  return BuildWithData(kInsVerifyMac, kVerifyMacMax, false, data, count, apdu);
}

ApduCheck BuildGenerateMac(const uint8_t* data, size_t count, SamApdu* apdu) {
  return BuildWithData(kInsGenerateMac, kGenerateMacMax, true, data, count, apdu);
}

ApduCheck BuildEncipher(const uint8_t* data, size_t count, SamApdu* apdu) {
  return BuildWithData(kInsEncipher, kEncipherMax, true, data, count, apdu);
}

ApduCheck BuildDecipher(size_t plainLength, const uint8_t* cryptogram, size_t count,
                        SamApdu* apdu) {
  const ApduCheck check = CheckRange(count, kDecipherMin, kDecipherMax);
  if (check != ApduCheck::kOk) return check;
  if (plainLength > kDecipherPlainMax) return ApduCheck::kTooLong;
  apdu->Start(kInsDecipher, 0x00);
  // Lc counts the three length bytes too. The longest cryptogram, 238 bytes, gives Lc 241 and an
  // APDU of 4 + 1 + 241 + 1 = 247 bytes, exactly kSamApduMax, so with a higher kDecipherMax alone
  // Add would drop the end.
  apdu->Add(static_cast<uint8_t>(count + 3));
  // Low byte first: a plainLength of 230 goes out as E6 00 00.
  for (int shift = 0; shift < 24; shift += 8) apdu->Add(static_cast<uint8_t>(plainLength >> shift));
  apdu->Add(cryptogram, count);
  apdu->AddLe();
  return check;
}

ApduCheck CheckChangeCardKey(const uint8_t* request, size_t count) {
  // An empty request has no option byte, so this must come before request[0] is read.
  if (count < 1) return ApduCheck::kWrongLength;
  const bool diversified = (request[0] & kOptionDiversifyKeys) != 0;
  return count == 1 + kKeyReferences + (diversified ? kDiversificationBytes : 0)
             ? ApduCheck::kOk
             : ApduCheck::kWrongLength;
}

ApduCheck BuildChangeCardKey(const uint8_t* request, size_t count, SamApdu* apdu) {
  const ApduCheck check = CheckChangeCardKey(request, count);
  if (check != ApduCheck::kOk) return check;
  const bool diversified = (request[0] & kOptionDiversifyKeys) != 0;
  apdu->Start(kInsChangeCardKey, request[0]);
  // The tag is added here and is not part of the request, so Lc is 4, or 4 + 1 + 7 = 12.
  apdu->Add(static_cast<uint8_t>(kKeyReferences + (diversified ? 1 + kDiversificationBytes : 0)));
  apdu->Add(request + 1, kKeyReferences);
  if (diversified) {
    apdu->Add(kDiversificationTag);
    apdu->Add(request + 1 + kKeyReferences, kDiversificationBytes);
  }
  apdu->AddLe();
  return ApduCheck::kOk;
}

ApduCheck BuildAuthenticateCardFirst(const uint8_t* request, size_t count, SamApdu* apdu) {
  if (count < 1) return ApduCheck::kWrongLength;
  // Unlike in the key change, the tag is already among the request's bytes, which pass through
  // unchanged: 11 or 19 bytes with P1.
  const size_t data =
      (request[0] & kOptionDiversifyCard) != 0 ? kAuthenticateDiversifiedData : kAuthenticateData;
  if (count != 1 + data) return ApduCheck::kWrongLength;
  apdu->Start(kInsAuthenticateCard, request[0]);
  apdu->AddData(request + 1, data);
  apdu->AddLe();
  return ApduCheck::kOk;
}

void BuildAuthenticateCardSecond(const uint8_t cryptogram[8], SamApdu* apdu) {
  apdu->Start(kInsAuthenticateCard, 0x00);
  apdu->AddData(cryptogram, kCardCryptogram);
}

void BuildDumpSessionKey(SamApdu* apdu) {
  apdu->Start(kInsDumpSessionKey, 0x00);
  apdu->AddLe();
}

}  // namespace rdr
