// Operations 48 to 64 that carry one SAM command each: the host's input goes into the APDU,
// and the SAM's INF (data and status word) comes back unchanged.
//
//   48  80 DC 00 00 02 data        56  80 5A 00 00 03 data        61  80 5C 00 00 Lc data
//   50  80 64 P1 00 00             57  80 D5 00 00 00             62  80 7C 00 00 Lc data 00
//   52  80 6C P1 00 00             58  80 71 00 00 08 data        63  80 DD 00 00 Lc L data 00
//   53  80 C4 P1 00 Lc refs ... 00 59  80 0A P1 00 Lc data 00     64  80 ED 00 00 Lc data 00
//   54  80 60 00 00 00             60  80 0A 00 00 08 data
#include "desfire/little_endian.h"
#include "desfire/sam/answer_check.h"
#include "desfire/sam/apdu.h"
#include "desfire/sam/sam_operations.h"

namespace rdr {

namespace {

// A command whose input is an optional P1 and a fixed number of data bytes.
struct FixedCommand {
  uint8_t op;
  uint8_t ins;
  bool p1FromInput;
  bool le;
  size_t dataBytes;
};

constexpr FixedCommand kFixedCommands[] = {
    {RDR_DF_SAM_DISABLE_CRYPTO, 0xDC, false, false, 2},
    {RDR_DF_SAM_GET_KEY_ENTRY, 0x64, true, true, 0},
    {RDR_DF_SAM_GET_KUC_ENTRY, 0x6C, true, true, 0},
    {RDR_DF_SAM_GET_VERSION, 0x60, false, true, 0},
    {RDR_DF_SAM_SELECT_APPLICATION, 0x5A, false, false, 3},
    {RDR_DF_SAM_DUMP_SESSION_KEY, kInsDumpSessionKey, false, true, 0},
    {RDR_DF_SAM_LOAD_INIT_VECTOR, 0x71, false, false, 8},
    {RDR_DF_SAM_AUTHENTICATE_PICC_SECOND, kInsAuthenticateCard, false, false, 8},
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
    case RDR_DF_SAM_CHANGE_KEY_PICC:
      return BuildChangeCardKey(input, count, apdu);
    case RDR_DF_SAM_AUTHENTICATE_PICC_FIRST:
      return BuildAuthenticateCardFirst(input, count, apdu);
    case RDR_DF_SAM_VERIFY_MAC:
      return BuildVerifyMac(input, count, apdu);
    case RDR_DF_SAM_GENERATE_MAC:
      return BuildGenerateMac(input, count, apdu);
    case RDR_DF_SAM_DECIPHER_DATA: {
      // Plaintext length (3 bytes, low first), then the cryptogram.
      if (count < 3) return ApduCheck::kWrongLength;
      return BuildDecipher(GetLe24(input), input + 3, count - 3, apdu);
    }
    case RDR_DF_SAM_ENCIPHER_DATA:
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
  if (!call.inputCount) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  SamApdu apdu;
  const ApduCheck check = BuildFromInput(op, call.input, *call.inputCount, &apdu);
  if (check != ApduCheck::kOk) {
    WriteLetter(call, ApduCheckLetter(check));
    return;
  }
  SamPassOn(call, apdu);
}

}  // namespace rdr
