// Operations 48 to 64 that carry one SAM command each: the host's input goes into the APDU,
// and the SAM's INF (data and status word) comes back unchanged.
//
//   48  80 DC 00 00 02 data        56  80 5A 00 00 03 data        61  80 5C 00 00 Lc data
//   50  80 64 P1 00 00             57  80 D5 00 00 00             62  80 7C 00 00 Lc data 00
//   52  80 6C P1 00 00             58  80 71 00 00 08 data        63  80 DD 00 00 Lc L data 00
//   53  80 C4 P1 00 Lc refs ... 00 59  80 0A P1 00 Lc data 00     64  80 ED 00 00 Lc data 00
//   54  80 60 00 00 00             60  80 0A 00 00 08 data
#include "desfire/sam_apdu.h"
#include "desfire/sam_link.h"
#include "desfire/sam_step.h"

namespace rdr {

namespace {

// A command whose input is an optional P1 and a fixed number of data bytes.
struct FixedCommand {
  uint8_t op;
  uint8_t ins;
  bool p1FromInput;
  uint8_t dataBytes;
  bool le;
};

constexpr FixedCommand kFixedCommands[] = {
    {48, 0xDC, false, 2, false}, {50, 0x64, true, 0, true},
    {52, 0x6C, true, 0, true},   {54, 0x60, false, 0, true},
    {56, 0x5A, false, 3, false}, {57, kInsDumpSessionKey, false, 0, true},
    {58, 0x71, false, 8, false}, {60, kInsAuthenticateCard, false, 8, false},
};

ApduCheck BuildFixed(const FixedCommand& command, const uint8_t* input, size_t count,
                     SamApdu* apdu) {
  const size_t p1Bytes = command.p1FromInput ? 1 : 0;
  if (count != p1Bytes + command.dataBytes) return ApduCheck::kWrongLength;
  apdu->Start(command.ins, command.p1FromInput ? input[0] : 0x00);
  if (command.dataBytes > 0) apdu->AddData(input + p1Bytes, command.dataBytes);
  if (command.le) apdu->AddLe();
  return ApduCheck::kOk;
}

ApduCheck BuildFromInput(uint8_t op, const uint8_t* input, size_t count, SamApdu* apdu) {
  switch (op) {
    case 53:
      return BuildChangeCardKey(input, count, apdu);
    case 59:
      return BuildAuthenticateCardFirst(input, count, apdu);
    case 61:
      return BuildVerifyMac(input, count, apdu);
    case 62:
      return BuildGenerateMac(input, count, apdu);
    case 63: {
      // Plaintext length (3 bytes, low first), then the cryptogram.
      if (count < 3) return ApduCheck::kWrongLength;
      const uint32_t length = static_cast<uint32_t>(input[0]) |
                              (static_cast<uint32_t>(input[1]) << 8) |
                              (static_cast<uint32_t>(input[2]) << 16);
      return BuildDecipher(length, input + 3, count - 3, apdu);
    }
    case 64:
      return BuildEncipher(input, count, apdu);
    default:
      for (const FixedCommand& command : kFixedCommands) {
        if (command.op == op) return BuildFixed(command, input, count, apdu);
      }
      return ApduCheck::kWrongLength;
  }
}

}  // namespace

void RunSamCommand(DesfireCall& call, uint8_t op) {
  if (call.inputCount < 0) {
    WriteLetter(call, '?');
    return;
  }
  SamApdu apdu;
  const ApduCheck check =
      BuildFromInput(op, call.input, static_cast<size_t>(call.inputCount), &apdu);
  if (check != ApduCheck::kOk) {
    WriteLetter(call, ApduCheckLetter(check));
    return;
  }
  SamPassOn(call, apdu);
}

}  // namespace rdr
