// The other side of the reader's SAM command "e" for the tests: its frames taken apart, T=1
// blocks built and checked by the tests' own code, and a SAM that does its cryptography with
// OpenSSL (des_oracle.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "des_oracle.h"
#include "fake_reader.h"

namespace rdr::test {

// One "e" command: n, control, time-out, speed, n bytes for the SAM.
struct SamCommand {
  uint8_t control = 0;
  uint8_t timeout = 0;
  uint8_t speed = 0;
  Bytes bytes;
  bool wellFormed = false;  // n matched the bytes that came
};
SamCommand ParseSamCommand(const Bytes& data);

// NAD 00, PCB, LEN, INF, LRC.
Bytes T1Block(uint8_t pcb, const Bytes& inf);
// The SAM's answer block around `inf`, as the reader passes it on.
Reply SamReply(const Bytes& inf);

// A T=1 I-block taken apart; ok only when NAD is 0, LEN matches and the LRC is right.
struct T1Frame {
  bool ok = false;
  uint8_t pcb = 0;
  Bytes inf;
};
T1Frame ParseT1Block(const Bytes& block);

// Sends "t" frames to a card and "e" commands to a SAM, whichever the library uses.
class CardAndSam {
 public:
  using Sam = std::function<Reply(const SamCommand&)>;
  CardAndSam(FakeReader& reader, FakeReader::Card card, Sam sam);

  FakeReader::Card card;
  Sam sam;
};

// A SAM that keeps card keys by key number and plays the card authentication, the session
// cryptography of a native DESFire session and the host authentication, all with OpenSSL.
// Every APDU it receives is kept with its class byte as sent.
class OracleSam {
 public:
  Reply operator()(const SamCommand& command);
  Bytes Answer(const Bytes& apdu);

  std::map<uint8_t, Bytes> cardKeys;              // by SAM key number
  Bytes hostKey;                                  // of host authentication (operation 55)
  Bytes cardRndA = HexBytes("0102030405060708");  // the SAM's challenge to the card
  Bytes hostRndB = HexBytes("A1A2A3A4A5A6A7A8");  // and to the host
  // The INF to give for an instruction in place of the computed one.
  std::map<uint8_t, Bytes> fixedAnswers;
  Bytes passThroughAnswer = HexBytes("9000");
  Bytes atr = HexBytes("3B 95 96 81 B1 FE 55 1F C7");  // specific mode: TA1 0x96
  Bytes changeKeyCryptogram = HexBytes("C0C1C2C3C4C5C6C7 C8C9CACBCCCDCECF D0D1D2D3D4D5D6D7");

  std::vector<Bytes> apdus;
  std::vector<uint8_t> pcbs;  // of every block the SAM received
  Bytes sessionKey;           // after a card authentication it confirmed
  bool singleDes = false;
  Bytes hostSessionKey;    // after a host authentication it confirmed
  Bytes rndA;              // of the host, as the SAM recovered it
  bool abandoned = false;  // got the zero block in place of the card's answer

 private:
  Bytes AuthenticateCard(const Bytes& apdu);
  Bytes AuthenticateHost(const Bytes& apdu);
  Cipher Session() const { return Cipher::ForSession(sessionKey, singleDes); }

  Bytes pendingKey_;  // of the card authentication under way
  Bytes cardRndB_;
  Bytes hostKeyInUse_;
};

// The diversified host key: C1 = E(K1 ^ (88 div)), C2 = E(K2 ^ C1) under K. The fake SAM
// diversifies card keys the same way.
Bytes DiversifyKey(const Bytes& key, const Bytes& diversification);
// CBC decryption from zero: how the SAM reads what the card enciphered.
Bytes CbcDecrypt(const Cipher& cipher, const Bytes& data);
Bytes SessionKeyOf(const Bytes& rndA, const Bytes& rndB);

}  // namespace rdr::test
