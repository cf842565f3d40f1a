// The simulated SAM's command set, driven as the library drives it: host authentication, card
// authentication against a card side written here (and against the simulated DESFire card), the
// card session's MAC and cipher work, change-key cryptograms, key entries and status words.
// The host and card sides use OpenSSL directly.
#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <optional>

#include "rdrsim/desfire_card.h"
#include "rdrsim/sam.h"

namespace samtest {
namespace {

using rdrsim::Bytes;
using rdrsim::SimulatedSam;
using Key = std::array<uint8_t, 16>;
using Block = std::array<uint8_t, 8>;

// The left operand is a copy, so header + data + Le can be chained without changing the parts.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Keys and blocks become Bytes here so that they can be joined with + and compared with answers.
template <size_t N>
Bytes B(const std::array<uint8_t, N>& a) {
  return Bytes(a.begin(), a.end());
}

// Two-key triple DES: the first half of the key serves the outer passes, the second half the
// middle one. When both halves are equal, two passes cancel and the result is single DES, which is
// how kDes works. The key setup is the unchecked one because test keys such as k3Des, which starts
// with 00, lack odd parity, and session keys are made from random bytes.
Block Des(const Key& key, const Block& in, int direction) {
  DES_key_schedule k1, k2;
  DES_cblock half, i, o;
  std::memcpy(half, key.data(), 8);
  DES_set_key_unchecked(&half, &k1);
  std::memcpy(half, key.data() + 8, 8);
  DES_set_key_unchecked(&half, &k2);
  std::memcpy(i, in.data(), 8);
  DES_ecb3_encrypt(&i, &o, &k1, &k2, &k1, direction);
  Block out;
  std::memcpy(out.data(), o, 8);
  return out;
}
Block E(const Key& k, const Block& b) {
  return Des(k, b, DES_ENCRYPT);
}
Block D(const Key& k, const Block& b) {
  return Des(k, b, DES_DECRYPT);
}

// There is no bounds check: at least eight bytes must follow the offset, so callers test the
// answer's size first.
Block At(const Bytes& data, size_t o) {
  Block b;
  std::memcpy(b.data(), data.data() + o, 8);
  return b;
}
Block Xor(Block a, const Block& b) {
  for (size_t i = 0; i < 8; ++i) a[i] ^= b[i];
  return a;
}
// Rotates by a whole byte, not a bit: 1 2 3 4 5 6 7 8 becomes 2 3 4 5 6 7 8 1. Both
// authentications use it to prove knowledge of the other side's random number.
Block Rotl(const Block& b) {
  return {b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[0]};
}
Block Random() {
  Block b;
  RAND_bytes(b.data(), 8);
  return b;
}
Key Pair(const Bytes& first, const Bytes& second) {
  Key k;
  std::memcpy(k.data(), first.data(), 8);
  std::memcpy(k.data() + 8, second.data(), 8);
  return k;
}

// The chains, each from eight zero bytes: CBC encipher (what cards send, MACs), its inverse,
// and the native DESFire host's send mode with its inverse (what a card does on receipt).
enum class Chain { kCbc, kUndoCbc, kSend, kUndoSend };
// In each mode the fed-back block is the cryptogram: the output when enciphering, the input when
// undoing. A send mode enciphers with the DES decrypt operation, so that the card can undo it with
// encryption alone. Bytes after the last whole block are dropped, so plain data must go through
// Padded first.
Bytes Chained(Chain chain, const Key& key, const Bytes& data) {
  Bytes out;
  Block prev{};
  for (size_t o = 0; o + 8 <= data.size(); o += 8) {
    const Block x = At(data, o);
    Block y;
    switch (chain) {
      case Chain::kCbc:
        y = prev = E(key, Xor(x, prev));
        break;
      case Chain::kUndoCbc:
        // The xor needs the previous cryptogram block, so prev may take the current one only
        // afterwards.
        y = Xor(D(key, x), prev), prev = x;
        break;
      case Chain::kSend:
        y = prev = D(key, Xor(x, prev));
        break;
      case Chain::kUndoSend:
        y = Xor(E(key, x), prev), prev = x;
        break;
    }
    out.insert(out.end(), y.begin(), y.end());
  }
  return out;
}

// Rounds up to whole blocks: 10 bytes become 16, while 8 bytes or none stay as they are. No marker
// is added, so the receiver has to know the data length.
Bytes Padded(Bytes data) {
  data.resize((data.size() + 7) / 8 * 8, 0x00);
  return data;
}

// The CRC of ISO 14443 type A, low byte first. No input gives 63 63; the single byte 63 cancels
// the low half of the start value and gives 63 00.
Bytes Crc(const Bytes& data) {
  uint16_t crc = 0x6363;
  for (uint8_t byte : data) {
    byte ^= static_cast<uint8_t>(crc & 0xFF);
    byte ^= static_cast<uint8_t>(byte << 4);
    crc = static_cast<uint16_t>((crc >> 8) ^ (byte << 8) ^ (byte << 3) ^ (byte >> 4));
  }
  return {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
}

// The MAC is the first four bytes of the last CBC block. The data must not be empty, since there
// would be no last block to take them from.
Bytes Mac(const Key& key, const Bytes& data) {
  Bytes chain = Chained(Chain::kCbc, key, Padded(data));
  return Bytes(chain.end() - 8, chain.end() - 4);
}

// A CBC pass over the key's own halves, with the diversification input as the starting value. The
// second half depends on the first, so even a single DES key, whose halves are equal, generally
// turns into one with two different halves.
Key Diversified(const Key& key, const Bytes& tagged) {
  const Block c1 = E(key, Xor(At(B(key), 0), At(tagged, 0)));
  const Block c2 = E(key, Xor(At(B(key), 8), c1));
  return Pair(B(c1), B(c2));
}

// The first half takes bytes 0 to 3 of both random numbers, the second half bytes 4 to 7. For a
// single DES key the first half is repeated, so the triple DES in Des acts as single DES with the
// session key too.
Key SessionOf(const Block& a, const Block& b, bool single) {
  Bytes first = {a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]};
  Bytes second = single ? first : Bytes{a[4], a[5], a[6], a[7], b[4], b[5], b[6], b[7]};
  return Pair(first, second);
}

// The halves differ, so this is a real two-key triple DES key.
const Key k3Des = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
// Equal halves make this a single DES key, which leads to a session key with equal halves as well.
const Key kDes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                  0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const Key kOther = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87,
                    0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};
// Exactly one block, because Diversified reads eight bytes of it and the SAM commands carry it as
// eight bytes.
const Bytes kDiv = {0x88, 0x04, 0x52, 0x1C, 0x7A, 0x2B, 0x3D, 0x80};

// The last two bytes, high byte first: 90 AF reads as 0x90AF. A shorter answer gives 0, which
// equals no status the tests expect.
uint16_t Sw(const Bytes& inf) {
  return inf.size() < 2 ? 0 : static_cast<uint16_t>(inf[inf.size() - 2] << 8 | inf.back());
}
Bytes Data(const Bytes& inf) {
  return inf.size() < 2 ? Bytes{} : Bytes(inf.begin(), inf.end() - 2);
}

// The host end of the T=1 link, as the library frames its SAM commands.
class Host {
 public:
  // The tests rely on these entries: 5 is triple DES in version 1, 6 is single DES in version 2,
  // and 7 is the new key for the change-key tests in version 0.
  Host() {
    sam_.PowerOn();
    sam_.SetKey(5, k3Des.data(), 1);
    sam_.SetKey(6, kDes.data(), 2);
    sam_.SetKey(7, kOther.data(), 0);
  }
  SimulatedSam& Sam() { return sam_; }

  // Wraps the command as a T=1 block: address byte 0, sequence byte, length, the command and an
  // xor over everything before it. The length has one byte, so a command must stay within it; the
  // longest here deciphers 230 bytes and takes 5 + 3 + 232 + 1 = 241.
  Bytes Send(const Bytes& apdu) {
    Bytes block = {0x00, sequence_, static_cast<uint8_t>(apdu.size())};
    block = block + apdu;
    uint8_t lrc = 0;
    for (uint8_t b : block) lrc ^= b;
    block.push_back(lrc);
    // Information blocks alternate between sequence bytes 00 and 40. The bit is kept here for the
    // life of the Host, so commands must all pass through Send to stay in step with the SAM.
    sequence_ ^= 0x40;
    const Bytes answer = sam_.OnBlock(block);
    EXPECT_GE(answer.size(), 4u);
    // Three bytes of prologue and the check byte are the least a block can have; with fewer, the
    // iterators below would cross.
    if (answer.size() < 4) return {};
    return Bytes(answer.begin() + 3, answer.end() - 1);
  }

 private:
  SimulatedSam sam_;
  uint8_t sequence_ = 0;
};

// A native DESFire card's side of the authentication.
struct TestCard {
  Key key;
  // Challenge sets rndB and Answer sets rndA, so Session gives the right key only after both have
  // run.
  Block rndA{}, rndB{};
  Bytes Challenge() {
    rndB = Random();
    return B(E(key, rndB));
  }
  // Expects the 16 bytes the SAM made in send mode. Encrypting the first block gives rndA;
  // encrypting the second and xoring it with the first must give rndB rotated. A mismatch means
  // that the SAM holds another key, and the card then gives no answer.
  std::optional<Bytes> Answer(const Bytes& t) {
    const Block t1 = At(t, 0);
    rndA = E(key, t1);
    if (Xor(E(key, At(t, 8)), t1) != Rotl(rndB)) return std::nullopt;
    return B(E(key, Rotl(rndA)));
  }
  Key Session() const {
    // The choice goes by the key the card really holds, so a diversified single DES key with
    // unequal halves gets a full two-part session key.
    return SessionOf(rndA, rndB, std::equal(key.begin(), key.begin() + 8, key.begin() + 8));
  }
};

// Card authentication through the SAM with entry 5 or 6; the card's session key.
std::optional<Key> AuthenticateCard(Host& host, uint8_t entry, uint8_t version, const Key& cardKey,
                                    bool diversify = false, uint8_t cla = 0x80) {
  TestCard card{cardKey};
  // Entry, version and challenge make 10 data bytes; the diversification input raises that to 18.
  Bytes data = Bytes{entry, version} + card.Challenge();
  if (diversify) data = data + kDiv;
  const Bytes first = host.Send(Bytes{cla, 0x0A, static_cast<uint8_t>(diversify ? 1 : 0), 0x00,
                                      static_cast<uint8_t>(data.size())} +
                                data + Bytes{0x00});
  EXPECT_EQ(Sw(first), 0x90AF);
  // The check above reports the failure; this return keeps the card from reading blocks that are
  // not there. A good answer has 16 bytes and the status, 18 in all.
  if (Sw(first) != 0x90AF || first.size() != 18) return std::nullopt;
  std::optional<Bytes> final = card.Answer(Data(first));
  EXPECT_TRUE(final) << "the SAM's cryptogram convinces the card";
  if (!final) return std::nullopt;
  // P1 is 0 in the second step even for a diversified key: the choice was made in the first. The
  // class byte must be the same in both, as it selects the channel on which the session opens.
  const Bytes second = host.Send(Bytes{cla, 0x0A, 0x00, 0x00, 0x08} + *final);
  EXPECT_EQ(second, (Bytes{0x90, 0x00}));
  if (second != Bytes{0x90, 0x00}) return std::nullopt;
  return card.Session();
}

TEST(SamCardAuth, AuthenticatesANativeCardAndDumpsTheSessionKey) {
  struct Case {
    const char* what;
    uint8_t entry, version;
    Key key;
    bool diversify;
  };
  for (const Case& c :
       {Case{"3DES", 5, 1, k3Des, false}, Case{"DES", 6, 2, kDes, false},
        Case{"3DES diversified", 5, 1, k3Des, true}, Case{"DES diversified", 6, 2, kDes, true}}) {
    Host host;
    // The card holds the finished diversified key, while the SAM has to derive the same one from
    // its entry and kDiv.
    const Key cardKey = c.diversify ? Diversified(c.key, kDiv) : c.key;
    std::optional<Key> session = AuthenticateCard(host, c.entry, c.version, cardKey, c.diversify);
    ASSERT_TRUE(session) << c.what;
    // Comparing the dump with the card's own result shows that both sides derived the same session
    // key, not just that the exchange ended well.
    const Bytes dump = host.Send({0x80, 0xD5, 0x00, 0x00, 0x00});
    EXPECT_EQ(dump, (B(*session) + Bytes{0x90, 0x00})) << c.what;
    // Diversified DES is left out, since its key no longer has equal halves.
    if (!c.diversify && c.key == kDes) {
      EXPECT_TRUE(std::equal(dump.begin(), dump.begin() + 8, dump.begin() + 8)) << "single DES";
    }
  }
}

TEST(SamCardAuth, RefusesAWrongCardCryptogramAndUnknownKeys) {
  Host host;
  TestCard card{k3Des};
  const Bytes step1 = Bytes{0x80, 0x0A, 0x00, 0x00, 0x0A, 5, 1} + card.Challenge() + Bytes{0x00};
  ASSERT_EQ(Sw(host.Send(step1)), 0x90AF);
  // The library sends eight zeros when the card's final answer is unusable.
  EXPECT_EQ(host.Send(Bytes{0x80, 0x0A, 0x00, 0x00, 0x08} + Bytes(8, 0x00)), (Bytes{0x63, 0x00}));
  // The same bytes now get 69 85 instead of 63 00: the failed attempt used up the first step, so a
  // retry must start with a new challenge.
  EXPECT_EQ(host.Send(Bytes{0x80, 0x0A, 0x00, 0x00, 0x08} + Bytes(8, 0x00)), (Bytes{0x69, 0x85}));
  // A failed authentication leaves no session whose key could be dumped.
  EXPECT_EQ(host.Send({0x80, 0xD5, 0x00, 0x00, 0x00}), (Bytes{0x69, 0x82}));
  EXPECT_EQ(host.Send(Bytes{0x80, 0x0A, 0x00, 0x00, 0x0A, 5, 9} + Bytes(8, 0x11) + Bytes{0x00}),
            (Bytes{0x6A, 0x88}))
      << "no key of version 9";
  EXPECT_EQ(host.Send(Bytes{0x80, 0x0A, 0x01, 0x00, 0x0A, 5, 1} + Bytes(8, 0x11) + Bytes{0x00}),
            (Bytes{0x67, 0x00}))
      << "option 1 without diversification input";
}

// Reads the simulated DESFire card's MACed and enciphered demo files with the SAM checking them.
TEST(SamCardAuth, WorksWithTheSimulatedDesfireCard) {
  rdrsim::DesfireCard card = rdrsim::DesfireCard::Personalised();
  Host host;
  // The SAM plays the reader's side, so it needs the card's demo key 1 in an entry of its own.
  host.Sam().SetKey(20, rdrsim::kDemoKey1.data(), 0);
  ASSERT_EQ(card.Process(Bytes{0x5A} + B(rdrsim::kDemoAid)), Bytes{0x00});
  const Bytes challenge = card.Process({0x0A, 0x01});
  ASSERT_EQ(challenge.size(), 9u);
  // Native card answers start with their status byte. AF asks for another frame, and the eight
  // challenge bytes follow it.
  ASSERT_EQ(challenge[0], 0xAF);
  const Bytes first = host.Send(Bytes{0x80, 0x0A, 0x00, 0x00, 0x0A, 20, 0} +
                                Bytes(challenge.begin() + 1, challenge.end()) + Bytes{0x00});
  ASSERT_EQ(Sw(first), 0x90AF);
  const Bytes final = card.Process(Bytes{0xAF} + Data(first));
  ASSERT_EQ(final.size(), 9u);
  ASSERT_EQ(final[0], 0x00);
  ASSERT_EQ(host.Send(Bytes{0x80, 0x0A, 0x00, 0x00, 0x08} + Bytes(final.begin() + 1, final.end())),
            (Bytes{0x90, 0x00}));

  // Backup file 2, MACed: 32 data bytes and their MAC.
  const Bytes read = card.Process({0xBD, rdrsim::kDemoBackupFile, 0, 0, 0, 32, 0, 0});
  ASSERT_EQ(read.size(), 1u + 32u + 4u);
  ASSERT_EQ(read[0], 0x00);
  // Dropping the card's status leaves data followed by MAC, the order in which the SAM's verify
  // command takes its 36 bytes.
  const Bytes macced(read.begin() + 1, read.end());
  EXPECT_EQ(host.Send(Bytes{0x80, 0x5C, 0x00, 0x00, 36} + macced), (Bytes{0x90, 0x00}));

  // Value file 3, enciphered: the value 100 in one block.
  const Bytes value = card.Process({0x6C, rdrsim::kDemoValueFile});
  ASSERT_EQ(value.size(), 9u);
  ASSERT_EQ(value[0], 0x00);
  // The 11 bytes are a three-byte length, low byte first, and one cipher block. The length 4 tells
  // the SAM where the value ends; the CRC and two zeros fill the rest of the block.
  EXPECT_EQ(host.Send(Bytes{0x80, 0xDD, 0x00, 0x00, 11, 4, 0, 0} +
                      Bytes(value.begin() + 1, value.end()) + Bytes{0x00}),
            (Bytes{100, 0, 0, 0, 0x90, 0x00}));

  // A debit of 5, enciphered by the SAM, is taken by the card and shows after the commit.
  const Bytes debit = host.Send({0x80, 0xED, 0x00, 0x00, 0x04, 5, 0, 0, 0, 0x00});
  // Four bytes of amount and two of CRC are padded to one block; with the status that makes 10.
  ASSERT_EQ(debit.size(), 10u);
  EXPECT_EQ(card.Process(Bytes{0xDC, rdrsim::kDemoValueFile} + Data(debit)), Bytes{0x00});
  EXPECT_EQ(card.Process({0xC7}), Bytes{0x00});
  const Bytes after = card.Process({0x6C, rdrsim::kDemoValueFile});
  ASSERT_EQ(after.size(), 9u);
  EXPECT_EQ(host.Send(Bytes{0x80, 0xDD, 0x00, 0x00, 11, 4, 0, 0} +
                      Bytes(after.begin() + 1, after.end()) + Bytes{0x00}),
            (Bytes{95, 0, 0, 0, 0x90, 0x00}));
}

// The host's side of the A4 exchange, as the library computes it.
struct HostAuthResult {
  uint16_t sw = 0;
  Key session{};
};
// The SAM sends rndB enciphered, the host returns rndA and the rotated rndB in CBC, and the SAM
// proves itself with the rotated rndA. Unlike a native card, the host deciphers with D. The
// returned status comes from the step at which the exchange ended. Bit 01 of the mode adds
// diversification; the pass-through modes finish in one step and are sent directly by their own
// test.
HostAuthResult AuthenticateHost(Host& host, uint8_t mode, uint8_t entry, uint8_t version,
                                const Key& hostKey) {
  const bool diversify = (mode & 0x01) != 0;
  Bytes data = {entry, version};
  if (diversify) data = data + kDiv;
  const Bytes first = host.Send(Bytes{0x80, 0xA4, mode, 0x00, static_cast<uint8_t>(data.size())} +
                                data + Bytes{0x00});
  if (first.size() != 10 || Sw(first) != 0x90AF) return {Sw(first), {}};
  const Key k = diversify ? Diversified(hostKey, kDiv) : hostKey;
  const Block rndB = D(k, At(first, 0));
  const Block rndA = Random();
  const Bytes c = Chained(Chain::kCbc, k, B(rndA) + B(Rotl(rndB)));
  // As with the card, P1 goes back to 0 in the second step whatever the mode was.
  const Bytes second = host.Send(Bytes{0x80, 0xA4, 0x00, 0x00, 0x10} + c + Bytes{0x00});
  if (second.size() != 10 || Sw(second) != 0x9000) return {Sw(second), {}};
  EXPECT_EQ(D(k, At(second, 0)), Rotl(rndA)) << "the SAM proves the key";
  // The original host key decides this, not the diversified k. With kDes in mode 01 the session
  // key repeats its first half although the halves of k generally differ; TestCard::Session looks
  // at the key in use instead.
  const bool single = std::equal(hostKey.begin(), hostKey.begin() + 8, hostKey.begin() + 8);
  return {0x9000, SessionOf(rndA, rndB, single)};
}

// A key entry as C1 carries it: keys A, B, C, DF AID, DF key no, CEK no and version, KUC ref,
// SET, the three versions.
Bytes EntryLayout(const Key& keyA, uint8_t versionA) {
  // The three keys take 48 bytes and the settings 12, so an entry has 60; CRC and padding bring it
  // to the 64 that ChangeEntry sends.
  Bytes entry = B(keyA) + Bytes(32, 0x00) +
                Bytes{0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, versionA, 0x00, 0x00};
  return entry;
}

// The CRC covers the unpadded layout and is enciphered along with it, so the SAM can tell an entry
// made with the wrong session key. Without a session the same bytes go out plain, as pass-through
// mode expects.
Bytes ChangeEntry(uint8_t entry, Bytes layout, const std::optional<Key>& session) {
  Bytes data = Padded(layout + Crc(layout));
  if (session) data = Chained(Chain::kCbc, *session, data);
  return Bytes{0x80, 0xC1, entry, 0xFF, static_cast<uint8_t>(data.size())} + data;
}

TEST(SamHostAuth, ProvesTheKeyAndProtectsEntryChanges) {
  struct Case {
    const char* what;
    uint8_t mode, entry, version;
    Key key;
  };
  for (const Case& c :
       {Case{"3DES", 0x00, 5, 1, k3Des}, Case{"DES", 0x00, 6, 2, kDes},
        Case{"3DES diversified", 0x01, 5, 1, k3Des}, Case{"DES diversified", 0x01, 6, 2, kDes}}) {
    Host host;
    const HostAuthResult auth = AuthenticateHost(host, c.mode, c.entry, c.version, c.key);
    ASSERT_EQ(auth.sw, 0x9000) << c.what;
    // The entry change goes through only when both sides hold the same session key.
    const Bytes layout = EntryLayout(kOther, 0x33);
    // A plain entry is refused while the session is open, and the refusal must not end that
    // session: the enciphered one right after it is accepted.
    EXPECT_EQ(host.Send(ChangeEntry(9, layout, std::nullopt)), (Bytes{0x69, 0x88})) << c.what;
    EXPECT_EQ(host.Send(ChangeEntry(9, layout, auth.session)), (Bytes{0x90, 0x00})) << c.what;
    // The entry reads back without its keys and with the versions moved to the front: 33 0 0, then
    // the AID and the other settings in their stored order.
    EXPECT_EQ(host.Send({0x80, 0x64, 9, 0x00, 0x00}),
              (Bytes{0x33, 0, 0, 0x01, 0x02, 0x03, 0, 0, 0, 0xFF, 0, 0, 0x90, 0x00}))
        << c.what;
  }
}

TEST(SamHostAuth, RefusesAWrongHostKey) {
  Host host;
  // The SAM answers the first step with any host key; the mismatch shows in the second, when the
  // rotated rndB does not come out right.
  EXPECT_EQ(AuthenticateHost(host, 0x00, 5, 1, kOther).sw, 0x6300);
  EXPECT_EQ(AuthenticateHost(host, 0x01, 5, 1, k3Des).sw, 0x9000);
  EXPECT_EQ(AuthenticateHost(host, 0x00, 5, 1, Diversified(k3Des, kDiv)).sw, 0x6300)
      << "diversified on the host only";
  EXPECT_EQ(AuthenticateHost(host, 0x00, 5, 7, k3Des).sw, 0x6A88);
  // Bit 02 belongs to none of the accepted modes 00, 01, 04 and 05, so the mode itself is refused.
  EXPECT_EQ(AuthenticateHost(host, 0x02, 5, 1, k3Des).sw, 0x6A86);
  EXPECT_EQ(host.Send(Bytes{0x80, 0xA4, 0x00, 0x00, 0x10} + Bytes(16, 0x00) + Bytes{0x00}),
            (Bytes{0x69, 0x85}))
      << "second step without a first";
}

TEST(SamHostAuth, PassThroughTakesEntriesPlain) {
  Host host;
  EXPECT_EQ(host.Send({0x80, 0xA4, 0x04, 0x00, 0x02, 5, 1, 0x00}), (Bytes{0x90, 0x00}));
  // Pass-through proves no key, but the SAM still looks up the entry and version it is given.
  EXPECT_EQ(host.Send({0x80, 0xA4, 0x04, 0x00, 0x02, 5, 8, 0x00}), (Bytes{0x6A, 0x88}));
  EXPECT_EQ(host.Send(Bytes{0x80, 0xA4, 0x05, 0x00, 0x0A, 5, 1} + kDiv + Bytes{0x00}),
            (Bytes{0x90, 0x00}));
  // The 68-byte entry form (72 bytes with CRC and padding) and the 67-byte form.
  Bytes layout = EntryLayout(kOther, 0x44) + Bytes(8, 0xAB);
  EXPECT_EQ(host.Send(ChangeEntry(10, layout, std::nullopt)), (Bytes{0x90, 0x00}));
  // Both forms fill 72 bytes, as 68 + 2 and 67 + 2 round up to the same length. They differ in
  // where the CRC sits, not in Lc.
  layout.pop_back();
  EXPECT_EQ(host.Send(ChangeEntry(11, layout, std::nullopt)), (Bytes{0x90, 0x00}));
  EXPECT_EQ(host.Send({0x80, 0x64, 11, 0x00, 0x00})[0], 0x44);
  // The new key authenticates at once.
  EXPECT_TRUE(AuthenticateCard(host, 11, 0x44, kOther));
}

TEST(SamEntries, KeyUsageCounterEntries) {
  Host host;
  const Bytes kuc = {0x10, 0x27, 0x00, 0x00, 5, 1};  // limit 10000, key 5 version 1
  // Six bytes and the CRC fill one block exactly, so Padded adds nothing here.
  const Bytes data = Padded(kuc + Crc(kuc));
  EXPECT_EQ(host.Send(Bytes{0x80, 0xCC, 3, 0xFF, 0x08} + data), (Bytes{0x90, 0x00}));
  EXPECT_EQ(host.Send({0x80, 0x6C, 3, 0x00, 0x00}),
            (Bytes{0x10, 0x27, 0, 0, 5, 1, 0, 0, 0, 0, 0x90, 0x00}));
  Bytes bad = data;
  // Byte 6 is the first byte of the CRC, so the entry's content is intact and the check alone must
  // fail.
  bad[6] ^= 0x01;
  EXPECT_EQ(host.Send(Bytes{0x80, 0xCC, 3, 0xFF, 0x08} + bad), (Bytes{0x69, 0x88}));
  // Counter entries run from 0 to 15, so 16 is the first number refused.
  EXPECT_EQ(host.Send(Bytes{0x80, 0xCC, 16, 0xFF, 0x08} + data), (Bytes{0x6A, 0x86}));
  EXPECT_EQ(host.Send(Bytes{0x80, 0xCC, 3, 0xFF, 0x09} + data + Bytes{0}), (Bytes{0x67, 0x00}));
}

TEST(SamSessionCrypto, MacEncipherDecipherMatchTheCard) {
  Host host;
  std::optional<Key> session = AuthenticateCard(host, 5, 1, k3Des);
  ASSERT_TRUE(session);
  // The sizes sit around block edges. With its CRC, 6 bytes fill one block and 7 need a second;
  // for the MAC, which has no CRC, the step is between 8 and 9. The 230 bytes fill 29 blocks with
  // their CRC and come close to the largest command.
  for (size_t n : {1u, 4u, 6u, 7u, 8u, 9u, 16u, 230u}) {
    Bytes data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + n);
    const uint8_t lc = static_cast<uint8_t>(n);

    const Bytes mac = host.Send(Bytes{0x80, 0x7C, 0x00, 0x00, lc} + data + Bytes{0x00});
    EXPECT_EQ(mac, (Mac(*session, data) + Bytes{0x90, 0x00})) << n;

    // The MAC is computed over padded data, but the zeros are not sent: the SAM has to pad by
    // itself before it compares.
    const Bytes macced = data + Mac(*session, data);
    const uint8_t lcMac = static_cast<uint8_t>(macced.size());
    EXPECT_EQ(host.Send(Bytes{0x80, 0x5C, 0x00, 0x00, lcMac} + macced), (Bytes{0x90, 0x00})) << n;
    Bytes tampered = macced;
    tampered[0] ^= 0x80;
    EXPECT_EQ(host.Send(Bytes{0x80, 0x5C, 0x00, 0x00, lcMac} + tampered), (Bytes{0x69, 0x88})) << n;

    // What the card recovers from the SAM's cryptogram: the data, its CRC, zeros.
    const Bytes enc = host.Send(Bytes{0x80, 0xED, 0x00, 0x00, lc} + data + Bytes{0x00});
    ASSERT_EQ(Sw(enc), 0x9000) << n;
    EXPECT_EQ(Chained(Chain::kUndoSend, *session, Data(enc)), Padded(data + Crc(data))) << n;

    // What the card sends enciphered, deciphered by the SAM.
    const Bytes fromCard = Chained(Chain::kCbc, *session, Padded(data + Crc(data)));
    // Zero padding cannot be told from data that ends in zeros, so the SAM is given the plain
    // length, low byte first.
    const Bytes length = {lc, 0x00, 0x00};
    const uint8_t lcDec = static_cast<uint8_t>(fromCard.size() + 3);
    EXPECT_EQ(host.Send(Bytes{0x80, 0xDD, 0x00, 0x00, lcDec} + length + fromCard + Bytes{0x00}),
              (data + Bytes{0x90, 0x00}))
        << n;
    Bytes corrupt = fromCard;
    // One flipped bit garbles the whole last block, which holds CRC bytes or padding for each of
    // these sizes, so the SAM must return the error and no data.
    corrupt.back() ^= 0x01;
    EXPECT_EQ(host.Send(Bytes{0x80, 0xDD, 0x00, 0x00, lcDec} + length + corrupt + Bytes{0x00}),
              (Bytes{0x69, 0x88}))
        << n;
  }
}

TEST(SamSessionCrypto, LoadedChainingValueStartsEveryChain) {
  Host host;
  std::optional<Key> session = AuthenticateCard(host, 6, 2, kDes);
  ASSERT_TRUE(session);
  const Bytes iv = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(host.Send(Bytes{0x80, 0x71, 0x00, 0x00, 0x08} + iv), (Bytes{0x90, 0x00}));
  const Bytes data = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  Bytes withIv = data;
  // CBC xors the chaining value into the first block. A MAC that starts from the loaded value
  // therefore equals one that starts from zeros over data already xored with it, and Mac can
  // compute the expected result.
  for (size_t i = 0; i < 8; ++i) withIv[i] ^= iv[i];
  EXPECT_EQ(host.Send(Bytes{0x80, 0x7C, 0x00, 0x00, 0x08} + data + Bytes{0x00}),
            (Mac(*session, withIv) + Bytes{0x90, 0x00}));
}

TEST(SamChangeKey, CryptogramsTheCardAccepts) {
  struct Case {
    const char* what;
    // Bit 01 changes the key the session was opened with, bit 02 diversifies the new key and bit
    // 04 the current one.
    uint8_t method;
    Key newKey;   // entry 7 version 0 before diversification
    Key current;  // entry 5 version 1 before diversification
  };
  const Key newDiv = Diversified(kOther, kDiv);
  const Key curDiv = Diversified(k3Des, kDiv);
  for (const Case& c :
       {Case{"session key", 0x01, kOther, k3Des}, Case{"other key", 0x00, kOther, k3Des},
        Case{"new diversified", 0x02, newDiv, k3Des},
        Case{"both diversified", 0x06, newDiv, curDiv},
        Case{"session key, new diversified", 0x03, newDiv, k3Des}}) {
    Host host;
    // The session is opened with the plain entry 5 in each case, even where the current key is
    // diversified; that key enters just through the xor below.
    std::optional<Key> session = AuthenticateCard(host, 5, 1, k3Des);
    ASSERT_TRUE(session);
    // The current key's entry and version come first, the new key's second. One diversification
    // input follows and serves both keys.
    Bytes refs = {5, 1, 7, 0};
    if (c.method & 0x06) refs = refs + kDiv;
    const Bytes answer = host.Send(
        Bytes{0x80, 0xC4, c.method, 0x00, static_cast<uint8_t>(refs.size())} + refs + Bytes{0x00});
    ASSERT_EQ(answer.size(), 26u) << c.what;
    ASSERT_EQ(Sw(answer), 0x9000) << c.what;
    Bytes expected;
    // Changing the session's own key needs no proof of the old one: the new key and its CRC, 18
    // bytes, are padded to 24.
    if (c.method & 0x01) {
      expected = B(c.newKey) + Crc(B(c.newKey));
    } else {
      // For another key the card gets new xor current, the CRC of that xor and the CRC of the new
      // key. The card undoes the xor with its stored key, and the second CRC shows whether the
      // result is right. That is 20 bytes, also padded to 24.
      Bytes x(16);
      for (size_t i = 0; i < 16; ++i) x[i] = c.newKey[i] ^ c.current[i];
      expected = x + Crc(x) + Crc(B(c.newKey));
    }
    expected.resize(24, 0x00);
    EXPECT_EQ(Chained(Chain::kUndoSend, *session, Data(answer)), expected) << c.what;
  }
}

TEST(SamStatus, ErrorsForBadCommands) {
  struct Case {
    const char* what;
    Bytes apdu;
    Bytes answer;
  };
  // The session commands have valid lengths here, so 69 82 can come just from the missing session;
  // SessionLengthErrors covers bad lengths with one open. Entry 128 is the first key entry out of
  // range, and it gets 6A 86 even for a well-formed length.
  const Case cases[] = {
      {"unknown instruction", {0x80, 0x99, 0x00, 0x00, 0x00}, {0x6D, 0x00}},
      {"class 00", {0x00, 0x60, 0x00, 0x00, 0x00}, {0x6E, 0x00}},
      {"class 84", {0x84, 0x60, 0x00, 0x00, 0x00}, {0x6E, 0x00}},
      {"three bytes", {0x80, 0x60, 0x00}, {0x67, 0x00}},
      {"Lc longer than the data", {0x80, 0x5A, 0x00, 0x00, 0x03, 1, 2}, {0x67, 0x00}},
      {"Lc shorter than the data", {0x80, 0x5A, 0x00, 0x00, 0x01, 1, 2, 3}, {0x67, 0x00}},
      {"version with data", {0x80, 0x60, 0x00, 0x00, 0x01, 0x00}, {0x67, 0x00}},
      {"select 2 bytes", {0x80, 0x5A, 0x00, 0x00, 0x02, 1, 2}, {0x67, 0x00}},
      {"disable crypto 1 byte", {0x80, 0xDC, 0x00, 0x00, 0x01, 1}, {0x67, 0x00}},
      {"load IV 7 bytes", {0x80, 0x71, 0x00, 0x00, 0x07, 1, 2, 3, 4, 5, 6, 7}, {0x67, 0x00}},
      {"key entry 128", {0x80, 0x64, 128, 0x00, 0x00}, {0x6A, 0x86}},
      {"KUC entry 16", {0x80, 0x6C, 16, 0x00, 0x00}, {0x6A, 0x86}},
      {"MAC without session", {0x80, 0x7C, 0x00, 0x00, 0x01, 0x00, 0x00}, {0x69, 0x82}},
      {"verify without session", {0x80, 0x5C, 0x00, 0x00, 0x05, 1, 2, 3, 4, 5}, {0x69, 0x82}},
      {"encipher without session", {0x80, 0xED, 0x00, 0x00, 0x01, 0x00, 0x00}, {0x69, 0x82}},
      {"decipher without session",
       Bytes{0x80, 0xDD, 0x00, 0x00, 0x0B, 4, 0, 0} + Bytes(8, 0) + Bytes{0x00},
       {0x69, 0x82}},
      {"dump without session", {0x80, 0xD5, 0x00, 0x00, 0x00}, {0x69, 0x82}},
      {"change key without session",
       {0x80, 0xC4, 0x00, 0x00, 0x04, 5, 1, 7, 0, 0x00},
       {0x69, 0x82}},
      {"second step without first",
       Bytes{0x80, 0x0A, 0x00, 0x00, 0x08} + Bytes(8, 0),
       {0x69, 0x85}},
      {"entry of 63 bytes", Bytes{0x80, 0xC1, 0x01, 0xFF, 0x3F} + Bytes(63, 0), {0x67, 0x00}},
      {"entry 128", Bytes{0x80, 0xC1, 128, 0xFF, 0x40} + Bytes(64, 0), {0x6A, 0x86}},
  };
  for (const Case& c : cases) {
    // Each command gets a new SAM, so no session or half-done authentication from an earlier case
    // can change its answer.
    Host host;
    EXPECT_EQ(host.Send(c.apdu), c.answer) << c.what;
  }
  Host host;
  EXPECT_EQ(host.Send({0x80, 0x5A, 0x00, 0x00, 0x03, 1, 2, 3}), (Bytes{0x90, 0x00}));
  EXPECT_EQ(host.Send({0x80, 0xDC, 0x00, 0x00, 0x02, 1, 2}), (Bytes{0x90, 0x00}));
  EXPECT_EQ(Sw(host.Send({0x80, 0x60, 0x00, 0x00, 0x00})), 0x9000);
}

TEST(SamStatus, SessionLengthErrors) {
  Host host;
  ASSERT_TRUE(AuthenticateCard(host, 5, 1, k3Des));
  struct Case {
    const char* what;
    Bytes apdu;
  };
  // Each length is wrong by a little: a MAC needs at least one data byte before it, and one cipher
  // block holds at most 6 data bytes beside the CRC, so a stated length of 7 cannot fit.
  const Case cases[] = {
      {"verify of a MAC alone", {0x80, 0x5C, 0x00, 0x00, 0x04, 1, 2, 3, 4}},
      {"decipher, length field only", {0x80, 0xDD, 0x00, 0x00, 0x03, 4, 0, 0, 0x00}},
      {"decipher, not whole blocks", Bytes{0x80, 0xDD, 0x00, 0x00, 0x0A, 4, 0, 0} + Bytes(7, 0)},
      {"decipher, length above the cryptogram",
       Bytes{0x80, 0xDD, 0x00, 0x00, 0x0B, 7, 0, 0} + Bytes(8, 0)},
      {"dump with data", {0x80, 0xD5, 0x00, 0x00, 0x01, 0x00}},
      {"change key, 5 refs", {0x80, 0xC4, 0x00, 0x00, 0x05, 5, 1, 7, 0, 0}},
      {"change key, diversified without input", {0x80, 0xC4, 0x02, 0x00, 0x04, 5, 1, 7, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host.Send(c.apdu), (Bytes{0x67, 0x00})) << c.what;
  }
  // As a key reference, an entry number out of range answers 6A 88 like a missing version, not the
  // 6A 86 that reading or changing such an entry gives.
  EXPECT_EQ(host.Send({0x80, 0xC4, 0x00, 0x00, 0x04, 5, 1, 200, 0, 0x00}), (Bytes{0x6A, 0x88}));
  EXPECT_EQ(host.Send({0x80, 0xC4, 0x00, 0x00, 0x04, 5, 3, 7, 0, 0x00}), (Bytes{0x6A, 0x88}));
  EXPECT_EQ(Sw(host.Send({0x80, 0xD5, 0x00, 0x00, 0x00})), 0x9000) << "session still open";
}

// Hostile commands of every instruction the SAM knows, with open sessions, answer a status word.
TEST(SamStatus, SurvivesHostileCommandsInSession) {
  const uint8_t instructions[] = {0x60, 0x64, 0x6C, 0x5A, 0xDC, 0x71, 0xA4, 0x0A,
                                  0xD5, 0x7C, 0x5C, 0xED, 0xDD, 0xC4, 0xC1, 0xCC};
  Host host;
  // The fixed seed makes each run send the same commands, so a reported round can be reproduced.
  uint32_t state = 99;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    // The byte comes from the middle of the state because the lowest bits of such a generator
    // repeat after a few steps.
    return static_cast<uint8_t>(state >> 16);
  };
  for (int round = 0; round < 3000; ++round) {
    // Random commands can end or replace the sessions, so both are opened again every 50 rounds to
    // keep the session commands reachable.
    if (round % 50 == 0) {
      ASSERT_TRUE(AuthenticateCard(host, 5, 1, k3Des));
      ASSERT_EQ(AuthenticateHost(host, 0x00, 6, 2, kDes).sw, 0x9000);
    }
    const size_t length = next() % 100;
    // Braces evaluate their elements from left to right, so the calls to next, and with them the
    // whole sequence, keep a fixed order.
    Bytes apdu = {0x80, instructions[next() % sizeof(instructions)], next(), next()};
    if (length > 0) apdu.push_back(static_cast<uint8_t>(length));
    for (size_t i = 0; i < length; ++i) apdu.push_back(next());
    if (next() % 2 == 0) apdu.push_back(0x00);
    const Bytes answer = host.Send(apdu);
    // This must stop the test on a short answer, as the check below indexes the second byte from
    // the end.
    ASSERT_GE(answer.size(), 2u);
    EXPECT_TRUE(answer[answer.size() - 2] == 0x90 || answer[answer.size() - 2] == 0x63 ||
                answer[answer.size() - 2] >= 0x67)
        << round;
  }
}

TEST(SamChannels, EachLogicalChannelKeepsItsOwnSession) {
  Host host;
  // Class 82 opens the session on logical channel 2. The dump works there, while channels 0 and 3
  // of the same SAM report that they have none.
  ASSERT_TRUE(AuthenticateCard(host, 5, 1, k3Des, false, 0x82));
  EXPECT_EQ(Sw(host.Send({0x82, 0xD5, 0x00, 0x00, 0x00})), 0x9000);
  EXPECT_EQ(host.Send({0x80, 0xD5, 0x00, 0x00, 0x00}), (Bytes{0x69, 0x82}));
  EXPECT_EQ(host.Send({0x83, 0xD5, 0x00, 0x00, 0x00}), (Bytes{0x69, 0x82}));
  // A new activation ends every session.
  host.Sam().PowerOn();
  Host fresh;
  EXPECT_EQ(fresh.Send({0x82, 0xD5, 0x00, 0x00, 0x00}), (Bytes{0x69, 0x82}));
}

}  // namespace
}  // namespace samtest
