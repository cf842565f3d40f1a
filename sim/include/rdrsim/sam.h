// A simulated SAM (secure access module) for the reader's contact slot: answer to reset, PPS,
// the T=1 block protocol and the SAM's command set for DESFire work. It is the other side of the
// wire, written independently of the library; its cipher is OpenSSL's.
//
// Routing the reader's SAM slot command "e" (data: n, control, time-out, speed, then n bytes):
//
//   control        form                         the reader calls        and answers
//   0x09, 0x21     activate (cold reset)        PowerOn()               the ATR
//   0x02, 0x22     deactivate                   PowerOff()              its OK (ascii "OK",
//                                                                       binary the byte 0x00)
//   0x08           PPS request or T=1 block     Transmit(the n bytes)   what Transmit returns
//
// Time-out and speed bytes are the reader's; the SAM does not look at them. The answer goes back
// as the reader sends data: ascii upper-case hex digits, binary the bytes. The reader answers one
// of its failure letters instead:
//   "N"  no SAM in the slot (every form except the deactivation), or the SAM is not powered;
//   "F"  the SAM stays silent (Transmit returns nothing);
//   "C"  the "e" data cannot be used (n does not match the bytes that follow, unknown control).
// SamSlotCommand below does exactly this; the reader only formats its result.
//
// T=1 as the SAM plays it (NAD PCB LEN INF LRC, LRC the XOR of the bytes before it):
//   - I-blocks carry one APDU; the SAM answers an I-block with the response data and status word.
//     It expects the send-sequence bit (PCB 0x40) to start at 0 after every activation and to
//     switch with every I-block; its own I-blocks do the same.
//   - A block with a wrong length or LRC gets R(N(R), EDC error) (PCB 0x81 or 0x91); a wrong
//     send-sequence bit, a NAD other than 0, host chaining or an unknown S-block get R(other
//     error) (PCB 0x82 or 0x92). N(R) is the sequence bit the SAM expects next.
//   - An R-block makes the SAM send its last block again.
//   - S(IFS request) C1 is answered with S(IFS response) E1 and the same IFSD; S(RESYNCH) C0 with
//     E0, after which both sequence bits start at 0 again.
//   - Answers are not chained: each goes whole, whatever IFSD the host announced (the library
//     announces 254, room for every answer of this command set).
//
// PPS is taken only as the first exchange after the ATR and only when its first byte is 0xFF:
// a request FF 11 PPS1 PCK (PCK the XOR check) is echoed, or, with refusePps, answered FF 01 FE
// (default parameters kept). A malformed PPS request is not answered.
//
// Commands (class 0x80 ORed with a logical channel 0 to 3: the library's slot). Each logical
// channel keeps its own host session, card session and chaining value; key entries are shared.
// Data layouts, in the order the bytes travel:
//
//   INS  P1        data                                        answer
//   60   -         -                                           version (7 hw, 7 sw, 7 serial,
//                                                              and 0xA1) 9000
//   64   entry     -                                           VerA VerB VerC, DF AID (3),
//                                                              DF key no, CEK no, CEK version,
//                                                              KUC ref, SET (2, low first) 9000
//   6C   kuc       -                                           limit (4, low first), key no,
//                                                              key version, value (4) 9000
//   5A   -         AID (3)                                     9000
//   DC   -         2 bytes (ProMas)                            9000
//   71   -         chaining value (8)                          9000
//   A4   mode      step 1: key no, key version, [88 div (7)]   mode bit 2: 9000; else E(RndB)
//                                                              90AF
//        00        step 2: E(RndA) E(RndB' ^ E(RndA)) (16)     E(RndA') 9000
//   0A   option    step 1: key no, key version, card's         D(RndA) D(D(RndA) ^ RndB') 90AF
//                  E(RndB) (8), [88 div (7)]
//        00        step 2: card's E(RndA') (8)                 9000
//   D5   -         -                                           card session key (16) 9000
//   7C   -         data                                        MAC (4) 9000
//   5C   -         data, MAC (4)                               9000
//   ED   -         data                                        cryptogram for the card 9000
//   DD   -         length (3, low first), cryptogram           the length's plaintext 9000
//   C4   method    current entry, version, new entry,          cryptogram (24) 9000
//                  version, [88 div (7)]
//   C1   entry     key entry (60, or 67/68), CRC, zeros        9000
//   CC   kuc       KUC entry (6, or 13), CRC, zeros            9000
//
//   - Host authentication (A4): K is the entry's key of that version; with mode bit 0 it is
//     diversified first: C1 = E(K0-7 ^ D), C2 = E(K8-15 ^ C1), K = C1 C2, D = 88 and the seven
//     bytes. Cipher: two-key Triple DES, ordinary CBC from zeros. The host session key is RndA 0-3,
//     RndB 0-3, RndA 4-7, RndB 4-7, used as single DES on its first half when the halves of the
//     stored key are equal. Mode bit 2 (pass-through) opens a session without a key.
//   - Card authentication (0A) speaks DESFire native: the SAM deciphers what it sends. Option
//     bit 0 diversifies the key as above. The card session key is RndA 0-3, RndB 0-3, RndA 4-7,
//     RndB 4-7, or for a single-DES key (equal halves) RndA 0-3, RndB 0-3 twice.
//   - 7C, 5C, ED, DD need a card session and use it the way a native DESFire host does: MAC and
//     card-sent data in CBC encipher direction, data for the card in the send mode
//     Y1 = D(X1), Yi = D(Xi ^ Yi-1); ED appends the CRC_A, DD checks it; both pad with zeros.
//     The chaining starts from the value of 71, eight zeros until one is loaded (an
//     authentication sets it back to zeros).
//   - C4 method: bit 0 set, the key to change is the one of the card session (P = new key, CRC,
//     zeros); clear, another key (P = new ^ current, CRC of that, CRC of the new key, zeros). Bit
//     1 diversifies the new key, bit 2 the current one. The cryptogram is P in the send mode under
//     the card session. Keys go out as stored (their version lives in the key bytes).
//   - C1 and CC: under a keyed host session the data must arrive enciphered with its session key
//     (CBC encipher direction from zeros); without one, or in pass-through, it arrives plain. The
//     CRC_A (low first) after the entry must match. Bytes beyond the 60 or 6 the SAM uses are
//     accepted and ignored; P2 is not examined.
//
// Status words: 9000 done, 90AF second step expected, 6300 a cryptogram does not prove the key,
// 6700 wrong length, 6982 no card session, 6985 no first step pending, 6988 MAC or CRC wrong,
// 6A86 wrong P1, 6A88 no such key entry or version, 6D00 unknown instruction, 6E00 wrong class.
// A failed second step ends the pending authentication; a new first step ends the session.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace rdrsim {

// The host's key to the SAM that rdr-sim --sam, the tests and the fuzz seeds load into entry 5:
// a development key of the simulator.
inline constexpr std::array<uint8_t, 16> kDemoHostKey = {
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F};

using Bytes = std::vector<uint8_t>;  // the same alias as in sim.h

struct SamSettings {
  // What the ATR announces at TA1 (the speed byte), and whether TA2 fixes the specific mode.
  //   kSpecific84  3B 96 84 91 81 31 FE 45 "RDRSAM" TCK   specific mode at 0x84
  //   kSpecific86  3B 96 86 91 81 31 FE 45 "RDRSAM" TCK   specific mode at 0x86
  //   kNone96      3B 96 96 81 31 FE 45 "RDRSAM" TCK      negotiable, no specific mode
  enum class AtrKind { kSpecific84, kSpecific86, kNone96 };
  AtrKind atr = AtrKind::kNone96;
  bool refusePps = false;  // answer PPS requests FF 01 FE instead of echoing them
};

class SimulatedSam {
 public:
  // Key entries 0 to 127, each three keys (positions A, B, C) with versions, all zero at first.
  static constexpr size_t kKeyEntries = 128;
  static constexpr size_t kKeyPositions = 3;

  explicit SimulatedSam(SamSettings settings = {});
  ~SimulatedSam();
  SimulatedSam(SimulatedSam&&) noexcept;
  SimulatedSam& operator=(SimulatedSam&&) noexcept;

  // Cold reset: every session and the T=1 state end; the ATR of the settings.
  Bytes PowerOn();
  void PowerOff();
  bool Powered() const;

  // The bytes of an "e" with control 0x08: the PPS request right after the ATR, else a T=1 block.
  // Nothing while unpowered or when the SAM does not answer.
  Bytes Transmit(const Bytes& bytes);
  Bytes OnPps(const Bytes& request);
  Bytes OnBlock(const Bytes& t1Block);

  // Key entries keep their contents across power cycles. A position or entry out of range is
  // ignored. The same 16 bytes given to a DesfireCard key make the two share that key.
  void SetKey(uint8_t entry, const uint8_t key[16], uint8_t version);  // position A
  void SetKey(uint8_t entry, size_t position, const uint8_t key[16], uint8_t version);

  SamSettings Settings() const;
  // The ATR kind takes effect at the next PowerOn, refusePps at once.
  void Update(const SamSettings& settings);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The reader's SAM slot command "e" on its decoded data bytes (n, control, time-out, speed, then
// the n bytes), for a slot holding `sam` or, with null, none.
struct SlotAnswer {
  enum class Kind { kSamBytes, kOk, kFailure };
  Kind kind = Kind::kFailure;
  Bytes bytes;      // kSamBytes: what the SAM returned (never empty)
  char letter = 0;  // kFailure: 'C', 'F' or 'N'
};
SlotAnswer SamSlotCommand(SimulatedSam* sam, const Bytes& data);

}  // namespace rdrsim
