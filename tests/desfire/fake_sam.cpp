/*
 * Plays the SAM side of the tests with real cryptography. CardAndSam routes what the fake reader
 * receives to a card or a SAM; OracleSam unwraps the T=1 block, answers the APDU inside and wraps
 * the result again. Card and host authentication each take two steps, told apart by the length
 * byte, and the first leaves keys and random numbers in members for the second. A confirmed card
 * authentication sets the session key that the MAC and cipher instructions then use, so it has to
 * come first unless a test sets that key itself.
 */
#include "fake_sam.h"

namespace rdr::test {

namespace {

const Bytes kOk = {0x90, 0x00};
const Bytes kMoreSteps = {0x90, 0xAF};
const Bytes kSecurityRefused = {0x69, 0x82};
const Bytes kIfsRequest = {0x00, 0xC1, 0x01, 0xFE, 0x3E};

// Cuts to what is there: an offset past the end gives nothing, and a count that is too large stops
// at the end.
Bytes Slice(const Bytes& bytes, size_t offset, size_t count) {
  if (offset > bytes.size()) return {};
  const size_t end = offset + count < bytes.size() ? offset + count : bytes.size();
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

Bytes Xor(const Bytes& a, const Bytes& b) {
  Bytes out(a);
  for (size_t i = 0; i < out.size() && i < b.size(); ++i) out[i] ^= b[i];
  return out;
}

// Lc and the data after it.
Bytes ApduData(const Bytes& apdu) {
  // With five bytes the fifth may be an expected length and not Lc; the slice is then empty either
  // way.
  return apdu.size() > 4 ? Slice(apdu, 5, apdu[4]) : Bytes{};
}

}  // namespace

SamCommand ParseSamCommand(const Bytes& data) {
  SamCommand command;
  if (data.size() < 4) return command;
  command.control = data[1];
  command.timeout = data[2];
  command.speed = data[3];
  command.bytes = Slice(data, 4, data.size() - 4);
  command.wellFormed = data[0] == command.bytes.size();
  return command;
}

Bytes T1Block(uint8_t pcb, const Bytes& inf) {
  Bytes block = Concat({{0x00, pcb, static_cast<uint8_t>(inf.size())}, inf});
  uint8_t lrc = 0;
  // The LRC is the XOR of the bytes before it, so XOR over the finished block is zero.
  // ParseT1Block tests exactly that.
  for (uint8_t byte : block) lrc ^= byte;
  block.push_back(lrc);
  return block;
}

Reply SamReply(const Bytes& inf) {
  return RawReply(T1Block(0x00, inf));
}

T1Frame ParseT1Block(const Bytes& block) {
  T1Frame frame;
  if (block.size() < 4) return frame;
  uint8_t lrc = 0;
  for (uint8_t byte : block) lrc ^= byte;
  frame.pcb = block[1];
  frame.inf = Slice(block, 3, block.size() - 4);
  frame.ok = block[0] == 0x00 && block[2] == block.size() - 4 && lrc == 0;
  return frame;
}

CardAndSam::CardAndSam(FakeReader& reader, FakeReader::Card card, Sam sam)
    : card(std::move(card)), sam(std::move(sam)) {
  FakeReader* fake = &reader;
  // The reader keeps this lambda, which holds a pointer to the object, so the object must stay
  // where it is for as long as the reader is used.
  reader.card = [this, fake](const Bytes& data) {
    if (fake->sent.back().command == "e") return this->sam(ParseSamCommand(data));
    return this->card(data);
  };
}

Bytes DiversifyKey(const Bytes& key, const Bytes& diversification) {
  const Cipher cipher(key);
  // 0x88 and 7 diversification bytes make one block. Xor keeps the length of its first argument,
  // here the 8-byte key half.
  const Bytes c1 = cipher.Encrypt(Xor(Slice(key, 0, 8), Concat({{0x88}, diversification})));
  const Bytes c2 = cipher.Encrypt(Xor(Slice(key, 8, 8), c1));
  return Concat({c1, c2});
}

Bytes CbcDecrypt(const Cipher& cipher, const Bytes& data) {
  Bytes out;
  Bytes chain(8, 0);
  for (size_t offset = 0; offset + 8 <= data.size(); offset += 8) {
    const Bytes block = Slice(data, offset, 8);
    const Bytes plain = Xor(cipher.Decrypt(block), chain);
    out.insert(out.end(), plain.begin(), plain.end());
    chain = block;
  }
  return out;
}

Bytes SessionKeyOf(const Bytes& rndA, const Bytes& rndB) {
  // With A = 01..08 and B = A1..A8 the key is 01020304 A1A2A3A4 05060708 A5A6A7A8.
  return Concat({Slice(rndA, 0, 4), Slice(rndB, 0, 4), Slice(rndA, 4, 4), Slice(rndB, 4, 4)});
}

Reply OracleSam::operator()(const SamCommand& command) {
  switch (command.control) {
    case 0x09:
    case 0x21:
      return RawReply(atr);
    case 0x02:
    case 0x22:
      return RawReply({0x00});
    default:
      break;
  }
  // A protocol selection starts with FF and is accepted by echoing it. It and the IFS request are
  // answered before the block parser, so neither shows up in pcbs or apdus.
  if (command.bytes.size() == 4 && command.bytes[0] == 0xFF) return RawReply(command.bytes);
  if (command.bytes == kIfsRequest) return RawReply({0x00, 0xE1, 0x01, 0xFE, 0x1E});
  const T1Frame frame = ParseT1Block(command.bytes);
  if (!frame.ok) return RawReply({});
  pcbs.push_back(frame.pcb);
  apdus.push_back(frame.inf);
  return SamReply(Answer(frame.inf));
}

Bytes OracleSam::Answer(const Bytes& apdu) {
  if (apdu.size() < 4) return {0x67, 0x00};
  const uint8_t ins = apdu[1];
  // Looked up before any computation, so a fixed answer also leaves the authentication state
  // unchanged.
  const auto fixed = fixedAnswers.find(ins);
  if (fixed != fixedAnswers.end()) return fixed->second;
  const Bytes data = ApduData(apdu);
  switch (ins) {
    case 0x0A:
      return AuthenticateCard(apdu);
    case 0xA4:
      return AuthenticateHost(apdu);
    case 0xD5:
      return Concat({sessionKey, kOk});
    case 0xC4:
      return Concat({changeKeyCryptogram, kOk});
    case 0x5C: {
      if (data.size() < 4) return kSecurityRefused;
      const Bytes plain = Slice(data, 0, data.size() - 4);
      return Session().Mac(plain) == Slice(data, data.size() - 4, 4) ? kOk : kSecurityRefused;
    }
    case 0x7C:
      return Concat({Session().Mac(data), kOk});
    case 0xED:
      return Concat({Session().SendMode(PadZero(Concat({data, CrcA(data)}))), kOk});
    case 0xDD: {
      // Three length bytes, low byte first, then the cryptogram. For 04 00 00 and one block, the
      // value is plain bytes 0 to 3, the CRC is 4 and 5, and the rest is ignored. Data shorter
      // than three bytes gives an empty plain text and is refused.
      const size_t length = data.size() >= 3 ? data[0] | (data[1] << 8) | (data[2] << 16) : 0;
      const Bytes plain = CbcDecrypt(Session(), Slice(data, 3, data.size() - 3));
      if (plain.size() < length + 2) return kSecurityRefused;
      const Bytes value = Slice(plain, 0, length);
      return CrcA(value) == Slice(plain, length, 2) ? Concat({value, kOk}) : kSecurityRefused;
    }
    default:
      return kOk;
  }
}

Bytes OracleSam::AuthenticateCard(const Bytes& apdu) {
  const Bytes data = ApduData(apdu);
  if (apdu[4] == 0x08) {
    if (data == Bytes(8, 0)) {
      abandoned = true;
      return {0x91, 0xCA};
    }
    const Cipher cipher(pendingKey_);
    // The card proves itself by returning the SAM's challenge rotated and enciphered; the session
    // key is set only after that matches.
    if (cipher.Decrypt(data) != RotateLeft(cardRndA)) return kSecurityRefused;
    sessionKey = SessionKeyOf(cardRndA, cardRndB_);
    // Decided from the card key, since the two halves of the session key differ even when those of
    // the card key are equal.
    singleDes = Slice(pendingKey_, 0, 8) == Slice(pendingKey_, 8, 8);
    return kOk;
  }
  const auto key = cardKeys.find(data.at(0));
  if (key == cardKeys.end()) return {0x6A, 0x88};
  pendingKey_ = key->second;
  if ((apdu[2] & 0x01) != 0) {
    // 2 + 8 bytes as in the undiversified case, then 0x88 and 7 bytes of diversification: 18.
    if (data.size() != 18 || data[10] != 0x88) return {0x67, 0x00};
    pendingKey_ = DiversifyKey(pendingKey_, Slice(data, 11, 7));
  }
  const Cipher cipher(pendingKey_);
  cardRndB_ = cipher.Decrypt(Slice(data, 2, 8));
  const Bytes t1 = cipher.Decrypt(cardRndA);
  // Decryption chained on t1, so a card that can only encrypt recovers both: E(t1) is the
  // challenge, and E(t2) ^ t1 is its own number rotated.
  const Bytes t2 = cipher.Decrypt(Xor(t1, RotateLeft(cardRndB_)));
  return Concat({t1, t2, kMoreSteps});
}

Bytes OracleSam::AuthenticateHost(const Bytes& apdu) {
  const Bytes data = ApduData(apdu);
  if (apdu[4] == 0x10) {
    const Cipher cipher(hostKeyInUse_);
    const Bytes c1 = Slice(data, 0, 8);
    const Bytes c2 = Slice(data, 8, 8);
    rndA = cipher.Decrypt(c1);
    // The host sends both numbers in CBC, so the second block needs the first cryptogram block
    // XORed out.
    if (Xor(cipher.Decrypt(c2), c1) != RotateLeft(hostRndB)) return kSecurityRefused;
    hostSessionKey = SessionKeyOf(rndA, hostRndB);
    return Concat({cipher.Encrypt(RotateLeft(rndA)), kOk});
  }
  const uint8_t mode = apdu[2];
  // Returns before hostKeyInUse_ is touched, so a pass-through request does not disturb a host
  // authentication under way.
  if ((mode & 0x04) != 0) return passThroughAnswer;
  hostKeyInUse_ = hostKey;
  if ((mode & 0x01) != 0) hostKeyInUse_ = DiversifyKey(hostKey, Slice(data, 3, 7));
  return Concat({Cipher(hostKeyInUse_).Encrypt(hostRndB), kMoreSteps});
}

}  // namespace rdr::test
