// The simulated card's EV1 side: the published vectors replayed byte for byte through the
// challenge seam, then the secure messaging rules with a host written in ev1_host.cpp.
#include <gtest/gtest.h>

#include <algorithm>

#include "ev1_host.h"
#include "rdrsim/desfire_card.h"
#include "rdrsim/desfire_card_application.h"

namespace simtest {
namespace {

using rdrsim::DesfireCard;
using rdrsim::DesfireCardApplication;
using rdrsim::DesfireKeyType;
using rdrsim::TypedKey;

// Zero keys of 16 and 24 bytes; the shorter one also serves as the zero IV of an AES session,
// whose block is 16 bytes.
const Bytes kZero16(16, 0);
const Bytes kZero24(24, 0);

// AuthenticateAES of the vectors: key 0, 16 zero bytes.
const Bytes kAesRndB = Hex("D81000444B976F48340DCDE34D7AB17C");
const Bytes kAesRndA = Hex("C2A1E47B96A5589FAAE90C03FE6D00A7");
const Bytes kAesChallenge = Hex("EDDAF0C5D9A7CF42B8808BE2013899A1");
const Bytes kAesProof = Hex("D8105F874E2CA57B76C354A8066B0D7880B0C4EC399DBF253438DB46D75F8F60");
const Bytes kAesAnswer = Hex("459C76B71AB9F1736413F5ACD73E7DF9");
const Bytes kAesSession = Hex("C2A1E47BD8100044FE6D00A74D7AB17C");

// Low byte first, the order that lengths and values have in the commands: Le(200, 3) gives C8 00
// 00. The count must stay at 4 or below, since shifting a uint32_t by 32 is undefined.
Bytes Le(uint32_t value, size_t bytes) {
  Bytes out;
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

// The step of 13 is odd, so values repeat after 256 positions and a lost or shifted frame shows up
// in a comparison. Pattern(4, 1) is 01 0E 1B 28; sums past 255 wrap.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 13);
  return out;
}

// copy_n reads 16 bytes whatever the size of b, so b must hold at least that many; further bytes
// are left out.
std::array<uint8_t, 16> Array16(const Bytes& b) {
  std::array<uint8_t, 16> a{};
  std::copy_n(b.begin(), a.size(), a.begin());
  return a;
}

// The version in the parity bits of a DES family key: bit 7-n of it is bit 0 of byte n; a
// DES key (halves equal) copies them into its second half, a 2K3DES key inverts them there.
Bytes WithParityVersion(Bytes key, uint8_t version) {
  // Decided before the loop, which rewrites both halves and would spoil the comparison. A 24-byte
  // key fails the size test and carries the version in its first 8 bytes alone.
  const bool des = key.size() == 16 && std::equal(key.begin(), key.begin() + 8, key.begin() + 8);
  for (size_t n = 0; n < 8; ++n) {
    // Highest bit first: version 5A is 01011010, so bytes 0 to 7 end in 0, 1, 0, 1, 1, 0, 1, 0.
    const uint8_t bit = version >> (7 - n) & 1;
    key[n] = static_cast<uint8_t>((key[n] & 0xFE) | bit);
    // With version C3 on a 2K3DES key, byte 0 ends in 1 and byte 8 in 0. The inversion also keeps
    // the halves unequal, so the key cannot collapse into single DES.
    if (key.size() == 16)
      key[n + 8] = static_cast<uint8_t>((key[n + 8] & 0xFE) | (des ? bit : !bit));
  }
  return key;
}

// The host's random: 8 bytes with a DES or 2K3DES key, 16 with the others.
Bytes RndA(Cipher cipher, uint8_t seed) {
  return Pattern(cipher == Cipher::kTripleDes2 ? 8 : 16, seed);
}

// aesVersion counts for AES alone, as the DES family keeps its version in the key bytes. Single
// DES comes in as kTripleDes2 with equal halves. The key must have 24 bytes for 3K3DES and 16
// otherwise.
TypedKey CardKeyOf(Cipher cipher, const Bytes& key, uint8_t aesVersion = 0) {
  if (cipher == Cipher::kAes) return TypedKey::Aes(Array16(key), aesVersion);
  if (cipher == Cipher::kTripleDes3) {
    std::array<uint8_t, 24> k{};
    std::copy_n(key.begin(), k.size(), k.begin());
    return TypedKey::ThreeKey(k);
  }
  return TypedKey(Array16(key));
}

// ---- The vectors -------------------------------------------------------------------------

TEST(DesfireEv1Vectors, AesAuthenticationByteForByte) {
  DesfireCard card;
  card.SetPiccMasterKey(TypedKey::Aes({}));
  EXPECT_EQ(card.Process({0x0A, 0x00}), Bytes{0xAE});  // the first generation knows no AES
  EXPECT_EQ(card.Process({0x1A, 0x00}), Bytes{0xAE});
  // Queued after the two refused commands, right before the authentication that is to use it, so
  // that the card's answers can be compared byte for byte.
  card.SetNextChallenge(kAesRndB);
  EXPECT_EQ(card.Process({0xAA, 0x00}), Cat({0xAF}, kAesChallenge));
  EXPECT_EQ(card.Process(Cat({0xAF}, kAesProof)), Cat({0x00}, kAesAnswer));
  // The card's session key is the vectors': a CMAC under it checks.
  Ev1Host host(card);
  // Set by hand because the handshake went straight to the card and not through host.Authenticate;
  // a zero IV is what that method leaves after a success.
  host.sessionKey = kAesSession;
  host.iv = kZero16;
  EXPECT_EQ(host.Plain({0x64, 0x00}), (Bytes{0x00, 0x00}));
  EXPECT_TRUE(host.macOk);

  // The test's host derives the same key from the same randoms.
  card.SetNextChallenge(kAesRndB);
  ASSERT_EQ(host.Authenticate(0xAA, 0, Cipher::kAes, kZero16, kAesRndA), 0x00);
  // After Authenticate, macOk says that the card sent back RndA rotated by one byte, which proves
  // that it holds the key.
  EXPECT_TRUE(host.macOk);
  EXPECT_EQ(host.sessionKey, kAesSession);
}

TEST(DesfireEv1Vectors, GetKeyVersionCmacThenChangeOfTheSameKey) {
  // An application's AES key 0, zeros with version 10 (at the card level key number 00 would
  // make the master key a DES key).
  DesfireCard card;
  ASSERT_EQ(card.Process({0xCA, 0x01, 0x00, 0x00, 0x0F, 0x81}), Bytes{0x00});
  ASSERT_EQ(card.Process({0x5A, 0x01, 0x00, 0x00}), Bytes{0x00});
  Ev1Host host(card);
  ASSERT_EQ(host.Authenticate(0xAA, 0, Cipher::kAes, kZero16, Pattern(16, 3)), 0x00);
  // This is the session's own key, so the plaintext is the new key, its version and one CRC32: 17
  // + 4 = 21 bytes, padded with zeros to 32. The change ends the session, hence the bare 00 and
  // the second authentication below.
  ASSERT_EQ(card.Process(host.Seal({0xC4, 0x00}, Cat(kZero16, {0x10}))), Bytes{0x00});
  // Randoms that give the session key of the vectors' CMAC exchange.
  const Bytes rndA = Cat(Cat(Hex("90F7A201"), Pattern(8, 1)), Hex("EC63DECD"));
  // An AES session key takes bytes 0 to 3 and 12 to 15 of both randoms. The eight in the middle do
  // not enter it, so Pattern fills them.
  card.SetNextChallenge(Cat(Cat(Hex("91036845"), Pattern(8, 2)), Hex("544B9931")));
  ASSERT_EQ(host.Authenticate(0xAA, 0, Cipher::kAes, kZero16, rndA), 0x00);
  ASSERT_EQ(host.sessionKey, Hex("90F7A20191036845EC63DECD544B9931"));

  // Sent straight to the card because the CMAC is itself part of the vector. This exchange must
  // stay between the authentication and the key change: its CMAC is the IV with which the next
  // cryptogram is deciphered.
  EXPECT_EQ(card.Process({0x64, 0x00}), Cat({0x00, 0x10}, Hex("8A8FA36F55CD210D")));
  // Key 0 to 16 zero bytes, version 00, enciphered with IV = the last answer's whole CMAC.
  // The session ends with the key it was built on: the answer has no CMAC.
  EXPECT_EQ(
      card.Process(Cat({0xC4, 0x00},
                       Hex("635375E4919F8AF2E9E86B1C1BA55B0C0807EAF484D7A7EF6E0C3084160F5A61"))),
      Bytes{0x00});
  // The version went from 10 to 00, so the new key was stored, and the missing CMAC shows that no
  // session is left.
  EXPECT_EQ(card.Process({0x64, 0x00}), (Bytes{0x00, 0x00}));
  EXPECT_EQ(card.Process({0x51}), Bytes{0xAE});
}

TEST(DesfireEv1Vectors, ChangeOfAnotherKey) {
  DesfireCard card;
  ASSERT_EQ(card.Process({0xCA, 0x01, 0x00, 0x00, 0x0F, 0x82}), Bytes{0x00});  // 2 AES keys
  ASSERT_EQ(card.Process({0x5A, 0x01, 0x00, 0x00}), Bytes{0x00});
  // Together with kAesRndA this gives the session key under which the fixed cryptogram below was
  // made; with other randoms the card could not decipher it.
  card.SetNextChallenge(kAesRndB);
  Ev1Host host(card);
  ASSERT_EQ(host.Authenticate(0xAA, 0, Cipher::kAes, kZero16, kAesRndA), 0x00);

  const Bytes cryptogram = Hex("E7ECCB6BD1CA64BC161A12B1C024F71430337408C8A87EACAB7A1FF18951FCA3");
  host.iv = Bytes(cryptogram.end() - 16, cryptogram.end());  // as the host's encipherment left it
  EXPECT_EQ(host.Checked(card.Process(Cat({0xC4, 0x01}, cryptogram))), Bytes{0x00});
  EXPECT_TRUE(host.macOk);  // the other key changed: the session stays
  EXPECT_EQ(host.Plain({0x64, 0x01}), (Bytes{0x00, 0x10}));
  EXPECT_TRUE(host.macOk);
  // Authenticating with key 1 proves that the card recovered the key itself and not just its
  // version.
  EXPECT_EQ(
      host.Authenticate(0xAA, 1, Cipher::kAes, Hex("00102030405060708090A0B0B0A09080"), kAesRndA),
      0x00);
  EXPECT_TRUE(host.macOk);
}

TEST(DesfireEv1Vectors, IsoAuthentication) {
  // The DES row runs as kTripleDes2, because two-key triple DES with equal halves is single DES.
  // The session keys are listed with parity bits cleared: 84 9B 36 C5 at the start of RndA appears
  // as 84 9A 36 C4.
  const struct {
    const char* name;
    Cipher cipher;
    Bytes key;
    Bytes rndB, rndA, challenge, proof, answer, session;
  } cases[] = {
      {"3K3DES", Cipher::kTripleDes3, kZero24, Hex("316E6D76A449F925BA304FB2653656A2"),
       Hex("36C5F8BF4A09AC239E8DA0C73251D4AB"), Hex("BC1C570BC948156187132364E4DCE176"),
       Hex("DDDC9A77597F03A40C7FAA362F45A8EADBE46A115D98198CBF36A6E51B39D87C"),
       Hex("7244D935ED9A1306CD8C841A7C1DE39A"),
       Hex("36C4F8BE306E6C76AC229E8CF824BA303250D4AA643656A2")},
      {"DES", Cipher::kTripleDes2, kZero16, Hex("4FD1B75942A8B8E1"), Hex("849B36C5F8BF4A09"),
       Hex("5D994CE085F24089"), Hex("21D0AD5F2FD97454A746CC80567F1B1C"), Hex("913C6DED84221C41"),
       Hex("849A36C44ED0B658849A36C44ED0B658")},  // single DES: its 8 bytes twice
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DesfireCard card;
    card.SetPiccMasterKey(CardKeyOf(c.cipher, c.key));
    card.SetNextChallenge(c.rndB);
    EXPECT_EQ(card.Process({0x1A, 0x00}), Cat({0xAF}, c.challenge));
    EXPECT_EQ(card.Process(Cat({0xAF}, c.proof)), Cat({0x00}, c.answer));
    // The session key with its parity bits cleared is the same DES key.
    Ev1Host host(card);
    // The cipher must match the session key, since it also sets the block size of the CMAC. Both
    // rows use 8-byte blocks, so the IV has 8 bytes.
    host.cipher = c.cipher;
    host.sessionKey = c.session;
    host.iv = Bytes(8, 0);
    EXPECT_EQ(host.Plain({0x64, 0x00}), (Bytes{0x00, 0x00}));
    EXPECT_TRUE(host.macOk);
    // The wrong authentication command for the key type.
    EXPECT_EQ(card.Process({0xAA, 0x00}), Bytes{0xAE});
  }
}

// ---- Secure messaging --------------------------------------------------------------------

// The EV1 demo application selected, key 0 authenticated with AES.
class Ev1Session : public ::testing::Test {
 protected:
  void SetUp() override {
    // Selection comes first, because key 0 is looked up in the selected application.
    ASSERT_EQ(card.Process({0x5A, 0x01, 0x02, 0x03}), Bytes{0x00});
    Authenticate();
  }
  // Opens a fresh session and resets the host's key and IV. ErrorsEndTheSessionWithoutCmac calls
  // it again for each case, because the error before it closed the session.
  void Authenticate() {
    const Bytes key(rdrsim::kEv1DemoKey0.begin(), rdrsim::kEv1DemoKey0.end());
    ASSERT_EQ(host.Authenticate(0xAA, 0, Cipher::kAes, key, Pattern(16, 7)), 0x00);
    ASSERT_TRUE(host.macOk);
  }
  // Goes through host.Plain to keep both IV chains in step; a raw card.Process would advance the
  // card's alone. The two zero bytes are the access rights, which name key 0, and the size takes
  // three bytes.
  Bytes CreateStd(uint8_t fileNo, uint8_t comm, size_t size) {
    return host.Plain(Cat({0xCD, fileNo, comm, 0x00, 0x00}, Le(static_cast<uint32_t>(size), 3)));
  }

  // Declared before host, whose initialiser uses it: members are built in the order of their
  // declaration.
  DesfireCard card = DesfireCard::PersonalisedEv1();
  Ev1Host host{card};
};

TEST_F(Ev1Session, PlainCommandsAnswerWithCmac) {
  const Bytes commands[] = {{0x6E}, {0x45},       {0x64, 0x01}, {0x6F},
                            {0x61}, {0xF5, 0x01}, {0x60},       {0xBD, 0x01, 0, 0, 0, 0, 0, 0}};
  // The commands share one session, so each CMAC starts from the IV that the previous answer left.
  // macOk therefore tests the chain across commands as well as the single answer.
  for (const Bytes& command : commands) {
    const Bytes answer = host.Plain(command);
    EXPECT_EQ(answer[0], 0x00) << ::testing::PrintToString(command);
    EXPECT_TRUE(host.macOk) << ::testing::PrintToString(command);
  }
  EXPECT_EQ(host.Plain({0x45}), (Bytes{0x00, 0x0F, 0x82}));  // two keys, AES
  EXPECT_EQ(host.Plain({0x60}).size(), 1u + 28);             // three frames, one CMAC
  EXPECT_LE(host.largestFrame, 60u);
}

TEST_F(Ev1Session, DataInTheThreeModes) {
  // Several lengths sit near the frame limit. 59 MACed bytes grow to 67 with the CMAC and no
  // longer fit one frame of 59. 52 enciphered bytes plus 4 of CRC32 make 56, padded to 64, which
  // again needs a second frame. One enciphered byte fills a single block of 16.
  const struct {
    uint8_t comm;
    size_t length;
  } cases[] = {{0x00, 1}, {0x00, 200}, {0x01, 59}, {0x01, 200}, {0x03, 1}, {0x03, 52}, {0x03, 230}};
  // A new number per case gives each its own file with its own mode. The number also seeds the
  // data, so the contents differ between cases.
  uint8_t fileNo = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "comm " << int{c.comm} << ", " << c.length << " bytes");
    ASSERT_EQ(CreateStd(fileNo, c.comm, 256), Bytes{0x00});
    const Bytes data = Pattern(c.length, fileNo);
    const Bytes header =
        Cat({0x3D, fileNo, 0x00, 0x00, 0x00}, Le(static_cast<uint32_t>(c.length), 3));
    Bytes written;
    // Seal leaves the 8-byte header in clear: 52 data bytes travel as 8 + 64 = 72, in two frames.
    if (c.comm == 0x03) {
      written = host.Checked(host.SendFrames(host.Seal(header, data), 59, 59));
    } else {
      // The command's CMAC advances the IV in both modes but is sent with mode 1 only; the answer
      // ends in a CMAC either way.
      written = host.Plain(Cat(header, data), c.comm == 0x01, 59);
    }
    EXPECT_EQ(written, Bytes{0x00});
    EXPECT_TRUE(host.macOk);
    const Bytes read =
        Cat({0xBD, fileNo, 0x00, 0x00, 0x00}, Le(static_cast<uint32_t>(c.length), 3));
    // Drops the peak left by earlier exchanges, so that the check below measures this read.
    host.largestFrame = 0;
    // ReadEnciphered needs the length to find where the data ends and the CRC32 begins. Plain and
    // MACed reads look alike to the host, since both answers end in a CMAC.
    const Bytes answer = c.comm == 0x03 ? host.ReadEnciphered(read, c.length) : host.Plain(read);
    EXPECT_EQ(answer, Cat({0x00}, data));
    EXPECT_TRUE(host.macOk);
    EXPECT_LE(host.largestFrame, 60u);  // status and at most 59 bytes a frame
    ++fileNo;
  }
}

TEST_F(Ev1Session, EncipheredValueWithCommitAndAbort) {
  const uint8_t file = rdrsim::kDemoValueFile;
  EXPECT_EQ(host.ReadEnciphered({0x6C, file}, 4), Cat({0x00}, Le(100, 4)));
  EXPECT_TRUE(host.macOk);
  // The credit is pending until C7 commits it: 100 + 25 = 125. The debit of 5 is then dropped by
  // A7, so the last read must give 125 and not 120.
  EXPECT_EQ(host.Enciphered({0x0C, file}, Le(25, 4)), Bytes{0x00});
  EXPECT_EQ(host.Plain({0xC7}), Bytes{0x00});
  EXPECT_EQ(host.Enciphered({0xDC, file}, Le(5, 4)), Bytes{0x00});
  EXPECT_EQ(host.Plain({0xA7}), Bytes{0x00});
  // macOk holds the outcome of the last call, but IV chains that have parted stay apart under
  // equal messages, so this also catches a drift in the calls before it.
  EXPECT_TRUE(host.macOk);
  EXPECT_EQ(host.ReadEnciphered({0x6C, file}, 4), Cat({0x00}, Le(125, 4)));
  EXPECT_TRUE(host.macOk);
}

TEST_F(Ev1Session, RecordsMacedWithCommit) {
  const uint8_t file = rdrsim::kDemoCyclicFile;  // 8-byte records, MACed
  // One commit per write makes two separate records, told apart by their seeds.
  for (uint8_t seed = 1; seed <= 2; ++seed) {
    EXPECT_EQ(host.Plain(Cat({0x3B, file, 0, 0, 0, 8, 0, 0}, Pattern(8, seed)), true), Bytes{0x00});
    EXPECT_EQ(host.Plain({0xC7}), Bytes{0x00});
  }
  // Zero offset and zero count ask for the whole set of records; the older one is expected first.
  EXPECT_EQ(host.Plain({0xBB, file, 0, 0, 0, 0, 0, 0}),
            Cat(Cat({0x00}, Pattern(8, 1)), Pattern(8, 2)));
  EXPECT_TRUE(host.macOk);
}

TEST_F(Ev1Session, ChangeFileSettingsEnciphered) {
  // File 2's change right is key 0: the new settings travel enciphered.
  EXPECT_EQ(host.Enciphered({0x5F, rdrsim::kDemoBackupFile}, {0x03, 0x00, 0x00}), Bytes{0x00});
  EXPECT_TRUE(host.macOk);
  // Type 01, mode 03, rights 00 00 and size 20 00 00, which is 32 bytes: the change must leave
  // type and size as they were.
  EXPECT_EQ(host.Plain({0xF5, rdrsim::kDemoBackupFile}),
            (Bytes{0x00, 0x01, 0x03, 0x00, 0x00, 0x20, 0x00, 0x00}));
  EXPECT_TRUE(host.macOk);
}

TEST_F(Ev1Session, CardUidEnciphered) {
  // 7 bytes of UID and 4 of CRC32 make 11, padded to 16. Such an answer has no CMAC; macOk comes
  // from the CRC32 and the padding.
  EXPECT_EQ(host.ReadEnciphered({0x51}, 7),
            Cat({0x00}, Bytes(card.Uid().begin(), card.Uid().end())));
  EXPECT_TRUE(host.macOk);
  EXPECT_EQ(host.Plain({0x6E}).size(), 4u);  // the IV ran on from the cryptogram
  EXPECT_TRUE(host.macOk);
}

TEST_F(Ev1Session, WrongCmacFromTheHostEndsTheSession) {
  ASSERT_EQ(CreateStd(20, 0x01, 16), Bytes{0x00});
  const Bytes write = Cat({0x3D, 20, 0, 0, 0, 16, 0, 0}, Pattern(16, 3));
  // Sent raw, because host.Plain would append the right CMAC. The file is in mode 1, so the card
  // takes the eight 55 bytes for the CMAC and refuses the write.
  EXPECT_EQ(card.Process(Cat(write, Bytes(8, 0x55))), Bytes{0x1E});
  EXPECT_EQ(card.Process({0x51}), Bytes{0xAE});
  // The file's rights name key 0, so without a session the read is refused as well.
  EXPECT_EQ(card.Process({0xBD, 20, 0, 0, 0, 16, 0, 0}), Bytes{0xAE});
}

TEST_F(Ev1Session, ErrorsEndTheSessionWithoutCmac) {
  const struct {
    Bytes command;
    uint8_t status;
  } cases[] = {
      {{0x64, 0x05}, 0x40},                          // no such key
      {{0xBD, 0x09, 0, 0, 0, 1, 0, 0}, 0xF0},        // no such file
      {{0xBD, 0x01, 0x20, 0, 0, 1, 0, 0}, 0xBE},     // past the end
      {{0xCA, 0x09, 0x09, 0x09, 0x0F, 0x81}, 0x9D},  // not at the card level
      {{0xC7}, 0x0C},                                // nothing to commit
      {{0x64}, 0x7E},
      {{0xAF}, 0x1C},  // nothing to continue
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.command));
    Authenticate();
    // Comparing with a single byte proves that the error came without a CMAC; for one-byte answers
    // Checked sets macOk and leaves the IV alone.
    EXPECT_EQ(host.Plain(c.command), Bytes{c.status});
    EXPECT_TRUE(host.macOk);
    // In a live session this command succeeds, as CardUidEnciphered shows, so AE means that the
    // error closed the session.
    EXPECT_EQ(card.Process({0x51}), Bytes{0xAE});
  }
}

TEST(DesfireEv1Wrapped, AesAuthenticationAndCmac) {
  DesfireCard card;
  card.SetPiccMasterKey(TypedKey::Aes({}));
  card.SetNextChallenge(kAesRndB);
  // The card moves in together with its key and queued challenge, so both must be set before this
  // line.
  DesfireCardApplication app(std::move(card));
  // The wrapping is 90, the native command byte, two zeros, the data length, the data and a
  // closing 00. The answer puts the data first, then 91 and the native status.
  EXPECT_EQ(app.OnApdu({0x90, 0xAA, 0x00, 0x00, 0x01, 0x00, 0x00}),
            Cat(kAesChallenge, {0x91, 0xAF}));
  EXPECT_EQ(app.OnApdu(Cat(Cat({0x90, 0xAF, 0x00, 0x00, 0x20}, kAesProof), {0x00})),
            Cat(kAesAnswer, {0x91, 0x00}));
  // The CMACs cover the native bytes without the APDU wrapping. Each result is the IV of the next,
  // from zero through commandMac to answerMac, so the calls must follow the order of the exchange.
  const Bytes commandMac = CmacOf(Cipher::kAes, kAesSession, kZero16, {0x64, 0x00});
  const Bytes answerMac = CmacOf(Cipher::kAes, kAesSession, commandMac, {0x00, 0x00});
  EXPECT_EQ(app.OnApdu({0x90, 0x64, 0x00, 0x00, 0x01, 0x00, 0x00}),
            Cat(Cat({0x00}, Bytes(answerMac.begin(), answerMac.begin() + 8)), {0x91, 0x00}));
  // A chained answer: the frames come as 91 AF, the CMAC with the last over the data of all.
  const Bytes versionMac = CmacOf(Cipher::kAes, kAesSession, answerMac, {0x60});
  Bytes data;
  Bytes frame = app.OnApdu({0x90, 0x60, 0x00, 0x00, 0x00});
  while (frame.size() >= 2 && frame[frame.size() - 1] == 0xAF) {
    EXPECT_EQ(frame[frame.size() - 2], 0x91);
    data = Cat(data, Bytes(frame.begin(), frame.end() - 2));
    // Requests for further frames stay out of the CMAC chain: versionMac covers the single byte
    // 60, however many frames follow.
    frame = app.OnApdu({0x90, 0xAF, 0x00, 0x00, 0x00});
  }
  ASSERT_EQ(Bytes(frame.end() - 2, frame.end()), (Bytes{0x91, 0x00}));
  data = Cat(data, Bytes(frame.begin(), frame.end() - 2));
  ASSERT_EQ(data.size(), 28u + 8);
  // The status 00 of the last frame goes in once, after the 28 data bytes; the AF of the earlier
  // frames does not.
  const Bytes mac = CmacOf(Cipher::kAes, kAesSession, versionMac,
                           Cat(Bytes(data.begin(), data.begin() + 28), {0x00}));
  EXPECT_EQ(Bytes(data.begin() + 28, data.end()), Bytes(mac.begin(), mac.begin() + 8));
}

// ---- Keys of every type ------------------------------------------------------------------

TEST(DesfireEv1Keys, CardMasterKeyChangesType) {
  // The order of the rows matters: each authenticates with the key that the row before installed,
  // starting from a new card's zero DES key. typeBits is sent in the key number of the change and
  // comes back beside the key count: 01 | 40 = 41.
  const struct {
    const char* name;
    uint8_t typeBits;
    Cipher cipher;
    Bytes key;
    uint8_t version;
  } steps[] = {
      {"DES to 3K3DES", 0x40, Cipher::kTripleDes3, WithParityVersion(Pattern(24, 1), 0x5A), 0x5A},
      {"3K3DES to AES", 0x80, Cipher::kAes, Pattern(16, 2), 0x21},
      {"AES to 2K3DES", 0x00, Cipher::kTripleDes2, WithParityVersion(Pattern(16, 3), 0xC3), 0xC3},
  };
  DesfireCard card;
  Ev1Host host(card);
  Cipher cipher = Cipher::kTripleDes2;
  Bytes key = kZero16;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const uint8_t auth = cipher == Cipher::kAes ? 0xAA : 0x1A;
    ASSERT_EQ(host.Authenticate(auth, 0, cipher, key, RndA(cipher, 9)), 0x00);
    // An AES key has no parity bits to hold a version, so the version follows as a 17th byte.
    const Bytes newKey = s.cipher == Cipher::kAes ? Cat(s.key, {s.version}) : s.key;
    // Seal pads to the block of the running session, not of the new key: the AES key's 17 + 4 = 21
    // bytes become 24 under 3K3DES. The session ends with its key, so the bare answer is compared
    // directly.
    EXPECT_EQ(card.Process(host.Seal({0xC4, s.typeBits}, newKey)), Bytes{0x00});
    cipher = s.cipher;
    key = s.key;
    const uint8_t next = cipher == Cipher::kAes ? 0xAA : 0x1A;
    ASSERT_EQ(host.Authenticate(next, 0, cipher, key, RndA(cipher, 4)), 0x00);
    EXPECT_EQ(host.Plain({0x64, 0x00}), (Bytes{0x00, s.version}));
    EXPECT_EQ(host.Plain({0x45}), (Bytes{0x00, 0x0F, static_cast<uint8_t>(0x01 | s.typeBits)}));
    EXPECT_TRUE(host.macOk);
  }
}

TEST(DesfireEv1Keys, ChangeKeysOfAnApplication) {
  // The low digit of settings2 gives two keys: key 0 opens the sessions and key 1 is changed, so a
  // successful change leaves the session alive. The high digit selects the key type.
  const struct {
    const char* name;
    uint8_t settings2;
    Cipher cipher;
    Bytes oldKey;
    Bytes newKey;
    uint8_t version;
  } cases[] = {
      {"3K3DES", 0x42, Cipher::kTripleDes3, kZero24, WithParityVersion(Pattern(24, 5), 0x5A), 0x5A},
      {"2K3DES", 0x02, Cipher::kTripleDes2, kZero16, WithParityVersion(Pattern(16, 6), 0x81), 0x81},
      {"AES", 0x82, Cipher::kAes, kZero16, Pattern(16, 7), 0x33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DesfireCard card;
    Ev1Host host(card);
    ASSERT_EQ(card.Process({0xCA, 0x05, 0x00, 0x00, 0x0F, c.settings2}), Bytes{0x00});
    ASSERT_EQ(card.Process({0x5A, 0x05, 0x00, 0x00}), Bytes{0x00});
    const uint8_t auth = c.cipher == Cipher::kAes ? 0xAA : 0x1A;
    ASSERT_EQ(host.Authenticate(auth, 0, c.cipher, c.oldKey, RndA(c.cipher, 1)), 0x00);
    const bool aes = c.cipher == Cipher::kAes;
    // A key other than the session's own travels XORed with its old value. The old keys here are
    // zeros, so the difference equals the new key. The AES version is appended after the XOR and
    // is not part of it.
    Bytes difference = c.newKey;
    for (size_t i = 0; i < difference.size(); ++i) difference[i] ^= c.oldKey[i];
    if (aes) difference.push_back(c.version);
    // A cryptogram whose second CRC32 is wrong: refused, and the session ends.
    const Bytes wrong = Crc32(Pattern(4, 1));
    EXPECT_EQ(card.Process(host.Seal({0xC4, 0x01}, difference, wrong)), Bytes{0x1E});
    ASSERT_EQ(host.Authenticate(auth, 0, c.cipher, c.oldKey, RndA(c.cipher, 2)), 0x00);
    // Seal puts one CRC32 over header and difference; the extra one covers the new key without its
    // version, so the card can check what it recovers from the XOR. For 3K3DES, 24 + 4 + 4 = 32
    // bytes need no padding.
    EXPECT_EQ(host.Enciphered({0xC4, 0x01}, difference, Crc32(c.newKey)), Bytes{0x00});
    EXPECT_TRUE(host.macOk);
    EXPECT_EQ(host.Plain({0x64, 0x01}), (Bytes{0x00, c.version}));
    EXPECT_TRUE(host.macOk);
    // Proves that key 1 took its new value. It also replaces the session of key 0, which is
    // therefore opened again before the settings change.
    EXPECT_EQ(host.Authenticate(auth, 1, c.cipher, c.newKey, RndA(c.cipher, 3)), 0x00);
    // ChangeKeySettings, enciphered with CRC32.
    ASSERT_EQ(host.Authenticate(auth, 0, c.cipher, c.oldKey, RndA(c.cipher, 4)), 0x00);
    EXPECT_EQ(host.Enciphered({0x54}, {0x0B}), Bytes{0x00});
    EXPECT_TRUE(host.macOk);
    EXPECT_EQ(host.Plain({0x45}), (Bytes{0x00, 0x0B, static_cast<uint8_t>(c.settings2)}));
  }
}

// ---- The card and ISO identifiers -------------------------------------------------------

TEST(DesfireEv1Card, IsoIdentifiers) {
  DesfireCard card;
  const Bytes name = {'R', 'D', 'R', '.', 'E', 'V', '1'};
  // The order of the rows matters: the second and third collide with the file id and the name of
  // the first. Ids go low byte first, so 10 E1 is E110 and 00 3F is 3F00. Refused rows create
  // nothing, which is why 11 22 36 can be tried twice.
  const struct {
    Bytes command;
    uint8_t status;
  } creates[] = {
      {Cat({0xCA, 0x11, 0x22, 0x33, 0x0F, 0x21, 0x10, 0xE1}, name), 0x00},
      {Cat({0xCA, 0x11, 0x22, 0x34, 0x0F, 0x21, 0x10, 0xE1}, {'X'}), 0xDE},  // its file id
      {Cat({0xCA, 0x11, 0x22, 0x35, 0x0F, 0x21, 0x11, 0xE1}, name), 0xDE},   // its name
      {{0xCA, 0x11, 0x22, 0x36, 0x0F, 0x21}, 0x7E},                          // the id missing
      {{0xCA, 0x11, 0x22, 0x36, 0x0F, 0x21, 0x00, 0x3F}, 0x9E},              // the MF's
      {{0xCA, 0x11, 0x22, 0x37, 0x0F, 0x21, 0x12, 0xE1, 'B'}, 0x00},
      {{0xCA, 0x11, 0x22, 0x38, 0x0F, 0x01}, 0x00},
  };
  for (const auto& c : creates) {
    EXPECT_EQ(card.Process(c.command), Bytes{c.status}) << ::testing::PrintToString(c.command);
  }
  // Each frame describes one application, with AF while more follow. 11 22 38 was created without
  // an ISO id and is not listed.
  EXPECT_EQ(card.Process({0x6D}), Cat(Cat({0xAF, 0x11, 0x22, 0x33, 0x10, 0xE1}, name), {}));
  EXPECT_EQ(card.Process({0xAF}), (Bytes{0x00, 0x11, 0x22, 0x37, 0x12, 0xE1, 'B'}));

  ASSERT_EQ(card.Process({0x5A, 0x11, 0x22, 0x33}), Bytes{0x00});
  EXPECT_EQ(card.Process({0xCD, 0x01, 0x01, 0xE1, 0x00, 0xEE, 0xEE, 0x20, 0x00, 0x00}),
            Bytes{0x00});
  EXPECT_EQ(card.Process({0xCD, 0x02, 0x01, 0xE1, 0x00, 0xEE, 0xEE, 0x20, 0x00, 0x00}),
            Bytes{0xDE});
  // The id is optional for a file even here: the command is two bytes shorter and is still
  // accepted.
  EXPECT_EQ(card.Process({0xCD, 0x02, 0x00, 0xEE, 0xEE, 0x20, 0x00, 0x00}), Bytes{0x00});
  EXPECT_EQ(card.Process({0xC1, 0x03, 0x03, 0xE1, 0x00, 0xEE, 0xEE, 0x10, 0, 0, 0x04, 0, 0}),
            Bytes{0x00});
  // Two ids for three files, since file 2 was created without one; the next command lists all
  // three file numbers.
  EXPECT_EQ(card.Process({0x61}), (Bytes{0x00, 0x01, 0xE1, 0x03, 0xE1}));
  EXPECT_EQ(card.Process({0x6F}), (Bytes{0x00, 0x01, 0x02, 0x03}));
  ASSERT_EQ(card.Process({0x5A, 0x11, 0x22, 0x38}), Bytes{0x00});
  // This application was created without ISO file ids, so the two extra bytes make the length
  // wrong.
  EXPECT_EQ(card.Process({0xCD, 0x01, 0x01, 0xE1, 0x00, 0xEE, 0xEE, 0x20, 0x00, 0x00}),
            Bytes{0x7E});
}

TEST(DesfireEv1Card, SetConfigurationDisablesFormat) {
  DesfireCard card;
  card.SetPiccMasterKey(TypedKey::Aes({}));
  Ev1Host host(card);
  // Without a session the configuration command is refused before its missing data matters.
  EXPECT_EQ(card.Process({0x5C, 0x00}), Bytes{0xAE});
  const struct {
    Bytes header;
    Bytes data;
    uint8_t status;
  } refused[] = {
      {{0x5C, 0x01}, Pattern(16, 1), 0x9E},  // the default key: not modelled
      {{0x5C, 0x00}, {0x02}, 0x9E},          // random UID: not modelled
  };
  // A refusal ends the session, so each row authenticates anew, and so does the part after the
  // loop.
  for (const auto& r : refused) {
    ASSERT_EQ(host.Authenticate(0xAA, 0, Cipher::kAes, kZero16, Pattern(16, 1)), 0x00);
    EXPECT_EQ(host.Enciphered(r.header, r.data), Bytes{r.status});
  }
  ASSERT_EQ(host.Authenticate(0xAA, 0, Cipher::kAes, kZero16, Pattern(16, 1)), 0x00);
  // Formatting first succeeds, and the session outlives it. The configuration byte 01 then
  // switches it off, and the same command must give 9D.
  EXPECT_EQ(host.Plain({0xFC}), Bytes{0x00});
  EXPECT_EQ(host.Enciphered({0x5C, 0x00}, {0x01}), Bytes{0x00});
  EXPECT_TRUE(host.macOk);
  EXPECT_EQ(host.Plain({0xFC}), Bytes{0x9D});
}

}  // namespace
}  // namespace simtest
