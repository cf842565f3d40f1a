// Command APDUs as the SAM receives them and the answers it builds:
//
//   CLA INS P1 P2                    no data, no Le
//   CLA INS P1 P2 Le                 no data
//   CLA INS P1 P2 Lc data            Lc bytes of data
//   CLA INS P1 P2 Lc data Le
//
// answer: response data, SW1, SW2.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sam_cipher.h"

namespace rdrsim::sam {

enum Sw : uint16_t {
  kSwOk = 0x9000,
  kSwMore = 0x90AF,
  kSwAuthFailed = 0x6300,
  kSwLength = 0x6700,
  kSwNoSession = 0x6982,
  kSwNoFirstStep = 0x6985,
  kSwIntegrity = 0x6988,
  kSwWrongP1 = 0x6A86,
  kSwNoKey = 0x6A88,
  kSwIns = 0x6D00,
  kSwClass = 0x6E00,
};

// Instruction bytes of the SAM's command set.
enum Ins : uint8_t {
  kInsGetVersion = 0x60,
  kInsGetKeyEntry = 0x64,
  kInsGetKucEntry = 0x6C,
  kInsSelectApplication = 0x5A,
  kInsDisableCrypto = 0xDC,
  kInsLoadInitVector = 0x71,
  kInsAuthenticateHost = 0xA4,
  kInsAuthenticateCard = 0x0A,
  kInsDumpSessionKey = 0xD5,
  kInsGenerateMac = 0x7C,
  kInsVerifyMac = 0x5C,
  kInsEncipherData = 0xED,
  kInsDecipherData = 0xDD,
  kInsChangeKeyPicc = 0xC4,
  kInsChangeKeyEntry = 0xC1,
  kInsChangeKucEntry = 0xCC,
};

struct Apdu {
  uint8_t cla = 0;
  uint8_t ins = 0;
  uint8_t p1 = 0;
  uint8_t p2 = 0;
  std::span<const uint8_t> data;  // into the bytes given to ParseApdu
};

// Nothing when fewer than 4 bytes, or Lc and the length disagree.
std::optional<Apdu> ParseApdu(std::span<const uint8_t> bytes);
Bytes Reply(uint16_t sw);
Bytes Reply(std::span<const uint8_t> data, uint16_t sw);

}  // namespace rdrsim::sam
