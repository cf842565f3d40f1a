// The simulated DESFire card driven command by command, with a host side written here from
// OpenSSL: the host deciphers what it sends and the card's answers, as a native DESFire host.
#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <algorithm>
#include <optional>
#include <random>

#include "rdrsim/desfire_card.h"

namespace simtest {
namespace {

using rdrsim::Bytes;
using rdrsim::DesfireCard;
using rdrsim::DesfireKey;
using rdrsim::DesfireStatus;

using Block = std::array<uint8_t, 8>;

// A refusal is the status byte alone, so tests can compare the whole answer with this and would
// notice data sent along with an error.
Bytes St(DesfireStatus status) {
  return {static_cast<uint8_t>(status)};
}
const Bytes kOk = St(DesfireStatus::kOk);

// Commands are put together from parts with this; the left operand is taken by value, so neither
// argument changes.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Numbers travel with the low byte first: Le(300, 3) is 2C 01 00. Signed values are cast by the
// caller, so -50 in four bytes becomes CE FF FF FF. More than four bytes would shift a 32-bit
// value too far.
Bytes Le(uint32_t value, size_t bytes) {
  Bytes out;
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

// Pattern(4, 1) is 1, 8, 15, 22, wrapping at 256. Two different seeds give rows that differ at
// every position, so a read from the wrong record or offset shows up.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

// ---- The host's cryptography ------------------------------------------------------------

uint16_t Crc(const Bytes& data) {
  // CRC_A of ISO 14443-3, a byte at a time from the start value 0x6363. For 00 00 the first byte
  // gives x = 0x63, folded to 0x53, and a CRC of 0x51FE; the second gives x = 0xFE, folded to
  // 0x1E, and 0x1EA0, the value that CrcKnownAnswers expects.
  uint32_t crc = 0x6363;
  for (const uint8_t b : data) {
    uint8_t x = static_cast<uint8_t>(b ^ (crc & 0xFF));
    x = static_cast<uint8_t>(x ^ (x << 4));
    crc = (crc >> 8) ^ (uint32_t{x} << 8) ^ (uint32_t{x} << 3) ^ (uint32_t{x} >> 4);
  }
  return static_cast<uint16_t>(crc);
}

Bytes WithCrc(const Bytes& data) {
  return data + Le(Crc(data), 2);
}

// Data that already fills whole blocks gets no extra block, and empty data stays empty. Eight
// bytes with their CRC are 10 and grow to 16.
Bytes Padded(Bytes data) {
  while (data.size() % 8 != 0) data.push_back(0);
  return data;
}

// Two-key triple DES on one block: the first half of the key is used for the outer steps, the
// second for the middle one. When both halves are equal, two of the three steps cancel out and
// plain DES remains, so one function serves both kinds of key.
Block Cipher(const DesfireKey& key, Block in, int direction) {
  DES_cblock k1;
  DES_cblock k2;
  std::copy_n(key.begin(), 8, k1);
  std::copy_n(key.begin() + 8, 8, k2);
  DES_key_schedule s1;
  DES_key_schedule s2;
  // The unchecked call matters because the lowest bit of each key byte carries the key version
  // here, not parity; the checking variant would reject such keys.
  DES_set_key_unchecked(&k1, &s1);
  DES_set_key_unchecked(&k2, &s2);
  DES_cblock input;
  DES_cblock output;
  std::copy(in.begin(), in.end(), input);
  DES_ecb2_encrypt(&input, &output, &s1, &s2, direction);
  std::copy_n(output, 8, in.begin());
  return in;
}

// The caller must make sure that eight bytes are left from this offset; nothing here checks it.
Block At(const Bytes& data, size_t o) {
  Block b;
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(o), 8, b.begin());
  return b;
}

Block Xor(Block a, const Block& b) {
  for (size_t i = 0; i < 8; ++i) a[i] ^= b[i];
  return a;
}

// Send mode: Yi = D(Xi ^ Yi-1).
Bytes SendMode(const DesfireKey& key, const Bytes& plain) {
  Bytes out;
  Block y{};
  for (size_t o = 0; o < plain.size(); o += 8) {
    // The host deciphers even when it sends, so the card gets the text back by enciphering: Xi =
    // E(Yi) ^ Yi-1. The plain text must be a whole number of blocks, or At would read past its
    // end; callers pad first. The chain starts from zeros in each call.
    y = Cipher(key, Xor(At(plain, o), y), DES_DECRYPT);
    out.insert(out.end(), y.begin(), y.end());
  }
  return out;
}

// What the card enciphered: Xi = D(Yi) ^ Yi-1.
Bytes ReceiveMode(const DesfireKey& key, const Bytes& cryptogram) {
  Bytes out;
  Block previous{};
  // An incomplete block at the end is dropped, so callers must check the length of what comes out.
  for (size_t o = 0; o + 8 <= cryptogram.size(); o += 8) {
    const Block x = Xor(Cipher(key, At(cryptogram, o), DES_DECRYPT), previous);
    out.insert(out.end(), x.begin(), x.end());
    // The chain goes on with the received block, not with the deciphered one.
    previous = At(cryptogram, o);
  }
  return out;
}

// A CBC chain in the enciphering direction over the zero-padded data, of which the first four
// bytes of the last block are kept. The padding only feeds the chain and is not sent: 8 bytes of
// data travel as 12.
Bytes Mac(const DesfireKey& key, const Bytes& data) {
  const Bytes padded = Padded(data);
  Block chain{};
  for (size_t o = 0; o < padded.size(); o += 8) {
    chain = Cipher(key, Xor(At(padded, o), chain), DES_ENCRYPT);
  }
  return Bytes(chain.begin(), chain.begin() + 4);
}

// Spreads the version over the lowest bits of the key bytes, highest bit first: 0x5A sets them to
// 0, 1, 0, 1, 1, 0, 1, 0. DES ignores these bits, so the key enciphers as before. Both halves get
// the same bits, which keeps a single DES key recognisable by its equal halves.
DesfireKey WithVersion(DesfireKey key, uint8_t version) {
  for (size_t i = 0; i < 8; ++i) {
    key[i] = static_cast<uint8_t>((key[i] & 0xFE) | (version >> (7 - i) & 1));
    key[i + 8] = static_cast<uint8_t>((key[i + 8] & 0xFE) | (version >> (7 - i) & 1));
  }
  return key;
}

constexpr DesfireKey kZeroKey{};
// The halves differ, so this key calls for real triple DES and for the longer form of the session
// key.
constexpr DesfireKey kTripleKey = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                   0x02, 0x13, 0x24, 0x35, 0x46, 0x57, 0x68, 0x79};
// The halves are the same, which makes this a single DES key both in Cipher and in the choice of
// the session key.
constexpr DesfireKey kDesKey = {0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F, 0x70, 0x61,
                                0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F, 0x70, 0x61};

// The values are the ones sent as the communication byte of a file, so FileHeader can cast them
// directly.
enum class Mode : uint8_t { kPlain = 0x00, kMaced = 0x01, kEnciphered = 0x03 };

// ---- The host ----------------------------------------------------------------------------

class Host {
 public:
  // Only a reference is kept: the card must outlive the host, and tests may also use the card
  // directly between two host calls.
  explicit Host(DesfireCard& card) : card_(card) {}

  // One frame out and one back, without following a chain. Tests use it where the frame borders or
  // the steps of an exchange are the subject.
  Bytes Raw(const Bytes& command) { return card_.Process(command); }

  // The whole answer of a command whose answer may come in several frames: the last status,
  // then every frame's data.
  Bytes Call(const Bytes& command) {
    // This suits commands whose answer is chained. If the card returns 0xAF because it wants data
    // from the host, the empty continuation sent here would be the wrong reply; such commands go
    // through Send or Raw.
    Bytes answer = Raw(command);
    Bytes data(answer.begin() + 1, answer.end());
    while (answer[0] == 0xAF) {
      answer = Raw({0xAF});
      data.insert(data.end(), answer.begin() + 1, answer.end());
    }
    return Bytes{answer[0]} + data;
  }

  // A command whose data may need several frames: the header and 52 bytes first, then 59 a
  // frame, as the host library sends them.
  Bytes Send(const Bytes& header, const Bytes& payload) {
    // A write header is 8 bytes, so the first frame has at most 60, and so has a continuation with
    // its code and 59 bytes. A payload of 112 bytes takes three frames: 52, 59 and 1.
    size_t sent = std::min<size_t>(payload.size(), 52);
    Bytes answer = Raw(header + Bytes(payload.begin(), payload.begin() + sent));
    // A refusal in the middle ends the loop and is returned as it came, with the rest of the
    // payload unsent.
    while (answer == St(DesfireStatus::kAdditionalFrame) && sent < payload.size()) {
      const size_t n = std::min<size_t>(payload.size() - sent, 59);
      answer = Raw(Bytes{0xAF} + Bytes(payload.begin() + sent, payload.begin() + sent + n));
      sent += n;
    }
    return answer;
  }

  // The status of the card's last answer; the session key on success.
  Bytes Authenticate(uint8_t keyNo, const DesfireKey& key) {
    const Bytes first = Raw({0x0A, keyNo});
    // A refusal is a single byte, while the challenge is the status and one enciphered block, 9
    // bytes.
    if (first.size() != 9 || first[0] != 0xAF) return first;
    const Block rndB = Cipher(key, At(first, 1), DES_DECRYPT);
    Block rndA;
    // The generator has a fixed seed, so a failing run can be repeated with the same numbers.
    for (uint8_t& b : rndA) b = static_cast<uint8_t>(random_());
    Block rndBRotated = rndB;
    std::rotate(rndBRotated.begin(), rndBRotated.begin() + 1, rndBRotated.end());
    // The two blocks are the send mode written out: the second is chained to the first cryptogram
    // block. Turning rndB by one byte shows the card that the host deciphered the challenge and
    // did not just return it.
    const Block t1 = Cipher(key, rndA, DES_DECRYPT);
    const Block t2 = Cipher(key, Xor(t1, rndBRotated), DES_DECRYPT);
    const Bytes last = Raw(Bytes{0xAF} + Bytes(t1.begin(), t1.end()) + Bytes(t2.begin(), t2.end()));
    if (last.size() != 9 || last[0] != 0x00) return last;
    Block rndARotated = rndA;
    std::rotate(rndARotated.begin(), rndARotated.begin() + 1, rndARotated.end());
    // The card must return rndA turned by one byte, enciphered under the same key. 0xFF is the
    // host's own mark for a wrong proof, to tell it from a status the card sent.
    if (Cipher(key, At(last, 1), DES_DECRYPT) != rndARotated) return {0xFF};
    // The session key is A0-3 B0-3 A4-7 B4-7, where A and B are the two random numbers. For a
    // single DES key the first eight bytes are repeated instead, so the session is single DES as
    // well. It is stored only now, after both sides have proved the key.
    const bool single = std::equal(key.begin(), key.begin() + 8, key.begin() + 8);
    for (size_t i = 0; i < 4; ++i) {
      session_[i] = rndA[i];
      session_[4 + i] = rndB[i];
      session_[8 + i] = single ? rndA[i] : rndA[4 + i];
      session_[12 + i] = single ? rndB[i] : rndB[4 + i];
    }
    return kOk;
  }

  const DesfireKey& SessionKey() const { return session_; }
  Bytes Protect(Mode mode, const Bytes& data) const {
    switch (mode) {
      case Mode::kMaced:
        return data + Mac(session_, data);
      case Mode::kEnciphered:
        // The order counts: the CRC covers the data alone, and the zeros come after it. A 4-byte
        // value becomes 6 bytes with its CRC and 8 on the way.
        return SendMode(session_, Padded(WithCrc(data)));
      case Mode::kPlain:
        break;
    }
    return data;
  }
  // The data of a protected answer, checked; nothing when a check fails.
  std::optional<Bytes> Unprotect(Mode mode, const Bytes& received, size_t length) const {
    // Plain data carries nothing to check, so the expected length is not looked at; a wrong length
    // shows in the caller's comparison.
    if (mode == Mode::kPlain) return received;
    if (mode == Mode::kMaced) {
      // Here the length must match exactly, while the enciphered case below has to allow for
      // padding after the CRC.
      if (received.size() != length + 4) return std::nullopt;
      const Bytes data(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(length));
      if (Bytes(received.end() - 4, received.end()) != Mac(session_, data)) return std::nullopt;
      return data;
    }
    const Bytes plain = ReceiveMode(session_, received);
    // This comes before the slices below, which would otherwise run past the end of a short
    // answer.
    if (plain.size() < length + 2) return std::nullopt;
    const Bytes data(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(length));
    if (Bytes(plain.begin() + static_cast<std::ptrdiff_t>(length),
              plain.begin() + static_cast<std::ptrdiff_t>(length + 2)) != Le(Crc(data), 2)) {
      return std::nullopt;
    }
    return data;
  }

  // ChangeKey's cryptogram: the authenticated key itself, or another one XORed with its old
  // value.
  Bytes ChangeKey(uint8_t keyNo, const DesfireKey& newKey, const DesfireKey* oldKey) const {
    const Bytes fresh(newKey.begin(), newKey.end());
    Bytes plain;
    // The plain text is 16 + 2 = 18 bytes for the authenticated key and 16 + 2 + 2 = 20 for
    // another one; both are filled up to 24, three blocks.
    if (!oldKey) {
      plain = WithCrc(fresh);
    } else {
      Bytes diff(16);
      for (size_t i = 0; i < 16; ++i) diff[i] = newKey[i] ^ (*oldKey)[i];
      // The first CRC covers the XOR and holds even if the host is wrong about the old key. The
      // second covers the new key itself, so the card notices when its own old key leads to a
      // different result.
      plain = WithCrc(diff) + Le(Crc(fresh), 2);
    }
    plain.resize(24, 0);
    return Bytes{0xC4, keyNo} + SendMode(session_, plain);
  }

 private:
  DesfireCard& card_;
  DesfireKey session_{};
  std::mt19937 random_{7};
};

const Bytes kAid = {0xA1, 0xA2, 0xA3};

// The rights are four digits for read, write, read&write and change, each a key number, E for free
// or F for never. They go out low byte first: 0x1234 is sent as 34 12.
Bytes FileHeader(uint8_t fileNo, Mode mode, uint16_t rights) {
  return Bytes{fileNo, static_cast<uint8_t>(mode)} + Le(rights, 2);
}

// A blank card with one application of three all-zero DES keys (settings 0x0F), selected and
// authenticated with key 0.
class CardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application is created without a session, which a blank card allows, and must be
    // selected before authenticating: key 0 means the key of whatever is selected.
    ASSERT_EQ(host.Call(Bytes{0xCA} + kAid + Bytes{0x0F, 0x03}), kOk);
    ASSERT_EQ(host.Call(Bytes{0x5A} + kAid), kOk);
    ASSERT_EQ(host.Authenticate(0, kZeroKey), kOk);
  }

  Bytes CreateStd(uint8_t fileNo, Mode mode, uint16_t rights, uint32_t size) {
    return host.Call(Bytes{0xCD} + FileHeader(fileNo, mode, rights) + Le(size, 3));
  }
  Bytes CreateBackup(uint8_t fileNo, Mode mode, uint16_t rights, uint32_t size) {
    return host.Call(Bytes{0xCB} + FileHeader(fileNo, mode, rights) + Le(size, 3));
  }
  Bytes CreateValue(uint8_t fileNo, Mode mode, uint16_t rights, int32_t lower, int32_t upper,
                    int32_t value, uint8_t limited) {
    return host.Call(Bytes{0xCC} + FileHeader(fileNo, mode, rights) +
                     Le(static_cast<uint32_t>(lower), 4) + Le(static_cast<uint32_t>(upper), 4) +
                     Le(static_cast<uint32_t>(value), 4) + Bytes{limited});
  }
  // The code picks the type: 0xC1 for a linear file, 0xC0 for a cyclic one. Size is that of one
  // record, count the maximum number of them.
  Bytes CreateRecords(uint8_t code, uint8_t fileNo, Mode mode, uint16_t rights, uint32_t size,
                      uint32_t count) {
    return host.Call(Bytes{code} + FileHeader(fileNo, mode, rights) + Le(size, 3) + Le(count, 3));
  }

  Bytes Write(uint8_t code, uint8_t fileNo, Mode mode, uint32_t offset, const Bytes& data) {
    // The header announces the length of the bare data, although the payload grows by its MAC, or
    // by CRC and padding. The code is 0x3D for data files and 0x3B for records.
    const Bytes header = Bytes{code, fileNo} + Le(offset, 3) + Le(uint32_t(data.size()), 3);
    return host.Send(header, host.Protect(mode, data));
  }
  // Reads `length` bytes (or records) and checks the answer's protection; the status alone
  // when the card refuses, 0xFF when a check fails.
  Bytes Read(uint8_t code, uint8_t fileNo, Mode mode, uint32_t offset, uint32_t length,
             size_t bytes) {
    // The length asked for counts bytes with 0xBD but records with 0xBB, and 0 means everything
    // from the offset on. So the size of the data to expect is passed separately in bytes.
    const Bytes answer = host.Call(Bytes{code, fileNo} + Le(offset, 3) + Le(length, 3));
    if (answer[0] != 0x00) return answer;
    const std::optional<Bytes> data =
        host.Unprotect(mode, Bytes(answer.begin() + 1, answer.end()), bytes);
    return data ? kOk + *data : Bytes{0xFF};
  }
  // Credit (0x0C), debit (0xDC) and limited credit (0x1C) share this form; the change shows in the
  // value only after a commit.
  Bytes Value(uint8_t code, uint8_t fileNo, Mode mode, int32_t amount) {
    return host.Call(Bytes{code, fileNo} +
                     host.Protect(mode, Le(static_cast<uint32_t>(amount), 4)));
  }
  Bytes GetValue(uint8_t fileNo, Mode mode) {
    const Bytes answer = host.Call({0x6C, fileNo});
    if (answer[0] != 0x00) return answer;
    const std::optional<Bytes> data =
        host.Unprotect(mode, Bytes(answer.begin() + 1, answer.end()), 4);
    return data ? kOk + *data : Bytes{0xFF};
  }

  DesfireCard card;
  // Declared after the card, since it is initialised with a reference to it.
  Host host{card};
};

// ---- The host side itself ------------------------------------------------------------------

TEST(DesfireHost, CrcKnownAnswers) {
  EXPECT_EQ(Crc({0x00, 0x00}), 0x1EA0);
  EXPECT_EQ(Crc({'a', 'b', 'c'}), 0xFDFD);
}

// ---- Frames and commands in general -------------------------------------------------------

TEST(DesfireCard, RefusesMalformedCommands) {
  DesfireCard card;
  const struct {
    Bytes command;
    DesfireStatus status;
  } cases[] = {
      {{}, DesfireStatus::kLengthError},
      {{0xFF}, DesfireStatus::kIllegalCommand},
      {{0x1A}, DesfireStatus::kLengthError},
      {{0x1A, 0x01}, DesfireStatus::kNoSuchKey},
      {{0xAA, 0x00}, DesfireStatus::kAuthenticationError},  // the PICC master key is DES
      {{0xAF}, DesfireStatus::kIllegalCommand},             // nothing to continue
      {{0x0A}, DesfireStatus::kLengthError},
      {{0x0A, 0x00, 0x00}, DesfireStatus::kLengthError},
      {{0x0A, 0x01}, DesfireStatus::kNoSuchKey},  // the PICC level has key 0 only
      {{0x5A, 0x01, 0x02}, DesfireStatus::kLengthError},
      {{0x5A, 0x01, 0x02, 0x03}, DesfireStatus::kApplicationNotFound},
      {{0x60, 0x00}, DesfireStatus::kLengthError},
      {{0x64}, DesfireStatus::kLengthError},
      {{0x64, 0x01}, DesfireStatus::kNoSuchKey},
      {{0xBD, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, DesfireStatus::kLengthError},
      {{0xBD, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, DesfireStatus::kFileNotFound},
      {{0xCA, 0x01, 0x02, 0x03, 0x0F}, DesfireStatus::kLengthError},
      {{0xCD, 0x01, 0x00, 0xEE, 0xEE, 0x20, 0x00, 0x00}, DesfireStatus::kPermissionDenied},
      {{0xC7, 0x00}, DesfireStatus::kLengthError},
      {{0xFC}, DesfireStatus::kAuthenticationError},
      {{0x54, 0, 0, 0, 0, 0, 0, 0, 0}, DesfireStatus::kAuthenticationError},
  };
  // The rows share one card, which works because none of them succeeds and leaves something behind
  // for the next.
  for (const auto& c : cases) {
    EXPECT_EQ(card.Process(c.command), St(c.status)) << ::testing::PrintToString(c.command);
  }
}

// Every prefix of every command, and random bytes, on a card in use: an answer, never a crash.
TEST(DesfireCard, SurvivesTruncatedAndRandomCommands) {
  DesfireCard card = DesfireCard::Personalised();
  Host host(card);
  const Bytes select = Bytes{0x5A} + Bytes(rdrsim::kDemoAid.begin(), rdrsim::kDemoAid.end());
  // After the first byte, which is replaced below, this reads as offset 3 and length 16 followed
  // by data. Longer prefixes can therefore get past the header checks of a write and reach the
  // data.
  const Bytes full = {0xFF, 0x03, 0x00, 0x00, 0x10, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0xDD,
                      0xEE, 0xFF, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                      0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x02, 0x03};
  std::mt19937 random(1);
  for (int code = 0; code < 256; ++code) {
    if (code == 0xDA) continue;  // keep the application
    // In the demo application with a session, so that the protected paths see the garbage.
    ASSERT_EQ(host.Call(select), kOk);
    // Renewed for each command code, as the garbage of the previous one may have ended the session
    // or selected something else.
    ASSERT_EQ(host.Authenticate(0, rdrsim::kDemoKey0), kOk);
    for (size_t n = 0; n <= full.size(); ++n) {
      Bytes command = Bytes{static_cast<uint8_t>(code)} + Bytes(full.begin(), full.begin() + n);
      if (n > 0) command[1] = static_cast<uint8_t>(random() % 8);  // mostly real file numbers
      ASSERT_FALSE(card.Process(command).empty());
      // Now and then a continuation follows, to hit a chain or an authentication left half done.
      if (random() % 4 == 0) {
        ASSERT_FALSE(card.Process({0xAF}).empty());
      }
    }
  }
  // That the selection still works also shows that the first part did not remove the demo
  // application.
  ASSERT_EQ(host.Call(select), kOk);
  for (int i = 0; i < 20000; ++i) {
    Bytes command(random() % 40);
    for (uint8_t& b : command) b = static_cast<uint8_t>(random());
    ASSERT_FALSE(card.Process(command).empty());
  }
}

TEST(DesfireCard, GetVersionInThreeFrames) {
  DesfireCard card;
  const Bytes hardware = card.Process({0x60});
  const Bytes software = card.Process({0xAF});
  const Bytes last = card.Process({0xAF});
  // Each of the first two frames has the status and seven bytes; the last has 14, with the UID in
  // front.
  ASSERT_EQ(hardware.size(), 8u);
  EXPECT_EQ(hardware[0], 0xAF);
  EXPECT_EQ(hardware[1], 0x04);  // NXP
  ASSERT_EQ(software.size(), 8u);
  EXPECT_EQ(software[0], 0xAF);
  ASSERT_EQ(last.size(), 15u);
  EXPECT_EQ(last[0], 0x00);
  EXPECT_TRUE(std::equal(card.Uid().begin(), card.Uid().end(), last.begin() + 1));
  EXPECT_EQ(card.Process({0xAF}), St(DesfireStatus::kIllegalCommand));
}

TEST(DesfireCard, AnotherCommandEndsAChainedAnswer) {
  DesfireCard card;
  ASSERT_EQ(card.Process({0x60})[0], 0xAF);
  // The other command is answered normally; it is the version chain that is lost, as the next line
  // shows.
  EXPECT_EQ(card.Process({0x45}), (Bytes{0x00, 0x0F, 0x01}));
  EXPECT_EQ(card.Process({0xAF}), St(DesfireStatus::kIllegalCommand));
}

// ---- Authentication ---------------------------------------------------------------------

TEST(DesfireAuthentication, WithDesAndTripleDesKeys) {
  for (const DesfireKey& key : {kZeroKey, kDesKey, kTripleKey}) {
    DesfireCard card;
    card.SetPiccMasterKey(key);
    Host host(card);
    ASSERT_EQ(host.Authenticate(0, key), kOk);
    // The session key must be the one the host derived: settings go enciphered under it.
    const Bytes crypt = SendMode(host.SessionKey(), Padded(WithCrc({0x0B})));
    // One byte of settings and its CRC make a single block. Had the two sides derived different
    // session keys, the CRC would not hold and the settings read back would not be 0x0B.
    EXPECT_EQ(host.Call(Bytes{0x54} + crypt), kOk);
    EXPECT_EQ(host.Call({0x45}), (Bytes{0x00, 0x0B, 0x01}));
  }
}

TEST(DesfireAuthentication, WrongKeyOrAnswer) {
  DesfireCard card;
  card.SetPiccMasterKey(kTripleKey);
  Host host(card);
  EXPECT_EQ(host.Authenticate(0, kDesKey), St(DesfireStatus::kAuthenticationError));
  // The second step must be 16 bytes.
  ASSERT_EQ(host.Raw({0x0A, 0x00})[0], 0xAF);
  // Fifteen bytes are one short of the two blocks, and that is refused for its length before the
  // content matters.
  EXPECT_EQ(host.Raw(Bytes{0xAF} + Bytes(15, 0)), St(DesfireStatus::kLengthError));
  // Another command in between ends the attempt.
  ASSERT_EQ(host.Raw({0x0A, 0x00})[0], 0xAF);
  ASSERT_EQ(host.Raw({0x45}), (Bytes{0x00, 0x0F, 0x01}));
  EXPECT_EQ(host.Raw(Bytes{0xAF} + Bytes(16, 0)), St(DesfireStatus::kIllegalCommand));
  // None of these left a session behind.
  EXPECT_EQ(host.Raw(Bytes{0x54} + Bytes(8, 0)), St(DesfireStatus::kAuthenticationError));
}

TEST_F(CardTest, ResetEndsTheSessionAndLeavesTheApplication) {
  ASSERT_EQ(CreateStd(1, Mode::kPlain, 0x0000, 8), kOk);
  card.Reset();
  EXPECT_EQ(host.Call({0x6F}), kOk);  // PICC level: no files
  ASSERT_EQ(host.Call(Bytes{0x5A} + kAid), kOk);
  // An authentication error, not a missing file: the data survived the reset and only the session
  // is gone.
  EXPECT_EQ(Read(0xBD, 1, Mode::kPlain, 0, 0, 8), St(DesfireStatus::kAuthenticationError));
}

// ---- Keys -----------------------------------------------------------------------------------

TEST_F(CardTest, ChangingTheAuthenticatedKeyEndsTheSession) {
  const DesfireKey newKey = WithVersion(kTripleKey, 0x5A);
  // No old key is passed, because key 0 is the one authenticated and its cryptogram carries the
  // new key itself.
  ASSERT_EQ(host.Call(host.ChangeKey(0, newKey, nullptr)), kOk);
  EXPECT_EQ(CreateStd(1, Mode::kPlain, 0xEEEE, 8), kOk);  // free create: no session needed
  EXPECT_EQ(host.Call(host.ChangeKey(1, kDesKey, &kZeroKey)),
            St(DesfireStatus::kAuthenticationError));
  // This command reads the version from the lowest bits, where WithVersion put it.
  EXPECT_EQ(host.Call({0x64, 0x00}), (Bytes{0x00, 0x5A}));
  EXPECT_EQ(host.Authenticate(0, kZeroKey), St(DesfireStatus::kAuthenticationError));
  EXPECT_EQ(host.Authenticate(0, newKey), kOk);
}

TEST_F(CardTest, ChangingAnotherKeyKeepsTheSession) {
  ASSERT_EQ(host.Call(host.ChangeKey(2, kTripleKey, &kZeroKey)), kOk);
  // Enciphered under the same session key as the line before, so its success shows that changing
  // key 2 left the session alone.
  ASSERT_EQ(host.Call(host.ChangeKey(1, kDesKey, &kZeroKey)), kOk);
  // The bytes in the first half of kTripleKey are all even, which makes version 0. The second half
  // would give 0x55, so this also tells which half is read.
  EXPECT_EQ(host.Call({0x64, 0x02}), (Bytes{0x00, 0x00}));
  EXPECT_EQ(host.Authenticate(1, kDesKey), kOk);
  EXPECT_EQ(host.Authenticate(2, kTripleKey), kOk);
}

TEST_F(CardTest, ChangeKeyCryptogramIsChecked) {
  Bytes wrongOld = host.ChangeKey(1, kDesKey, &kTripleKey);  // the old key is not that one
  // The CRC over the XOR is right here; the one over the new key is what fails.
  EXPECT_EQ(host.Call(wrongOld), St(DesfireStatus::kIntegrityError));
  // The failed check ended the session.
  ASSERT_EQ(host.Authenticate(0, kZeroKey), kOk);
  Bytes flipped = host.ChangeKey(0, kDesKey, nullptr);
  // Two bytes of command and key number come first, so this damages the first cryptogram block.
  flipped[5] ^= 0x01;
  EXPECT_EQ(host.Call(flipped), St(DesfireStatus::kIntegrityError));
  // The session has already ended at this point, yet the answer is a length error: the length is
  // checked first.
  EXPECT_EQ(host.Call(Bytes{0xC4, 0x01} + Bytes(23, 0)), St(DesfireStatus::kLengthError));
  ASSERT_EQ(host.Authenticate(0, kZeroKey), kOk);
  EXPECT_EQ(host.Call(host.ChangeKey(3, kDesKey, &kZeroKey)), St(DesfireStatus::kNoSuchKey));
}

// Who may change a key, by the high nibble of the key settings and the master key bit.
TEST(DesfireKeys, WhoMayChangeAKey) {
  // The high digit names the key that may change others: 0 for the master key, 1 for key 1, E for
  // each key itself, F for none. The lowest bit lets the master key be changed. The wrong key
  // gives an authentication error, a change that is open to no key gives permission denied.
  const struct {
    uint8_t settings;
    uint8_t authKey;
    uint8_t keyNo;
    DesfireStatus status;
  } cases[] = {
      {0x0F, 0, 1, DesfireStatus::kOk},                   // the master key changes any key
      {0x0F, 1, 1, DesfireStatus::kAuthenticationError},  // ... and only it
      {0x0F, 0, 0, DesfireStatus::kOk},
      {0x0E, 0, 0, DesfireStatus::kPermissionDenied},  // master key frozen
      {0x1F, 1, 2, DesfireStatus::kOk},                // key 1 changes the others
      {0x1F, 0, 2, DesfireStatus::kAuthenticationError},
      {0xEF, 2, 2, DesfireStatus::kOk},  // each key itself
      {0xEF, 0, 2, DesfireStatus::kAuthenticationError},
      {0xFF, 0, 1, DesfireStatus::kPermissionDenied},  // all but the master key frozen
      {0xFF, 0, 0, DesfireStatus::kOk},
  };
  for (const auto& c : cases) {
    DesfireCard card;
    Host host(card);
    ASSERT_EQ(host.Call(Bytes{0xCA} + kAid + Bytes{c.settings, 0x03}), kOk);
    ASSERT_EQ(host.Call(Bytes{0x5A} + kAid), kOk);
    ASSERT_EQ(host.Authenticate(c.authKey, kZeroKey), kOk);
    // The old value is needed only when the key to change is not the authenticated one.
    const DesfireKey* old = c.authKey == c.keyNo ? nullptr : &kZeroKey;
    EXPECT_EQ(host.Call(host.ChangeKey(c.keyNo, kDesKey, old)), St(c.status))
        << int{c.settings} << " " << int{c.authKey} << " " << int{c.keyNo};
  }
}

TEST_F(CardTest, KeySettings) {
  EXPECT_EQ(host.Call({0x45}), (Bytes{0x00, 0x0F, 0x03}));
  // The CRC is left to the caller, so that the first use can send a wrong one.
  const auto changeSettings = [&](const Bytes& plain) {
    return host.Call(Bytes{0x54} + SendMode(host.SessionKey(), Padded(plain)));
  };
  EXPECT_EQ(changeSettings({0x0F, 0x00, 0x00}), St(DesfireStatus::kIntegrityError));  // CRC
  ASSERT_EQ(host.Authenticate(0, kZeroKey), kOk);
  // Of the bits in 0x0F, 0x02 (free listing) and 0x08 (settings may change) are now off, while
  // 0x01 and 0x04 (free creating) stay on.
  ASSERT_EQ(changeSettings(WithCrc({0x05})), kOk);  // directory no longer free, settings frozen
  EXPECT_EQ(host.Call({0x45}), (Bytes{0x00, 0x05, 0x03}));
  EXPECT_EQ(changeSettings(WithCrc({0x0F})), St(DesfireStatus::kPermissionDenied));
  ASSERT_EQ(host.Authenticate(1, kZeroKey), kOk);
  EXPECT_EQ(host.Call({0x45}), St(DesfireStatus::kAuthenticationError));
  EXPECT_EQ(host.Call({0x6F}), St(DesfireStatus::kAuthenticationError));
  EXPECT_EQ(host.Call({0xF5, 1}), St(DesfireStatus::kAuthenticationError));
  EXPECT_EQ(CreateStd(1, Mode::kPlain, 0xEEEE, 8), kOk);  // creating stays free
  // Under key 1 the wrong key is reported, under key 0 above the frozen settings: the key is
  // checked first.
  EXPECT_EQ(changeSettings(WithCrc({0x0F})), St(DesfireStatus::kAuthenticationError));
}

// ---- Applications ---------------------------------------------------------------------------

TEST(DesfireApplications, CreateSelectListDelete) {
  DesfireCard card;
  Host host(card);
  const struct {
    Bytes data;
    DesfireStatus status;
  } creates[] = {
      {{0x01, 0x00, 0x00, 0x0F, 0x01}, DesfireStatus::kOk},
      {{0x01, 0x00, 0x00, 0x0F, 0x0E}, DesfireStatus::kDuplicateError},
      {{0x00, 0x00, 0x00, 0x0F, 0x01}, DesfireStatus::kParameterError},  // the PICC itself
      {{0x02, 0x00, 0x00, 0x0F, 0x00}, DesfireStatus::kParameterError},  // no keys
      {{0x02, 0x00, 0x00, 0x0F, 0x0F}, DesfireStatus::kParameterError},  // 15 keys
      {{0x02, 0x00, 0x00, 0x0F, 0xC1}, DesfireStatus::kParameterError},  // no such key type
      {{0x02, 0x00, 0x00, 0x0F, 0x11}, DesfireStatus::kParameterError},  // a bit without use
      {{0x02, 0x00, 0x00, 0x0F, 0x0E}, DesfireStatus::kOk},
  };
  // The order of the rows matters: the duplicate needs the first row, and identifier 02 is still
  // unused when the last row creates it, since the refused attempts left nothing.
  for (const auto& c : creates) {
    EXPECT_EQ(host.Call(Bytes{0xCA} + c.data), St(c.status)) << ::testing::PrintToString(c.data);
  }
  EXPECT_EQ(host.Call({0x6A}), (Bytes{0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00}));
  ASSERT_EQ(host.Call({0x5A, 0x02, 0x00, 0x00}), kOk);
  EXPECT_EQ(host.Call({0x45}), (Bytes{0x00, 0x0F, 0x0E}));
  EXPECT_EQ(host.Call({0xCA, 0x03, 0x00, 0x00, 0x0F, 0x01}), St(DesfireStatus::kPermissionDenied));
  // The application's own master key may delete it while it is selected; back to the PICC.
  EXPECT_EQ(host.Call({0xDA, 0x02, 0x00, 0x00}), St(DesfireStatus::kAuthenticationError));
  ASSERT_EQ(host.Authenticate(0, kZeroKey), kOk);
  // The session belongs to application 02, whose master key has no say over application 01.
  EXPECT_EQ(host.Call({0xDA, 0x01, 0x00, 0x00}), St(DesfireStatus::kAuthenticationError));
  EXPECT_EQ(host.Call({0xDA, 0x02, 0x00, 0x00}), kOk);
  // One key instead of fourteen: the answer now comes from the PICC level.
  EXPECT_EQ(host.Call({0x45}), (Bytes{0x00, 0x0F, 0x01}));
  EXPECT_EQ(host.Call({0x5A, 0x02, 0x00, 0x00}), St(DesfireStatus::kApplicationNotFound));
  EXPECT_EQ(host.Call({0x6A}), (Bytes{0x00, 0x01, 0x00, 0x00}));
}

TEST(DesfireApplications, IdentifiersComeIn19AFrameUpTo28) {
  DesfireCard card;
  Host host(card);
  Bytes all;
  for (uint8_t i = 1; i <= 28; ++i) {
    ASSERT_EQ(host.Call({0xCA, i, 0x10, 0x20, 0x0F, 0x01}), kOk);
    all = all + Bytes{i, 0x10, 0x20};
  }
  EXPECT_EQ(host.Call({0xCA, 29, 0x10, 0x20, 0x0F, 0x01}), St(DesfireStatus::kCountError));
  const Bytes first = host.Raw({0x6A});
  // Nineteen identifiers of three bytes make 57, 58 with the status. The other nine follow in the
  // second frame. Raw is used here because Call would join the two.
  EXPECT_EQ(first, Bytes{0xAF} + Bytes(all.begin(), all.begin() + 57));
  EXPECT_EQ(host.Raw({0xAF}), kOk + Bytes(all.begin() + 57, all.end()));
}

TEST(DesfireApplications, PiccMasterKeyGuardsTheDirectoryAndFormat) {
  DesfireCard card;
  // Only the bits 0x01 and 0x08 are on, so the master key and the settings can still be changed.
  card.SetPiccKeySettings(0x09);  // neither listing nor creating is free
  Host host(card);
  EXPECT_EQ(host.Call({0x6A}), St(DesfireStatus::kAuthenticationError));
  EXPECT_EQ(host.Call({0xCA, 0x01, 0x00, 0x00, 0x0F, 0x01}),
            St(DesfireStatus::kAuthenticationError));
  ASSERT_EQ(host.Authenticate(0, kZeroKey), kOk);
  EXPECT_EQ(host.Call({0xCA, 0x01, 0x00, 0x00, 0x0F, 0x01}), kOk);
  EXPECT_EQ(host.Call({0x6A}), (Bytes{0x00, 0x01, 0x00, 0x00}));
  EXPECT_EQ(host.Call({0xFC}), kOk);
  EXPECT_EQ(host.Call({0x6A}), kOk);
  // Formatting removed the application but kept the settings of the PICC.
  EXPECT_EQ(host.Call({0x45}), (Bytes{0x00, 0x09, 0x01}));
}

// ---- Files ----------------------------------------------------------------------------------

TEST_F(CardTest, CreatesEveryFileTypeAndReportsItsSettings) {
  ASSERT_EQ(CreateStd(1, Mode::kPlain, 0x1234, 100), kOk);
  ASSERT_EQ(CreateBackup(2, Mode::kMaced, 0x0000, 32), kOk);
  ASSERT_EQ(CreateValue(3, Mode::kEnciphered, 0x1100, -50, 1000, 20, 1), kOk);
  ASSERT_EQ(CreateRecords(0xC1, 4, Mode::kPlain, 0xEEEE, 16, 10), kOk);
  ASSERT_EQ(CreateRecords(0xC0, 31, Mode::kMaced, 0xEEEE, 8, 3), kOk);
  EXPECT_EQ(host.Call({0x6F}), (Bytes{0x00, 1, 2, 3, 4, 31}));
  // Each answer starts with the file type, the mode and the rights. Then come the size of a data
  // file; the limits, the limited credit left and its switch for a value file; or record size,
  // maximum and current count for a record file.
  const struct {
    uint8_t fileNo;
    Bytes settings;
  } cases[] = {
      {1, {0x00, 0x00, 0x34, 0x12, 100, 0, 0}},
      {2, {0x01, 0x01, 0x00, 0x00, 32, 0, 0}},
      {3,
       Bytes{0x02, 0x03, 0x00, 0x11} + Le(uint32_t(-50), 4) + Le(1000, 4) + Le(0, 4) + Bytes{0x01}},
      {4, {0x03, 0x00, 0xEE, 0xEE, 16, 0, 0, 10, 0, 0, 0, 0, 0}},
      {31, {0x04, 0x01, 0xEE, 0xEE, 8, 0, 0, 3, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host.Call({0xF5, c.fileNo}), kOk + c.settings) << int{c.fileNo};
  }
  EXPECT_EQ(host.Call({0xF5, 5}), St(DesfireStatus::kFileNotFound));
  EXPECT_EQ(host.Call({0xDF, 2}), kOk);
  EXPECT_EQ(host.Call({0xDF, 2}), St(DesfireStatus::kFileNotFound));
  EXPECT_EQ(host.Call({0x6F}), (Bytes{0x00, 1, 3, 4, 31}));
}

TEST_F(CardTest, RefusesBadFileParameters) {
  // File 1 is there for the duplicate row and for the deletion at the end.
  ASSERT_EQ(CreateStd(1, Mode::kPlain, 0xEEEE, 32), kOk);
  const struct {
    Bytes command;
    DesfireStatus status;
  } cases[] = {
      {Bytes{0xCD} + FileHeader(1, Mode::kPlain, 0xEEEE) + Le(8, 3),
       DesfireStatus::kDuplicateError},
      {Bytes{0xCD} + FileHeader(32, Mode::kPlain, 0xEEEE) + Le(8, 3),
       DesfireStatus::kParameterError},
      {Bytes{0xCD, 2, 0x04, 0xEE, 0xEE} + Le(8, 3), DesfireStatus::kParameterError},
      {Bytes{0xCD} + FileHeader(2, Mode::kPlain, 0xEEEE) + Le(0, 3),
       DesfireStatus::kParameterError},
      {Bytes{0xCD} + FileHeader(2, Mode::kPlain, 0xEEEE) + Le(8, 2), DesfireStatus::kLengthError},
      {Bytes{0xCD} + FileHeader(2, Mode::kPlain, 0xEEEE) + Le(5000, 3),
       DesfireStatus::kOutOfMemory},
      {Bytes{0xCB} + FileHeader(2, Mode::kPlain, 0xEEEE) + Le(2100, 3),  // twice over
       DesfireStatus::kOutOfMemory},
      {Bytes{0xC1} + FileHeader(2, Mode::kPlain, 0xEEEE) + Le(0xFFFFFF, 3) + Le(0xFFFFFF, 3),
       DesfireStatus::kOutOfMemory},
      {Bytes{0xC1} + FileHeader(2, Mode::kPlain, 0xEEEE) + Le(8, 3) + Le(0, 3),
       DesfireStatus::kParameterError},
      {Bytes{0xC0} + FileHeader(2, Mode::kPlain, 0xEEEE) + Le(8, 3) + Le(1, 3),
       DesfireStatus::kParameterError},
      {Bytes{0xCC} + FileHeader(2, Mode::kPlain, 0xEEEE) + Le(10, 4) + Le(5, 4) + Le(7, 4) +
           Bytes{0},
       DesfireStatus::kParameterError},  // lower above upper
      {Bytes{0xCC} + FileHeader(2, Mode::kPlain, 0xEEEE) + Le(0, 4) + Le(5, 4) + Le(7, 4) +
           Bytes{0},
       DesfireStatus::kParameterError},  // value outside the limits
  };
  // The backup row asks for 2100 bytes but needs 4200, as such a file keeps two copies. A cyclic
  // file of one record is refused because one place stays in reserve. The largest record file
  // multiplies to far more than 32 bits can hold and must still come out as too big.
  for (const auto& c : cases) {
    EXPECT_EQ(host.Call(c.command), St(c.status)) << ::testing::PrintToString(c.command);
  }
  // Deleting gives no memory back; FreeMemory tells what is left.
  const Bytes before = host.Call({0x6E});
  ASSERT_EQ(host.Call({0xDF, 1}), kOk);
  EXPECT_EQ(host.Call({0x6E}), before);
}

TEST_F(CardTest, ChangeFileSettingsPlainOrUnderTheChangeKey) {
  ASSERT_EQ(CreateStd(1, Mode::kPlain, 0xEEEE, 8), kOk);  // change right free
  // The rights 01 EE read as 0xEE01: reading and writing free, read&write with key 0, change with
  // key 1.
  ASSERT_EQ(host.Call({0x5F, 1, 0x03, 0x01, 0xEE}), kOk);
  EXPECT_EQ(host.Call({0xF5, 1}), (Bytes{0x00, 0x00, 0x03, 0x01, 0xEE, 8, 0, 0}));
  // Now the change key is key 1: the settings travel enciphered under its session.
  EXPECT_EQ(host.Call({0x5F, 1, 0x00, 0xEE, 0xEE}), St(DesfireStatus::kPermissionDenied));
  ASSERT_EQ(host.Authenticate(1, kZeroKey), kOk);
  // The right key, but three plain bytes where a cryptogram of one block is due.
  EXPECT_EQ(host.Call({0x5F, 1, 0x00, 0xEE, 0xEE}), St(DesfireStatus::kLengthError));
  // Three bytes and the CRC are padded to 8. The new rights are 0x120F, whose last digit F closes
  // the settings for good.
  const Bytes crypt = SendMode(host.SessionKey(), Padded(WithCrc({0x01, 0x0F, 0x12})));
  ASSERT_EQ(host.Call(Bytes{0x5F, 1} + crypt), kOk);
  EXPECT_EQ(host.Call({0xF5, 1}), (Bytes{0x00, 0x00, 0x01, 0x0F, 0x12, 8, 0, 0}));
  // Change right "never".
  EXPECT_EQ(host.Call({0x5F, 1, 0x00, 0xEE, 0xEE}), St(DesfireStatus::kPermissionDenied));
  card.Reset();
  ASSERT_EQ(host.Call(Bytes{0x5A} + kAid), kOk);
  ASSERT_EQ(CreateStd(2, Mode::kPlain, 0xEEE1, 8), kOk);
  // Without a session the answer is an authentication error; with a session of the wrong key it
  // would be permission denied, as for file 1 above.
  EXPECT_EQ(host.Call({0x5F, 2, 0x00, 0xEE, 0xEE}), St(DesfireStatus::kAuthenticationError));
}

// ---- Data files -----------------------------------------------------------------------------

// Writes and reads of every length class in every mode, in as many frames as they need.
TEST_F(CardTest, DataInEveryModeAndFrameCount) {
  const Mode modes[] = {Mode::kPlain, Mode::kMaced, Mode::kEnciphered};
  // The sizes sit around the borders. Enciphered, 6 bytes and the CRC just fill a block and 7 need
  // a second. Plain, 52 fill the first frame and 53 open another, 111 fill two and 112 start a
  // third. With a MAC, 49 is already over the first frame.
  const size_t sizes[] = {1, 6, 7, 8, 49, 52, 53, 111, 112, 230, 300};
  uint8_t fileNo = 0;
  for (const Mode mode : modes) {
    ASSERT_EQ(CreateStd(fileNo, mode, 0x0000, 320), kOk);
    for (const size_t size : sizes) {
      const Bytes data = Pattern(size, static_cast<uint8_t>(size));
      // Each write ends at the last byte of the file: 300 bytes start at offset 20. An off-by-one
      // in the bounds would show as an error.
      const uint32_t offset = static_cast<uint32_t>(320 - size);
      ASSERT_EQ(Write(0x3D, fileNo, mode, offset, data), kOk) << int(mode) << " " << size;
      EXPECT_EQ(Read(0xBD, fileNo, mode, offset, uint32_t(size), size), kOk + data)
          << int(mode) << " " << size;
    }
    ++fileNo;
  }
  // Length 0 reads to the end of the file: the last 10 bytes of the 300 written last.
  const Bytes last = Pattern(300, static_cast<uint8_t>(300));
  EXPECT_EQ(Read(0xBD, 0, Mode::kPlain, 310, 0, 10), kOk + Bytes(last.end() - 10, last.end()));
}

TEST_F(CardTest, DataBoundsAndLengths) {
  ASSERT_EQ(CreateStd(1, Mode::kPlain, 0x0000, 32), kOk);
  const struct {
    Bytes command;
    DesfireStatus status;
  } cases[] = {
      {Bytes{0xBD, 1} + Le(0, 3) + Le(33, 3), DesfireStatus::kBoundaryError},
      {Bytes{0xBD, 1} + Le(32, 3) + Le(0, 3), DesfireStatus::kBoundaryError},
      {Bytes{0xBD, 1} + Le(0xFFFFFF, 3) + Le(0xFFFFFF, 3), DesfireStatus::kBoundaryError},
      {Bytes{0x3D, 1} + Le(30, 3) + Le(3, 3) + Bytes(3, 0), DesfireStatus::kBoundaryError},
      {Bytes{0x3D, 1} + Le(0, 3) + Le(0, 3), DesfireStatus::kLengthError},
      {Bytes{0x3D, 1} + Le(0, 3) + Le(2, 3) + Bytes(3, 0), DesfireStatus::kLengthError},
      {Bytes{0x3D, 1} + Le(0, 3), DesfireStatus::kLengthError},
      {Bytes{0x3D, 2} + Le(0, 3) + Le(2, 3) + Bytes(2, 0), DesfireStatus::kFileNotFound},
      {Bytes{0xBB, 1} + Le(0, 3) + Le(0, 3), DesfireStatus::kParameterError},  // not records
  };
  // Length 0 means the rest of the file in a read, but at offset 32 nothing is left, hence the
  // boundary error. In a write it has no such meaning and is a length error.
  for (const auto& c : cases) {
    EXPECT_EQ(host.Call(c.command), St(c.status)) << ::testing::PrintToString(c.command);
  }
  // More bytes in a continuation than the write announced.
  ASSERT_EQ(host.Raw(Bytes{0x3D, 1} + Le(0, 3) + Le(20, 3) + Bytes(10, 0)),
            St(DesfireStatus::kAdditionalFrame));
  EXPECT_EQ(host.Raw(Bytes{0xAF} + Bytes(11, 0)), St(DesfireStatus::kLengthError));
  // Ten bytes would have completed the write, but the oversized frame before has already ended it.
  EXPECT_EQ(host.Raw(Bytes{0xAF} + Bytes(10, 0)), St(DesfireStatus::kIllegalCommand));
}

TEST_F(CardTest, ProtectedWritesAreChecked) {
  ASSERT_EQ(CreateStd(1, Mode::kMaced, 0x0000, 32), kOk);
  ASSERT_EQ(CreateStd(2, Mode::kEnciphered, 0x0000, 32), kOk);
  // Each payload is built under the session it is sent in.
  const auto badMac = [](const Host& h) {
    Bytes p = h.Protect(Mode::kMaced, Pattern(8, 1));
    p.back() ^= 0x80;
    return p;
  };
  const auto badCrc = [](const Host& h) {
    // The CRC field is filled with zeros in place of the computed value.
    return SendMode(h.SessionKey(), Padded(Pattern(8, 1) + Bytes{0x00, 0x00}));
  };
  const auto badPadding = [](const Host& h) {
    Bytes p = Padded(WithCrc(Pattern(8, 1)));
    // Data and CRC take 10 of the 16 bytes and stay correct, so only the padding check can refuse
    // this.
    p.back() = 0x01;
    return SendMode(h.SessionKey(), p);
  };
  const struct {
    uint8_t fileNo;
    Bytes (*payload)(const Host&);
  } cases[] = {{1, badMac}, {2, badCrc}, {2, badPadding}};
  for (const auto& c : cases) {
    // Needed in each round, because the failed check of the previous one ended the session; the
    // payload is then built with the new session key.
    ASSERT_EQ(host.Authenticate(0, kZeroKey), kOk);
    const Bytes header = Bytes{0x3D, c.fileNo} + Le(0, 3) + Le(8, 3);
    EXPECT_EQ(host.Send(header, c.payload(host)), St(DesfireStatus::kIntegrityError));
    // The session is gone with the failed check.
    EXPECT_EQ(Read(0xBD, 1, Mode::kMaced, 0, 8, 8), St(DesfireStatus::kAuthenticationError));
  }
  ASSERT_EQ(host.Authenticate(0, kZeroKey), kOk);
  EXPECT_EQ(Read(0xBD, 2, Mode::kEnciphered, 0, 8, 8), kOk + Bytes(8, 0));  // nothing written
}

// What the access rights allow and how the data travels then. Rights: read, write,
// read&write, change.
TEST(DesfireAccess, RightsAndTheModeTheyGive) {
  // Reading is granted by the read or the read&write digit, not by write: with 0xF0F0 key 0 may
  // write but not read. Without a session a refusal is an authentication error, with another key
  // permission denied.
  const struct {
    uint16_t rights;
    std::optional<uint8_t> authKey;
    Bytes readStatus;  // of a read of the enciphered file
    bool plain;        // the data came plain rather than enciphered
  } cases[] = {
      {0xEEEE, std::nullopt, kOk, true},
      {0xEEEE, 1, kOk, true},
      {0x1000, 1, kOk, false},
      {0x1000, std::nullopt, St(DesfireStatus::kAuthenticationError), false},
      {0x1000, 2, St(DesfireStatus::kPermissionDenied), false},
      {0x2F10, 1, kOk, false},  // through read&write
      {0xE010, std::nullopt, kOk, true},
      {0xE010, 1, kOk, false},  // the key grants it: the file's mode
      {0xE010, 2, kOk, true},   // only free: plain
      {0xFFFF, 0, St(DesfireStatus::kPermissionDenied), false},
      {0xF0F0, 0, St(DesfireStatus::kPermissionDenied), false},
  };
  for (const auto& c : cases) {
    DesfireCard card;
    Host host(card);
    ASSERT_EQ(host.Call(Bytes{0xCA} + kAid + Bytes{0x0F, 0x03}), kOk);
    ASSERT_EQ(host.Call(Bytes{0x5A} + kAid), kOk);
    // Created before authenticating, which the settings 0x0F allow, so that the session in the row
    // is the only one the read can depend on.
    ASSERT_EQ(host.Call(Bytes{0xCD} + FileHeader(1, Mode::kEnciphered, c.rights) + Le(4, 3)), kOk);
    if (c.authKey) {
      ASSERT_EQ(host.Authenticate(*c.authKey, kZeroKey), kOk);
    }
    const Bytes answer = host.Call(Bytes{0xBD, 1} + Le(0, 3) + Le(4, 3));
    const std::string label = ::testing::PrintToString(c.rights);
    if (c.readStatus != kOk) {
      EXPECT_EQ(answer, c.readStatus) << label;
      continue;
    }
    const Bytes body(answer.begin() + 1, answer.end());
    if (c.plain) {
      EXPECT_EQ(answer, kOk + Bytes(4, 0)) << label;
    } else {
      // Four bytes and their CRC arrive as one block of 8, so a plain answer would fail here.
      EXPECT_EQ(host.Unprotect(Mode::kEnciphered, body, 4), Bytes(4, 0)) << label;
    }
  }
}

TEST_F(CardTest, BackupFileShowsWritesAfterCommit) {
  ASSERT_EQ(CreateBackup(1, Mode::kMaced, 0x0000, 16), kOk);
  const Bytes first = Pattern(16, 1);
  const Bytes second = Pattern(4, 99);
  ASSERT_EQ(Write(0x3D, 1, Mode::kMaced, 0, first), kOk);
  // The write is accepted but pending; a read still shows the committed copy.
  EXPECT_EQ(Read(0xBD, 1, Mode::kMaced, 0, 16, 16), kOk + Bytes(16, 0));
  ASSERT_EQ(host.Call({0xC7}), kOk);
  EXPECT_EQ(Read(0xBD, 1, Mode::kMaced, 0, 16, 16), kOk + first);
  ASSERT_EQ(Write(0x3D, 1, Mode::kMaced, 2, second), kOk);
  ASSERT_EQ(host.Call({0xA7}), kOk);
  // After the abort there is nothing to commit, and the card says so instead of reporting success.
  EXPECT_EQ(host.Call({0xC7}), St(DesfireStatus::kNoChanges));
  EXPECT_EQ(Read(0xBD, 1, Mode::kMaced, 0, 16, 16), kOk + first);
  // Selecting the application again drops what was not committed.
  ASSERT_EQ(Write(0x3D, 1, Mode::kMaced, 2, second), kOk);
  ASSERT_EQ(host.Call(Bytes{0x5A} + kAid), kOk);
  // Selecting ended the session as well, so the reads below need a new one.
  ASSERT_EQ(host.Authenticate(0, kZeroKey), kOk);
  EXPECT_EQ(host.Call({0xC7}), St(DesfireStatus::kNoChanges));
  EXPECT_EQ(Read(0xBD, 1, Mode::kMaced, 0, 16, 16), kOk + first);
}

// ---- Record files ---------------------------------------------------------------------------

Bytes Records(std::initializer_list<uint8_t> seeds, size_t size) {
  // The seeds are given oldest first, the order in which the card returns records.
  Bytes out;
  for (const uint8_t seed : seeds) out = out + Pattern(size, seed);
  return out;
}

TEST_F(CardTest, LinearRecordsFillUpAndReadNewestBackwards) {
  ASSERT_EQ(CreateRecords(0xC1, 1, Mode::kEnciphered, 0x0000, 10, 3), kOk);
  EXPECT_EQ(Read(0xBB, 1, Mode::kEnciphered, 0, 0, 0), St(DesfireStatus::kBoundaryError));
  for (uint8_t seed : {1, 2, 3}) {
    ASSERT_EQ(Write(0x3B, 1, Mode::kEnciphered, 0, Pattern(10, seed)), kOk);
    ASSERT_EQ(host.Call({0xC7}), kOk);
  }
  // With three records committed the file is full, and a linear file refuses rather than dropping
  // its oldest.
  EXPECT_EQ(Write(0x3B, 1, Mode::kEnciphered, 0, Pattern(10, 4)),
            St(DesfireStatus::kBoundaryError));
  // The offset counts back from the newest record, and the count reaches further back from there.
  // Of records 1, 2 and 3, offset 1 with count 2 gives 1 and 2; a count of 3 from there asks for
  // more than the two that remain.
  const struct {
    uint32_t offset;
    uint32_t count;
    Bytes expected;
  } cases[] = {
      {0, 0, kOk + Records({1, 2, 3}, 10)},      {0, 1, kOk + Records({3}, 10)},
      {1, 2, kOk + Records({1, 2}, 10)},         {2, 0, kOk + Records({1}, 10)},
      {1, 3, St(DesfireStatus::kBoundaryError)}, {3, 0, St(DesfireStatus::kBoundaryError)},
  };
  for (const auto& c : cases) {
    // Refusals are a single status byte, for which no data is expected.
    const size_t bytes = c.expected.size() > 1 ? c.expected.size() - 1 : 0;
    EXPECT_EQ(Read(0xBB, 1, Mode::kEnciphered, c.offset, c.count, bytes), c.expected)
        << c.offset << " " << c.count;
  }
  EXPECT_EQ(host.Call({0xF5, 1}),
            (Bytes{0x00, 0x03, 0x03, 0x00, 0x00, 10, 0, 0, 3, 0, 0, 3, 0, 0}));
}

TEST_F(CardTest, CyclicRecordsKeepOneFewerThanTheirMaximum) {
  ASSERT_EQ(CreateRecords(0xC0, 1, Mode::kMaced, 0x0000, 4, 3), kOk);
  for (uint8_t seed : {1, 2, 3, 4}) {
    ASSERT_EQ(Write(0x3B, 1, Mode::kMaced, 0, Pattern(4, seed)), kOk);
    ASSERT_EQ(host.Call({0xC7}), kOk);
  }
  // A maximum of 3 keeps two records, the third place being used for the one under construction.
  // After four commits, records 3 and 4 remain.
  EXPECT_EQ(Read(0xBB, 1, Mode::kMaced, 0, 0, 8), kOk + Records({3, 4}, 4));
  // Writes of one transaction build one record, zeros where nothing was written.
  ASSERT_EQ(Write(0x3B, 1, Mode::kMaced, 0, {0xAA}), kOk);
  ASSERT_EQ(Write(0x3B, 1, Mode::kMaced, 2, {0xBB, 0xCC}), kOk);
  // Offset 3 plus two bytes would end at 5 in a record of 4. The refusal does not discard the two
  // earlier writes, which the commit below still stores.
  EXPECT_EQ(Write(0x3B, 1, Mode::kMaced, 3, {0x01, 0x02}), St(DesfireStatus::kBoundaryError));
  ASSERT_EQ(host.Call({0xC7}), kOk);
  EXPECT_EQ(Read(0xBB, 1, Mode::kMaced, 0, 0, 8),
            (kOk + Pattern(4, 4) + Bytes{0xAA, 0x00, 0xBB, 0xCC}));
}

TEST_F(CardTest, ClearRecordFileAtCommit) {
  ASSERT_EQ(CreateRecords(0xC1, 1, Mode::kPlain, 0x1E00, 4, 5), kOk);  // read&write key 0
  ASSERT_EQ(Write(0x3B, 1, Mode::kPlain, 0, Pattern(4, 1)), kOk);
  ASSERT_EQ(host.Call({0xC7}), kOk);
  ASSERT_EQ(host.Call({0xEB, 1}), kOk);
  // Writing is free under these rights, so it is the pending clear that blocks it; a read
  // meanwhile shows the old record.
  EXPECT_EQ(Write(0x3B, 1, Mode::kPlain, 0, Pattern(4, 2)), St(DesfireStatus::kPermissionDenied));
  EXPECT_EQ(Read(0xBB, 1, Mode::kPlain, 0, 0, 4), kOk + Pattern(4, 1));
  ASSERT_EQ(host.Call({0xA7}), kOk);
  EXPECT_EQ(Read(0xBB, 1, Mode::kPlain, 0, 0, 4), kOk + Pattern(4, 1));
  ASSERT_EQ(host.Call({0xEB, 1}), kOk);
  ASSERT_EQ(host.Call({0xC7}), kOk);
  EXPECT_EQ(Read(0xBB, 1, Mode::kPlain, 0, 0, 0), St(DesfireStatus::kBoundaryError));
  ASSERT_EQ(host.Authenticate(1, kZeroKey), kOk);
  // Key 1 may read, but clearing takes the read&write right.
  EXPECT_EQ(host.Call({0xEB, 1}), St(DesfireStatus::kPermissionDenied));
  EXPECT_EQ(host.Call({0xEB, 9}), St(DesfireStatus::kFileNotFound));
}

// ---- Value files ----------------------------------------------------------------------------

TEST_F(CardTest, ValueInEveryMode) {
  const Mode modes[] = {Mode::kPlain, Mode::kMaced, Mode::kEnciphered};
  uint8_t fileNo = 1;
  for (const Mode mode : modes) {
    ASSERT_EQ(CreateValue(fileNo, mode, 0x0000, -100, 500, 42, 0), kOk);
    EXPECT_EQ(GetValue(fileNo, mode), kOk + Le(42, 4));
    ASSERT_EQ(Value(0x0C, fileNo, mode, 58), kOk);
    // 42 + 58 - 200 = -100, exactly the lower limit, which is still allowed.
    ASSERT_EQ(Value(0xDC, fileNo, mode, 200), kOk);
    EXPECT_EQ(GetValue(fileNo, mode), kOk + Le(42, 4));  // not committed yet
    ASSERT_EQ(host.Call({0xC7}), kOk);
    EXPECT_EQ(GetValue(fileNo, mode), kOk + Le(uint32_t(-100), 4));
    ++fileNo;
  }
  Bytes badMac = host.Protect(Mode::kMaced, Le(1, 4));
  // The value takes bytes 0 to 3, so byte 5 lies in the MAC. File 2 is the one with MACs.
  badMac[5] ^= 1;
  EXPECT_EQ(host.Call(Bytes{0x0C, 2} + badMac), St(DesfireStatus::kIntegrityError));
}

TEST_F(CardTest, ValueLimitsAndTransactions) {
  ASSERT_EQ(CreateValue(1, Mode::kPlain, 0x0000, 0, 100, 50, 1), kOk);
  // The steps build on each other. A refused step leaves the pending value alone: after the
  // refused debit of 21 it is still 20, so a credit of 80 reaches exactly 100. Limited credit
  // gives back at most the debits of the last committed transaction, and using part of it forfeits
  // the remainder.
  const struct {
    uint8_t code;
    int32_t amount;
    DesfireStatus status;
  } steps[] = {
      {0x0C, 51, DesfireStatus::kBoundaryError},   // above the upper limit
      {0xDC, 51, DesfireStatus::kBoundaryError},   // below the lower limit
      {0x0C, -1, DesfireStatus::kParameterError},  // amounts are never negative
      {0x1C, 1, DesfireStatus::kBoundaryError},    // no debit yet to give back
      {0xDC, 30, DesfireStatus::kOk},              // pending 20
      {0xDC, 21, DesfireStatus::kBoundaryError},
      {0x0C, 80, DesfireStatus::kOk},  // pending 100
      {0xC7, 0, DesfireStatus::kOk},
      {0x1C, 31, DesfireStatus::kBoundaryError},  // at most what was debited
      {0xDC, 70, DesfireStatus::kOk},             // pending 30
      {0xA7, 0, DesfireStatus::kOk},              // back to 100
      {0xDC, 10, DesfireStatus::kOk},
      {0xC7, 0, DesfireStatus::kOk},  // 90, 10 may come back
      {0x1C, 10, DesfireStatus::kOk},
      {0xC7, 0, DesfireStatus::kOk},  // 100
      {0xDC, 2, DesfireStatus::kOk},
      {0xC7, 0, DesfireStatus::kOk},  // 98, 2 may come back
      {0x1C, 1, DesfireStatus::kOk},
      {0x1C, 1, DesfireStatus::kBoundaryError},  // once a transaction
      {0xC7, 0, DesfireStatus::kOk},             // 99
      {0x1C, 1, DesfireStatus::kBoundaryError},  // the rest went with it
  };
  for (const auto& s : steps) {
    // Commit and abort concern the whole application and take neither a file number nor an amount.
    const Bytes command = s.code == 0xC7 || s.code == 0xA7
                              ? Bytes{s.code}
                              : Bytes{s.code, 1} + Le(static_cast<uint32_t>(s.amount), 4);
    EXPECT_EQ(host.Call(command), St(s.status)) << int{s.code} << " " << s.amount;
  }
  EXPECT_EQ(GetValue(1, Mode::kPlain), kOk + Le(99, 4));
}

TEST_F(CardTest, ValueRightsPerOperation) {
  // Read key 1, write key 2, read&write key 0; limited credit off.
  ASSERT_EQ(CreateValue(1, Mode::kMaced, 0x1200, 0, 100, 50, 0), kOk);
  const struct {
    uint8_t authKey;
    uint8_t code;
    DesfireStatus status;
  } cases[] = {
      {1, 0x6C, DesfireStatus::kOk},
      {1, 0xDC, DesfireStatus::kOk},
      {1, 0x0C, DesfireStatus::kPermissionDenied},
      {2, 0x0C, DesfireStatus::kPermissionDenied},
      {0, 0x0C, DesfireStatus::kOk},
      {2, 0x1C, DesfireStatus::kPermissionDenied},  // not enabled
      {1, 0x1C, DesfireStatus::kPermissionDenied},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(host.Authenticate(c.authKey, kZeroKey), kOk);
    const Bytes answer =
        c.code == 0x6C ? GetValue(1, Mode::kMaced) : Value(c.code, 1, Mode::kMaced, 1);
    // Only the status is compared, since a successful read brings the value along.
    EXPECT_EQ(answer[0], static_cast<uint8_t>(c.status)) << int{c.authKey} << " " << int{c.code};
  }
  card.Reset();
  ASSERT_EQ(host.Call(Bytes{0x5A} + kAid), kOk);
  EXPECT_EQ(host.Call({0x6C, 1}), St(DesfireStatus::kAuthenticationError));
  // No MAC is attached, yet the answer is about the missing session: the rights come before the
  // form of the data.
  EXPECT_EQ(host.Call(Bytes{0xDC, 1} + Le(1, 4)), St(DesfireStatus::kAuthenticationError));
}

// ---- The demo card --------------------------------------------------------------------------

TEST(DesfireDemo, LayoutAsDocumented) {
  DesfireCard card = DesfireCard::Personalised();
  Host host(card);
  const Bytes aid(rdrsim::kDemoAid.begin(), rdrsim::kDemoAid.end());
  EXPECT_EQ(host.Call({0x6A}), kOk + aid);
  ASSERT_EQ(host.Call(Bytes{0x5A} + aid), kOk);
  EXPECT_EQ(host.Call({0x45}), (Bytes{0x00, rdrsim::kDemoKeySettings, 0x02}));
  EXPECT_EQ(host.Call({0x6F}), (Bytes{0x00, 1, 2, 3, 4, 5}));
  const struct {
    uint8_t fileNo;
    Bytes settings;
  } files[] = {
      {rdrsim::kDemoStandardFile, {0x00, 0x00, 0x00, 0xE1, 32, 0, 0}},
      {rdrsim::kDemoBackupFile, {0x01, 0x01, 0x00, 0x11, 32, 0, 0}},
      {rdrsim::kDemoValueFile,
       Bytes{0x02, 0x03, 0x00, 0x11} + Le(0, 4) + Le(1000, 4) + Le(0, 4) + Bytes{0x01}},
      {rdrsim::kDemoLinearFile, {0x03, 0x00, 0x00, 0xE1, 16, 0, 0, 8, 0, 0, 0, 0, 0}},
      {rdrsim::kDemoCyclicFile, {0x04, 0x01, 0x00, 0x11, 8, 0, 0, 5, 0, 0, 0, 0, 0}},
  };
  for (const auto& f : files) {
    EXPECT_EQ(host.Call({0xF5, f.fileNo}), kOk + f.settings) << int{f.fileNo};
  }
  // The terminating zero of the literal is cut off, then the text is filled with zeros to the 32
  // bytes of the file.
  Bytes text(std::begin(rdrsim::kDemoText), std::end(rdrsim::kDemoText) - 1);
  text.resize(32, 0);
  // Read without a session and in plain form, because the read right of this file is free
  // (0xE100).
  EXPECT_EQ(host.Call(Bytes{0xBD, rdrsim::kDemoStandardFile} + Le(0, 3) + Le(0, 3)), kOk + text);

  // The value file has the rights 0x1100, so key 1 can read it, and the amount comes enciphered
  // under this session.
  ASSERT_EQ(host.Authenticate(1, rdrsim::kDemoKey1), kOk);
  const Bytes value = host.Call({0x6C, rdrsim::kDemoValueFile});
  EXPECT_EQ(host.Unprotect(Mode::kEnciphered, Bytes(value.begin() + 1, value.end()), 4),
            Le(100, 4));
  EXPECT_EQ(host.Authenticate(0, rdrsim::kDemoKey0), kOk);
  EXPECT_EQ(host.Authenticate(0, rdrsim::kDemoKey1), St(DesfireStatus::kAuthenticationError));
}

}  // namespace
}  // namespace simtest
