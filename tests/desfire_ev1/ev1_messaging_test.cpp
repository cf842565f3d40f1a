// The EV1 secure messaging against the card played on OpenSSL: enciphered commands and
// answers for every key type and length, ChangeKey across types, and every failure ending
// the session with its secrets wiped.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "crypto/crc32.h"
#include "desfire/ev1/key_version.h"
#include "desfire/ev1/secure_messaging.h"
#include "ev1_test_card.h"

namespace rdr {
namespace {

using test::Bytes;
using test::HexBytes;

struct Session {
  KeyType type;
  const char* name;
};
const Session kSessions[] = {{KeyType::kDes, "DES"},
                             {KeyType::k2K3Des, "2K3DES"},
                             {KeyType::k3K3Des, "3K3DES"},
                             {KeyType::kAes128, "AES"}};

// The random's length follows the key type and not the cipher block: 3K3DES has 8-byte blocks but
// exchanges 16-byte randoms, as AES does.
size_t RandomSize(KeyType type) {
  return type == KeyType::kAes128 || type == KeyType::k3K3Des ? 16 : 8;
}

// A session of the type with known randoms; returns its session key.
Bytes Open(Ev1Crypto& crypto, KeyType type, uint8_t keyNo = 0) {
  Bytes key(KeySize(type));
  // The bytes climb by 3, so the halves of a two-key DES key differ (10 against 28 in their first
  // bytes). With equal halves it would run as single DES and the 2K3DES case would test nothing of
  // its own.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x10 + 3 * i);
  Bytes rndA(RandomSize(type));
  Bytes rndB(RandomSize(type));
  for (size_t i = 0; i < rndA.size(); ++i) {
    rndA[i] = static_cast<uint8_t>(0xA0 + i);
    rndB[i] = static_cast<uint8_t>(0x50 + 7 * i);
  }
  // EXPECT is used because the ASSERT macros return without a value and do not compile in a
  // function that returns one.
  EXPECT_EQ(test::Authenticate(crypto, type, keyNo, key, rndA, rndB), Ev1Status::kOk);
  return Bytes(crypto.SessionKey(), crypto.SessionKey() + crypto.SessionKeySize());
}

// Checks that a session is over and its secrets gone. The loops run over the whole buffers,
// because SessionKeySize is already 0 and would hide bytes left behind. A failed ASSERT leaves
// only this helper, and the calling test goes on.
void ExpectEnded(const Ev1Crypto& crypto) {
  EXPECT_FALSE(crypto.Authenticated());
  EXPECT_EQ(crypto.SessionKeySize(), 0u);
  for (size_t i = 0; i < kMaxSessionKeySize; ++i) ASSERT_EQ(crypto.SessionKey()[i], 0);
  for (size_t i = 0; i < kMaxBlockSize; ++i) ASSERT_EQ(crypto.Iv()[i], 0);
}

// What the card sends for an enciphered answer: data ‖ CRC32(data ‖ status) ‖ zero bytes.
Bytes CardAnswer(const Ev1Crypto& crypto, KeyType type, const Bytes& sessionKey,
                 const Bytes& data) {
  Bytes plain = data;
  Bytes crcInput = data;
  // The status goes into the CRC but not into the plaintext; the host adds it again from the
  // status it received. Five data bytes with their CRC make 9 bytes, padded to 16.
  crcInput.push_back(0x00);
  const Bytes crc = test::Crc32Bytes(crcInput);
  plain.insert(plain.end(), crc.begin(), crc.end());
  while (plain.size() % BlockSize(type) != 0) plain.push_back(0);
  // The card chains from the IV the host holds at this moment, so the answer has to be built after
  // the last command and before the host deciphers.
  Bytes iv = test::IvOf(crypto);
  return test::CardCbc(type, sessionKey, iv, plain, true);
}

TEST(Ev1Messaging, EncipheredCommandCarriesCrcOfCommandHeaderAndData) {
  for (const auto& s : kSessions) {
    SCOPED_TRACE(s.name);
    Ev1Crypto crypto;
    const Bytes sessionKey = Open(crypto, s.type);
    const Bytes header = HexBytes("01 000000 0A0000");  // WriteData: file, offset, length
    const Bytes data = HexBytes("00112233445566778899");
    // Taken before the call, because EncipherCommand moves the session's IV on to the last block
    // of its cryptogram.
    Bytes iv = test::IvOf(crypto);
    uint8_t out[64];
    size_t length = 0;
    ASSERT_EQ(crypto.EncipherCommand(0x3D, header.data(), header.size(), data.data(), data.size(),
                                     out, sizeof out, &length),
              Ev1Status::kOk);
    const Bytes cryptogram(out, out + length);
    const Bytes plain = test::CardCbc(s.type, sessionKey, iv, cryptogram, false);
    // The CRC covers the command byte and the header, though neither is in the cryptogram: the
    // header travels in plain and is still protected.
    Bytes crcInput = {0x3D};
    crcInput.insert(crcInput.end(), header.begin(), header.end());
    crcInput.insert(crcInput.end(), data.begin(), data.end());
    Bytes expected = data;
    const Bytes crc = test::Crc32Bytes(crcInput);
    expected.insert(expected.end(), crc.begin(), crc.end());
    // Rounds up to whole blocks and fills with zeros: 10 data bytes and 4 of CRC make 14, which
    // becomes 16 with either block size.
    expected.resize((expected.size() + BlockSize(s.type) - 1) / BlockSize(s.type) *
                    BlockSize(s.type));
    EXPECT_EQ(plain, expected);
    EXPECT_EQ(test::IvOf(crypto),
              test::Slice(cryptogram, length - BlockSize(s.type), BlockSize(s.type)));
    // Short capacity: nothing happens.
    EXPECT_EQ(crypto.EncipherCommand(0x3D, header.data(), header.size(), data.data(), data.size(),
                                     out, length - 1, &length),
              Ev1Status::kBufferTooSmall);
    // A buffer that is too small is the caller's mistake and is found before the chain moves, so
    // the session stays usable, unlike after a faulty answer.
    EXPECT_TRUE(crypto.Authenticated());
  }
}

// A MACed command in two pieces gives the MAC of the whole, and both run the same IV on.
TEST(Ev1Messaging, CommandMacOverHeaderAndDataApart) {
  for (const auto& s : kSessions) {
    SCOPED_TRACE(s.name);
    Ev1Crypto whole;
    Ev1Crypto pieces;
    Open(whole, s.type);
    Open(pieces, s.type);
    const Bytes header = HexBytes("02 000000 140000");
    Bytes params = header;
    // With the command byte the first piece is 8 bytes: a full DES block but only half an AES
    // block. The whole is 28 bytes, which fills neither block size evenly, so the last block is
    // padded. The pieces must be joined before any padding is done.
    for (uint8_t i = 0; i < 20; ++i) params.push_back(i);
    uint8_t a[kEv1MacSize];
    uint8_t b[kEv1MacSize];
    ASSERT_EQ(whole.MacCommand(0x3D, params.data(), params.size(), a), Ev1Status::kOk);
    ASSERT_EQ(
        pieces.MacCommand(0x3D, header.data(), header.size(), params.data() + header.size(), 20, b),
        Ev1Status::kOk);
    EXPECT_EQ(Bytes(a, a + 8), Bytes(b, b + 8));
    // The MAC shows only 8 bytes of an AES block, so the IVs are compared to cover the rest of the
    // chain.
    EXPECT_EQ(test::IvOf(whole), test::IvOf(pieces));
  }
}

TEST(Ev1Messaging, EncipheredAnswerOfEveryLengthWithAndWithoutItsLength) {
  for (const auto& s : kSessions) {
    // The sizes lie around the block limits once the 4-byte CRC is added: 4 and 12 fill blocks of
    // 8 exactly, 12 and 28 fill blocks of 16, and their neighbours need padding or spill over. The
    // largest, 230, gives 234 and is padded to 240, the size of the plain buffer.
    for (size_t size : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 11u, 12u, 13u, 16u, 28u, 59u, 230u}) {
      SCOPED_TRACE(std::string(s.name) + " " + std::to_string(size));
      Ev1Crypto crypto;
      const Bytes sessionKey = Open(crypto, s.type);
      Bytes data(size);
      for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 37 + 1);
      // An expected length of 0 means that the caller does not know it, and the end of the data
      // has to be found from the CRC and the padding. The second pass names the length.
      for (size_t expected : {size_t{0}, size}) {
        if (expected == 0 && size == 0) continue;
        // Built anew in each pass, because the first answer has moved the IV and the same bytes
        // would no longer decipher.
        const Bytes cryptogram = CardAnswer(crypto, s.type, sessionKey, data);
        uint8_t plain[240];
        // Starts at a value that is none of the sizes, so a call that leaves it unwritten is
        // noticed.
        size_t length = 99;
        ASSERT_EQ(crypto.DecipherAnswer(cryptogram.data(), cryptogram.size(), 0x00, expected, plain,
                                        sizeof plain, &length),
                  Ev1Status::kOk);
        EXPECT_EQ(Bytes(plain, plain + length), data);
        EXPECT_EQ(test::IvOf(crypto), test::Slice(cryptogram, cryptogram.size() - BlockSize(s.type),
                                                  BlockSize(s.type)));
      }
    }
  }
}

TEST(Ev1Messaging, BrokenEncipheredAnswersEndTheSession) {
  enum class Fault { kCrc, kPadding, kPartialBlock, kTooLongForLength, kStatus };
  // An answer of 5 data bytes is 5 + 4 = 9 bytes, padded to 16. An expected length of 20 would
  // need at least 24, so 16 bytes cannot fit it. The CRC and padding faults are tried with the
  // length known and unknown, and must give the same status both ways.
  const struct {
    Fault fault;
    size_t expectedLength;
    Ev1Status status;
  } kCases[] = {
      {Fault::kCrc, 0, Ev1Status::kCrcFailed},
      {Fault::kCrc, 5, Ev1Status::kCrcFailed},
      {Fault::kPadding, 0, Ev1Status::kPaddingFailed},
      {Fault::kPadding, 5, Ev1Status::kPaddingFailed},
      {Fault::kPartialBlock, 0, Ev1Status::kLengthFailed},
      {Fault::kTooLongForLength, 20, Ev1Status::kLengthFailed},
      {Fault::kStatus, 0, Ev1Status::kCardStatus},
  };
  for (const auto& s : kSessions) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(s.name) + " fault " + std::to_string(static_cast<int>(c.fault)));
      Ev1Crypto crypto;
      const Bytes sessionKey = Open(crypto, s.type);
      const Bytes data = HexBytes("0102030405");
      Bytes plain = data;
      Bytes crcInput = data;
      crcInput.push_back(0x00);
      const Bytes crc = test::Crc32Bytes(crcInput);
      plain.insert(plain.end(), crc.begin(), crc.end());
      while (plain.size() % BlockSize(s.type) != 0) plain.push_back(0);
      // The CRC lies in bytes 5 to 8 behind the data, so byte 6 spoils the CRC alone. The last
      // byte, 15, is padding. Both are changed before enciphering, so the cryptogram itself is
      // well formed and only the check of the plaintext can find the fault.
      if (c.fault == Fault::kCrc) plain[6] ^= 0x01;
      if (c.fault == Fault::kPadding) plain.back() = 0x80;
      Bytes iv = test::IvOf(crypto);
      Bytes cryptogram = test::CardCbc(s.type, sessionKey, iv, plain, true);
      // One byte is taken off after enciphering, leaving 15, which is no whole number of blocks.
      if (c.fault == Fault::kPartialBlock) cryptogram.pop_back();
      uint8_t out[64] = {};
      size_t length = 0;
      const uint8_t status = c.fault == Fault::kStatus ? 0x9D : 0x00;
      EXPECT_EQ(crypto.DecipherAnswer(cryptogram.data(), cryptogram.size(), status,
                                      c.expectedLength, out, sizeof out, &length),
                c.status);
      // The buffer was zeroed above, so any plaintext released before the checks were done would
      // show here.
      EXPECT_EQ(Bytes(out, out + 8), Bytes(8, 0));  // nothing written
      ExpectEnded(crypto);
      // The ended session refuses further commands until a new authentication.
      EXPECT_EQ(crypto.MacCommand(0x6E, nullptr, 0, out), Ev1Status::kNotAuthenticated);
    }
  }
}

TEST(Ev1Messaging, WrongAnswerMacOrErrorStatusEndsTheSession) {
  for (const auto& s : kSessions) {
    SCOPED_TRACE(s.name);
    Ev1Crypto crypto;
    Open(crypto, s.type);
    uint8_t mac[kEv1MacSize];
    // The command MAC comes first, as in a real exchange, so that the answer is checked on the
    // chain it left.
    ASSERT_EQ(crypto.MacCommand(0x6E, nullptr, 0, mac), Ev1Status::kOk);
    Bytes answer = HexBytes("001000 0000000000000000");  // free memory, then a MAC that is wrong
    size_t length = 0;
    EXPECT_EQ(crypto.CheckAnswerMac(answer.data(), answer.size(), 0x00, &length),
              Ev1Status::kMacFailed);
    ExpectEnded(crypto);

    // The same object can be opened again after a session has ended, and the next case needs a
    // live session to see it end.
    Open(crypto, s.type);
    // An error status ends the session before the MAC counts: the answer is the same wrong one,
    // but the result is kCardStatus and not kMacFailed.
    EXPECT_EQ(crypto.CheckAnswerMac(answer.data(), answer.size(), 0xAE, &length),
              Ev1Status::kCardStatus);
    ExpectEnded(crypto);

    Open(crypto, s.type);
    // Seven bytes cannot even hold the 8-byte MAC.
    EXPECT_EQ(crypto.CheckAnswerMac(answer.data(), 7, 0x00, &length), Ev1Status::kLengthFailed);
    ExpectEnded(crypto);

    Open(crypto, s.type);
    // AF announces another frame and 00 is success, so both keep the session. Any other status,
    // such as 9D here, makes the card drop its authentication, and the host has to follow.
    EXPECT_TRUE(crypto.NoteStatus(0xAF));
    EXPECT_TRUE(crypto.NoteStatus(0x00));
    EXPECT_FALSE(crypto.NoteStatus(0x9D));
    ExpectEnded(crypto);
  }
}

TEST(Ev1Authentication, WrongCardCryptogramLeavesNothingAuthenticated) {
  for (const auto& s : kSessions) {
    SCOPED_TRACE(s.name);
    const Bytes key(KeySize(s.type), 0x42);
    Bytes rndA(RandomSize(s.type));
    // The bytes all differ, so RndA and its rotated form are not equal. With one repeated byte the
    // unrotated answer below would be a right one.
    for (size_t i = 0; i < rndA.size(); ++i) rndA[i] = static_cast<uint8_t>(0x17 + i);
    const Bytes rndB(RandomSize(s.type), 0x71);
    test::FixedRandom random(rndA);
    Bytes iv(BlockSize(s.type), 0);
    const Bytes first = test::CardCbc(s.type, key, iv, rndB, true);
    Ev1Crypto crypto;
    uint8_t reply[32];
    size_t replyLength = 0;
    // Short reply buffer, wrong cryptogram size: refused before anything is computed.
    EXPECT_EQ(crypto.BeginAuthentication(s.type, 0, key.data(), first.data(), first.size(), reply,
                                         2 * rndA.size() - 1, &replyLength),
              Ev1Status::kBufferTooSmall);
    EXPECT_EQ(crypto.BeginAuthentication(s.type, 0, key.data(), first.data(), first.size() - 1,
                                         reply, sizeof reply, &replyLength),
              Ev1Status::kLengthFailed);
    // The refused attempts above left nothing pending, so there is no authentication to finish.
    EXPECT_EQ(crypto.FinishAuthentication(first.data(), first.size()), Ev1Status::kBadArgument);

    ASSERT_EQ(crypto.BeginAuthentication(s.type, 0, key.data(), first.data(), first.size(), reply,
                                         sizeof reply, &replyLength),
              Ev1Status::kOk);
    // The result is dropped on purpose. The call is there to run iv on over the host's reply,
    // because the card's last cryptogram chains from the reply's final block. Without it the
    // answer would be wrong for the chaining and not for the missing rotation.
    test::CardCbc(s.type, key, iv, Bytes(reply, reply + replyLength), false);
    Bytes last = test::CardCbc(s.type, key, iv, rndA, true);  // RndA not rotated: wrong
    EXPECT_EQ(crypto.FinishAuthentication(last.data(), last.size()),
              Ev1Status::kAuthenticationFailed);
    ExpectEnded(crypto);
    // A failed authentication also ends the session before it.
    Open(crypto, s.type);
    // Three bytes are refused for their length, yet the session opened just before is gone:
    // starting an authentication gives up the old one, whether or not the new one gets anywhere.
    EXPECT_EQ(crypto.BeginAuthentication(s.type, 0, key.data(), first.data(), 3, reply,
                                         sizeof reply, &replyLength),
              Ev1Status::kLengthFailed);
    ExpectEnded(crypto);
  }
}

// A key given with its version runs as the card holds it: a DES key stays DES, a 2K3DES key
// with equal halves is 2K3DES once its version bits are in.
TEST(Ev1Authentication, KeyWithItsVersionRunsInItsCardForm) {
  const struct {
    KeyType type;
    // The 16 bytes for 2K3DES are the point of the case. The key bytes are all zero, but the
    // version bits make the halves differ, so the session key is a two-key one and not the 8 bytes
    // of single DES.
    size_t sessionKeySize;
  } kCases[] = {{KeyType::kDes, 8}, {KeyType::k2K3Des, 16}, {KeyType::k3K3Des, 24}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    Ev1Key key;
    key.type = c.type;
    key.version = 0x10;
    uint8_t form[kMaxKeySize];
    const size_t size = CardFormOf(key, form);
    const Bytes cardKey(form, form + size);  // what ChangeKey put on the card
    const Bytes rndA(RandomSize(c.type), 0x3C);
    Bytes rndB(RandomSize(c.type));
    for (size_t i = 0; i < rndB.size(); ++i) rndB[i] = static_cast<uint8_t>(i);
    test::FixedRandom random(rndA);
    // The card holds a DES key as 16 bytes with equal halves. Enciphering, deciphering and
    // enciphering under one key is single DES, so the card's side can run as 2K3DES and still
    // match a host that uses kDes.
    const KeyType cardType = c.type == KeyType::kDes ? KeyType::k2K3Des : c.type;
    Bytes iv(BlockSize(c.type), 0);
    const Bytes first = test::CardCbc(cardType, cardKey, iv, rndB, true);
    Ev1Crypto crypto;
    uint8_t reply[32];
    size_t replyLength = 0;
    ASSERT_EQ(crypto.BeginAuthentication(key, 0, first.data(), first.size(), reply, sizeof reply,
                                         &replyLength),
              Ev1Status::kOk);
    // Moves iv over the reply, so that the card's last cryptogram chains on it.
    test::CardCbc(cardType, cardKey, iv, Bytes(reply, reply + replyLength), false);
    const Bytes last = test::CardCbc(cardType, cardKey, iv, test::Rotated(rndA), true);
    ASSERT_EQ(crypto.FinishAuthentication(last.data(), last.size()), Ev1Status::kOk);
    EXPECT_EQ(crypto.SessionKeySize(), c.sessionKeySize);
  }
}

// ChangeKey under every session type to every key type, the authenticated key and another,
// read back as the card deciphers it.
TEST(Ev1Messaging, ChangeKeyPlaintextForEveryKeyType) {
  for (const auto& session : kSessions) {
    for (const auto& target : kSessions) {
      for (bool same : {true, false}) {
        SCOPED_TRACE(std::string(session.name) + " -> " + target.name +
                     (same ? " same" : " other"));
        Ev1Crypto crypto;
        const Bytes sessionKey = Open(crypto, session.type, 0);
        Ev1Key newKey;
        newKey.type = target.type;
        for (size_t i = 0; i < KeySize(target.type); ++i)
          newKey.bytes[i] = static_cast<uint8_t>(0xC0 + i);
        newKey.version = 0x5A;
        Ev1Key oldKey;
        oldKey.type = target.type;
        for (size_t i = 0; i < KeySize(target.type); ++i)
          oldKey.bytes[i] = static_cast<uint8_t>(7 * i);
        oldKey.version = 0x01;
        // The card master key's type bits with key 0; key 3 of an application otherwise.
        const uint8_t keyNumber = same ? KeyTypeBits(target.type) : 0x03;

        // The IV from before the call, needed to decipher the cryptogram as the card does.
        Bytes iv = test::IvOf(crypto);
        uint8_t out[48];
        size_t length = 0;
        ASSERT_EQ(crypto.ChangeKeyCryptogram(keyNumber, newKey, same ? nullptr : &oldKey, out,
                                             sizeof out, &length),
                  Ev1Status::kOk);
        const Bytes plain =
            test::CardCbc(session.type, sessionKey, iv, Bytes(out, out + length), false);

        uint8_t form[kMaxKeySize];
        const size_t size = CardFormOf(newKey, form);
        ASSERT_EQ(size, CardKeySize(target.type));
        Bytes newForm(form, form + size);
        // An AES key has no parity bits to hold a version; it is sent as a separate byte instead.
        if (target.type != KeyType::kAes128) {
          EXPECT_EQ(KeyVersionBits(form), 0x5A);
        }
        Bytes expected = newForm;
        if (!same) {
          // The old key as the card holds it, parity bits and all: its version is not set
          // into it again.
          uint8_t old[kMaxKeySize] = {};
          const size_t oldSize = KeySize(oldKey.type);
          std::memcpy(old, oldKey.bytes, oldSize);
          // A DES key is doubled to the 16 bytes the card stores, so that it covers the whole new
          // form in the XOR below.
          if (oldKey.type == KeyType::kDes) std::memcpy(old + oldSize, oldKey.bytes, oldSize);
          for (size_t i = 0; i < size; ++i) expected[i] ^= old[i];
        }
        // Added after the XOR, so the version goes out unmasked, but before the CRC, so it is
        // covered by it.
        if (target.type == KeyType::kAes128) expected.push_back(0x5A);
        // This CRC is taken over what is sent, that is over the XORed key, with the command byte
        // and the key number before it.
        Bytes crcInput = {0xC4, keyNumber};
        crcInput.insert(crcInput.end(), expected.begin(), expected.end());
        const Bytes crc = test::Crc32Bytes(crcInput);
        expected.insert(expected.end(), crc.begin(), crc.end());
        // The second CRC covers the new key alone, without XOR or version byte, so the card can
        // tell whether the old key it removed was the right one. A DES target then has 16 + 4 + 4
        // = 24 bytes: three whole blocks under a DES session, padded to 32 under AES.
        if (!same) {
          const Bytes crcNew = test::Crc32Bytes(newForm);
          expected.insert(expected.end(), crcNew.begin(), crcNew.end());
        }
        while (expected.size() % BlockSize(session.type) != 0) expected.push_back(0);
        EXPECT_EQ(plain, expected);
      }
    }
  }
}

TEST(KeyVersion, ParityBitsCarryTheVersionAndKeepTripleDesHalvesApart) {
  for (unsigned version = 0; version < 256; ++version) {
    SCOPED_TRACE(version);
    for (KeyType type : {KeyType::kDes, KeyType::k2K3Des, KeyType::k3K3Des}) {
      Ev1Key key;
      key.type = type;
      key.version = static_cast<uint8_t>(version);
      uint8_t form[kMaxKeySize];
      const size_t size = CardFormOf(key, form);
      ASSERT_EQ(KeyVersionBits(form), version);
      const bool halvesEqual = Bytes(form, form + 8) == Bytes(form + 8, form + 16);
      // A DES key repeats its version bits in both halves. For the longer keys the second half
      // must differ for every version, or a two-key DES key with equal halves would be taken for
      // single DES.
      ASSERT_EQ(halvesEqual, type == KeyType::kDes);
      for (size_t i = 0; i < size; ++i) ASSERT_EQ(form[i] & 0xFE, 0);  // only parity bits set
    }
  }
  // Bit 7-n of the version is bit 0 of byte n: 0x10 sets byte 3.
  Ev1Key des;
  des.type = KeyType::kDes;
  des.version = 0x10;
  uint8_t form[kMaxKeySize];
  CardFormOf(des, form);
  EXPECT_EQ(Bytes(form, form + 16), HexBytes("00000001000000000000000100000000"));
  // The second half carries the version bits inverted: byte 3 is 01 in the first half and 00 in
  // the second, and the other bytes the reverse.
  des.type = KeyType::k2K3Des;
  CardFormOf(des, form);
  EXPECT_EQ(Bytes(form, form + 16), HexBytes("00000001000000000101010001010101"));
  Ev1Key aes;
  aes.version = 0x10;
  EXPECT_EQ(CardFormOf(aes, form), 16u);
  EXPECT_EQ(Bytes(form, form + 16), Bytes(16, 0));  // its version is a byte of its own
}

// The legacy 0x0A against the first generation's card: it enciphers, the host deciphers to send.
TEST(LegacyAuthentication, SessionOfItsOwnWithTheFirstGenerationMessaging) {
  const Bytes key = HexBytes("00112233445566778899AABBCCDDEEFF");
  const Bytes rndA = HexBytes("0102030405060708");
  const Bytes rndB = HexBytes("F0E0D0C0B0A09080");
  // CBC over a single block from a zero IV is plain ECB, which lets the card's side work block by
  // block.
  auto ecb = [&](const Bytes& block, bool encrypt) {
    Bytes zero(8, 0);
    return test::CardCbc(KeyType::k2K3Des, key, zero, block, encrypt);
  };
  test::FixedRandom random(rndA);
  Ev1Crypto crypto;
  const Bytes first = ecb(rndB, true);
  uint8_t reply[16];
  size_t replyLength = 0;
  ASSERT_EQ(crypto.BeginLegacyAuthentication(0, key.data(), first.data(), first.size(), reply,
                                             sizeof reply, &replyLength),
            Ev1Status::kOk);
  ASSERT_EQ(replyLength, 16u);
  const Bytes r1(reply, reply + 8);
  // The host sent D(RndA) and then D(RndB' ^ first block). The card enciphers each block, and XORs
  // the second with the first block as it was received, to get both values back.
  Bytes r2 = ecb(Bytes(reply + 8, reply + 16), true);
  for (size_t i = 0; i < 8; ++i) r2[i] ^= r1[i];
  EXPECT_EQ(ecb(r1, true), rndA);
  EXPECT_EQ(r2, test::Rotated(rndB));
  const Bytes last = ecb(test::Rotated(rndA), true);
  ASSERT_EQ(crypto.FinishAuthentication(last.data(), last.size()), Ev1Status::kOk);
  EXPECT_EQ(crypto.Scheme(), AuthScheme::kLegacy);
  // The key interleaves the randoms: RndA 0-3, RndB 0-3, RndA 4-7, RndB 4-7. The low bits stay as
  // they were drawn (01, 03, 05), while the EV1 session keys have them cleared.
  EXPECT_EQ(Bytes(crypto.SessionKey(), crypto.SessionKey() + 16),
            HexBytes("01020304F0E0D0C005060708B0A09080"));
  // EV1 messaging is not this session's.
  uint8_t mac[kEv1MacSize];
  EXPECT_EQ(crypto.MacCommand(0x6E, nullptr, 0, mac), Ev1Status::kNotAuthenticated);

  // The 4-byte MAC: DES CBC-MAC from zero over the zero-padded data.
  const Bytes data = HexBytes("0102030405060708090A");
  Bytes padded = data;
  padded.resize(16, 0);
  Bytes zero(8, 0);
  const Bytes sessionKey(crypto.SessionKey(), crypto.SessionKey() + 16);
  auto ecbUnder = [](const Bytes& k, const Bytes& block) {
    Bytes noChain(8, 0);
    return test::CardCbc(KeyType::k2K3Des, k, noChain, block, true);
  };
  const Bytes chained = test::CardCbc(KeyType::k2K3Des, sessionKey, zero, padded, true);
  ASSERT_EQ(crypto.LegacyMac(data.data(), data.size(), mac), Ev1Status::kOk);
  // The 10 bytes are padded to 16, so the MAC is the first 4 bytes of the second block.
  EXPECT_EQ(Bytes(mac, mac + 4), test::Slice(chained, 8, 4));

  uint8_t cryptogram[24];
  size_t length = 0;
  ASSERT_EQ(crypto.LegacyEncipher(data.data(), data.size(), cryptogram, sizeof cryptogram, &length),
            Ev1Status::kOk);
  EXPECT_EQ(length, 16u);
  // ChangeKey, both forms, read back in the card's way: E of each block, chained on the
  // cryptogram before it.
  const Bytes newKey = HexBytes("F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF");
  const Bytes oldKey = HexBytes("000102030405060708090A0B0C0D0E0F");
  for (bool xorForm : {false, true}) {
    uint8_t out[24];
    ASSERT_EQ(crypto.LegacyChangeKeyCryptogram(newKey.data(), xorForm ? oldKey.data() : nullptr,
                                               out, sizeof out, &length),
              Ev1Status::kOk);
    ASSERT_EQ(length, 24u);
    Bytes plain;
    Bytes previous(8, 0);
    for (size_t at = 0; at < 24; at += 8) {
      Bytes block = ecbUnder(sessionKey, Bytes(out + at, out + at + 8));
      // The XOR is with the cryptogram block before this one, so previous has to be replaced only
      // after block has been used.
      for (size_t i = 0; i < 8; ++i) block[i] ^= previous[i];
      plain.insert(plain.end(), block.begin(), block.end());
      previous = Bytes(out + at, out + at + 8);
    }
    Bytes expected = newKey;
    if (xorForm) {
      // With an old key the field holds new XOR old, and without one the new key itself.
      for (size_t i = 0; i < 16; ++i) expected[i] ^= oldKey[i];
    }
    EXPECT_EQ(test::Slice(plain, 0, 16), expected);
    // A 2-byte CRC follows the 16 key bytes, so the zero padding starts at 18. The XOR form
    // carries a second CRC for the new key, and its padding starts at 20. Both forms fill the 24
    // bytes.
    EXPECT_EQ(test::Slice(plain, xorForm ? 20 : 18, xorForm ? 4 : 6), Bytes(xorForm ? 4 : 6, 0));
  }

  uint8_t bad[16] = {};
  // Sixteen zero bytes are a well-formed cryptogram by length, so the failure comes from the CRC
  // after deciphering, and it ends a legacy session just as it does an EV1 one.
  EXPECT_EQ(crypto.LegacyDecipher(bad, sizeof bad, data.size(), bad), Ev1Status::kCrcFailed);
  ExpectEnded(crypto);
}

TEST(LegacyAuthentication, WrongProofLeavesNothingAuthenticated) {
  const Bytes key(16, 0);
  test::FixedRandom random(HexBytes("0102030405060708"));
  Ev1Crypto crypto;
  // Any 8 bytes decipher to some RndB, so the first step cannot tell a wrong card and succeeds.
  const Bytes first = HexBytes("1122334455667788");
  uint8_t reply[16];
  size_t replyLength = 0;
  ASSERT_EQ(crypto.BeginLegacyAuthentication(0, key.data(), first.data(), first.size(), reply,
                                             sizeof reply, &replyLength),
            Ev1Status::kOk);
  // Sending the first cryptogram back is no encipherment of the rotated RndA, so the proof fails
  // and the pending secrets must be wiped.
  EXPECT_EQ(crypto.FinishAuthentication(first.data(), first.size()),
            Ev1Status::kAuthenticationFailed);
  ExpectEnded(crypto);
}

}  // namespace
}  // namespace rdr
