/*
 * Plays the host's end of EV1 authentication and secure messaging, with CBC, CMAC and CRC32 built
 * here on OpenSSL's ECB mode. Authenticate leaves a cipher, a session key and a zero IV, on which
 * the messaging methods depend. Commands and answers advance that one IV in turn, so calls must
 * follow the order in which the card sees the commands. Collect joins the frames of an answer, and
 * the outcome of the check is left in macOk for the caller to test.
 */
#include "ev1_host.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace simtest {

namespace {

const EVP_CIPHER* EcbOf(Cipher cipher) {
  switch (cipher) {
    case Cipher::kAes:
      return EVP_aes_128_ecb();
    case Cipher::kTripleDes3:
      return EVP_des_ede3_ecb();
    case Cipher::kTripleDes2:
      break;
  }
  // Two-key triple DES; with equal key halves it is single DES, so that needs no case of its own.
  return EVP_des_ede_ecb();
}

size_t BlockOf(Cipher cipher) {
  return cipher == Cipher::kAes ? 16 : 8;
}

Bytes Ecb(Cipher cipher, const Bytes& key, const Bytes& block, bool encipher) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  Bytes out(block.size() + 32);
  int n = 0;
  EVP_CipherInit_ex(ctx.get(), EcbOf(cipher), nullptr, key.data(), nullptr, encipher ? 1 : 0);
  // Without this, deciphering would hold back the last block until a final call, which is not made
  // here. The input must therefore be whole blocks.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  EVP_CipherUpdate(ctx.get(), out.data(), &n, block.data(), static_cast<int>(block.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Bytes XorOf(Bytes a, const Bytes& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] ^= b[i];
  return a;
}

// The range must lie inside b: at + n may not exceed its size.
Bytes Slice(const Bytes& b, size_t at, size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

Bytes Doubled(const Bytes& in) {
  Bytes out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    out[i] = static_cast<uint8_t>(in[i] << 1 | (i + 1 < in.size() ? in[i + 1] >> 7 : 0));
  }
  // The bit shifted out on the left is folded back into the last byte, so the test reads the input
  // and not the result. For 8 bytes, 80 followed by zeros becomes zeros ending in 1B.
  if (in[0] & 0x80) out.back() ^= in.size() == 16 ? 0x87 : 0x1B;
  return out;
}

}  // namespace

Bytes Hex(const std::string& digits) {
  Bytes out;
  // Takes digits in pairs; a single digit left at the end is ignored.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Rotated(Bytes bytes) {
  std::rotate(bytes.begin(), bytes.begin() + 1, bytes.end());
  return bytes;
}

// iv is left at the last cipher block, so a following call continues the chain. A tail shorter
// than a block is dropped; callers pad first.
Bytes CbcEncipher(Cipher cipher, const Bytes& key, Bytes& iv, const Bytes& data) {
  const size_t b = BlockOf(cipher);
  Bytes out;
  for (size_t o = 0; o + b <= data.size(); o += b) {
    iv = Ecb(cipher, key, XorOf(Slice(data, o, b), iv), true);
    out = Cat(out, iv);
  }
  return out;
}

Bytes CbcDecipher(Cipher cipher, const Bytes& key, Bytes& iv, const Bytes& data) {
  const size_t b = BlockOf(cipher);
  Bytes out;
  for (size_t o = 0; o + b <= data.size(); o += b) {
    const Bytes y = Slice(data, o, b);
    out = Cat(out, XorOf(Ecb(cipher, key, y, false), iv));
    iv = y;
  }
  return out;
}

// Starts from the running IV and returns the whole last block, since that is the next IV; callers
// cut it to 8 bytes for sending or comparing. The message 64 00 under AES is padded with 80 and 13
// zeros and takes k2; a message of whole blocks takes k1.
Bytes CmacOf(Cipher cipher, const Bytes& key, const Bytes& iv, const Bytes& message) {
  const size_t b = BlockOf(cipher);
  const Bytes k1 = Doubled(Ecb(cipher, key, Bytes(b, 0), true));
  const Bytes k2 = Doubled(k1);
  Bytes padded = message;
  const bool complete = !message.empty() && message.size() % b == 0;
  if (!complete) {
    padded.push_back(0x80);
    while (padded.size() % b != 0) padded.push_back(0);
  }
  const size_t last = padded.size() - b;
  for (size_t i = 0; i < b; ++i) padded[last + i] ^= (complete ? k1 : k2)[i];
  Bytes chain = iv;
  CbcEncipher(cipher, key, chain, padded);
  return chain;
}

// Leaves out the final inversion of the common CRC32, and gives the low byte first.
Bytes Crc32(const Bytes& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (const uint8_t byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
          static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
}

uint8_t Ev1Host::Authenticate(uint8_t command, uint8_t keyNo, Cipher keyCipher, const Bytes& key,
                              const Bytes& rndA) {
  cipher = keyCipher;
  // One chain runs through all three cryptograms: the challenge, the proof and the card's answer.
  // Starting it afresh for one of them would garble its first block.
  Bytes chain(Block(), 0);
  const Bytes first = Raw({command, keyNo});
  if (first[0] != 0xAF) return first[0];
  const Bytes rndB = CbcDecipher(cipher, key, chain, Slice(first, 1, first.size() - 1));
  const Bytes proof = CbcEncipher(cipher, key, chain, Cat(rndA, Rotated(rndB)));
  const Bytes last = Raw(Cat({0xAF}, proof));
  if (last[0] != 0x00) return last[0];
  macOk = CbcDecipher(cipher, key, chain, Slice(last, 1, last.size() - 1)) == Rotated(rndA);
  // Four bytes of RndA and the same four of RndB; AES joins the pieces at 0 and 12. Single DES
  // repeats the piece at 0, as its RndA and RndB count for one 8-byte key.
  const auto piece = [&](size_t o) { return Cat(Slice(rndA, o, 4), Slice(rndB, o, 4)); };
  const bool single =
      cipher == Cipher::kTripleDes2 && std::equal(key.begin(), key.begin() + 8, key.begin() + 8);
  sessionKey = cipher == Cipher::kAes          ? Cat(piece(0), piece(12))
               : cipher == Cipher::kTripleDes3 ? Cat(Cat(piece(0), piece(6)), piece(12))
               : single                        ? Cat(piece(0), piece(0))
                                               : Cat(piece(0), piece(4));
  iv.assign(Block(), 0);
  return last[0];
}

Bytes Ev1Host::Collect(Bytes answer) {
  largestFrame = std::max(largestFrame, answer.size());
  Bytes all = answer;
  while (answer[0] == 0xAF) {
    answer = Raw({0xAF});
    largestFrame = std::max(largestFrame, answer.size());
    all = Cat(all, Slice(answer, 1, answer.size() - 1));
  }
  // Frames AF x, AF y, 00 z come out as 00 x y z: the last status replaces the first, and those
  // between are cut off.
  all[0] = answer[0];
  return all;
}

Bytes Ev1Host::Checked(const Bytes& first) {
  const Bytes answer = Collect(first);
  // A checked success needs at least 9 bytes, status and CMAC. On other answers the IV stays as it
  // was.
  if (answer[0] != 0x00 || answer.size() < 9) {
    macOk = answer.size() == 1;  // an error carries no CMAC; success always does
    return answer;
  }
  const Bytes data = Slice(answer, 1, answer.size() - 9);
  iv = CmacOf(cipher, sessionKey, iv, Cat(data, {0x00}));
  macOk = Slice(iv, 0, 8) == Slice(answer, answer.size() - 8, 8);
  return Cat({0x00}, data);
}

Bytes Ev1Host::Plain(const Bytes& command, bool maced, size_t frame) {
  // The CMAC is computed even when it is not sent, because the card advances its IV over the
  // command too.
  iv = CmacOf(cipher, sessionKey, iv, command);
  const Bytes sent = maced ? Cat(command, Slice(iv, 0, 8)) : command;
  return Checked(frame > 0 ? SendFrames(sent, frame, frame) : Raw(sent));
}

Bytes Ev1Host::Seal(const Bytes& header, const Bytes& data, const Bytes& extra) {
  // The CRC32 covers the clear header as well, which ties the cryptogram to its command. Sealing
  // moves the IV on, so the result has to be sent next.
  Bytes plain = Cat(Cat(data, Crc32(Cat(header, data))), extra);
  while (plain.size() % Block() != 0) plain.push_back(0);
  return Cat(header, CbcEncipher(cipher, sessionKey, iv, plain));
}

Bytes Ev1Host::Enciphered(const Bytes& header, const Bytes& data, const Bytes& extra) {
  return Checked(Raw(Seal(header, data, extra)));
}

Bytes Ev1Host::ReadEnciphered(const Bytes& command, size_t length) {
  iv = CmacOf(cipher, sessionKey, iv, command);
  const Bytes answer = Collect(Raw(command));
  if (answer[0] != 0x00) return answer;
  const Bytes plain = CbcDecipher(cipher, sessionKey, iv, Slice(answer, 1, answer.size() - 1));
  const Bytes data = Slice(plain, 0, std::min(length, plain.size()));
  // For 7 bytes in a 16-byte block, the CRC32 sits at 7 to 10 and five zeros follow. It covers the
  // data and the status 00. The size test comes first because the slices rely on it.
  macOk = plain.size() >= length + 4 && Slice(plain, length, 4) == Crc32(Cat(data, {0x00})) &&
          std::all_of(plain.begin() + static_cast<std::ptrdiff_t>(length + 4), plain.end(),
                      [](uint8_t b) { return b == 0; }) &&
          plain.size() - (length + 4) < Block();
  return Cat({0x00}, data);
}

Bytes Ev1Host::SendFrames(const Bytes& command, size_t first, size_t more) {
  size_t sent = std::min(command.size(), first);
  Bytes answer = Raw(Slice(command, 0, sent));
  // Stops at the first answer other than a bare AF, so an early error is returned at once. 72
  // bytes with a limit of 59 go as 59, then AF and 13.
  while (answer.size() == 1 && answer[0] == 0xAF && sent < command.size()) {
    const size_t n = std::min(command.size() - sent, more);
    answer = Raw(Cat({0xAF}, Slice(command, sent, n)));
    sent += n;
  }
  return answer;
}

}  // namespace simtest
