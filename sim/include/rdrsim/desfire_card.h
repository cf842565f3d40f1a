// A simulated MIFARE DESFire EV1 card speaking the native command set: the first-generation
// authentication (0x0A) with DES and two-key Triple DES keys and its MAC and CRC16, and the EV1
// ISO (0x1A: DES, 2K3DES, 3K3DES) and AES (0xAA) authentications with CMAC and CRC32 secure
// messaging (card/ev1_channel.h tells which answers carry what). The simulated reader hands it the
// INF field of every ISO 14443-4 I-block it gets for the card and sends back what Process returns:
//
//   command: code  data...        answer: status  data...
//
// The card is an independent implementation of the card's side of the protocol; its cipher is
// OpenSSL's. It behaves like a real card where the host library could see a difference:
//   - changing the key of the current authentication ends the session (another key: it stays);
//   - a failed MAC, CRC or padding check (status 0x1E) ends the session;
//   - a right granted by the authenticated key uses the file's communication setting, a right
//     used only because it is free (0xE) travels plain;
//   - backup files, value files and record files show their committed contents until
//     CommitTransaction; selecting an application, formatting and Reset abort pending changes;
//   - CommitTransaction and AbortTransaction with nothing pending answer 0x0C;
//   - memory of deleted files and applications comes back only with FormatPICC;
//   - after 0x1A or 0xAA every status other than 00 and 0xAF ends the session, and every
//     answer with status 00 carries the 8-byte CMAC unless its data travels enciphered;
//   - the first generation's 0x0A refuses 3K3DES and AES keys (0xAE), 0x1A AES keys and 0xAA
//     the others.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace rdrsim {

using Bytes = std::vector<uint8_t>;  // the same alias as in sim.h

// Native DESFire status bytes: the first byte of every answer.
enum class DesfireStatus : uint8_t {
  kOk = 0x00,
  kNoChanges = 0x0C,
  kOutOfMemory = 0x0E,
  kIllegalCommand = 0x1C,
  kIntegrityError = 0x1E,  // CRC, MAC or padding
  kNoSuchKey = 0x40,
  kLengthError = 0x7E,
  kPermissionDenied = 0x9D,
  kParameterError = 0x9E,
  kApplicationNotFound = 0xA0,
  kAuthenticationError = 0xAE,
  kAdditionalFrame = 0xAF,
  kBoundaryError = 0xBE,
  kCardIntegrityError = 0xC1,
  kCommandAborted = 0xCA,
  kCardDisabled = 0xCD,
  kCountError = 0xCE,
  kDuplicateError = 0xDE,
  kEepromError = 0xEE,
  kFileNotFound = 0xF0,
  kFileIntegrityError = 0xF1,
};

// A card key, always 16 bytes: a single-DES key is its 8 bytes twice. The key version lives in
// the parity bits of bytes 0 to 7 (bit 0 of byte 0 is the version's most significant bit).
using DesfireKey = std::array<uint8_t, 16>;
using DesfireUid = std::array<uint8_t, 7>;

// Key types, as the card's type bits carry them (bits 7-6 of the second key-settings byte of
// CreateApplication, of the key count in GetKeySettings, of ChangeKey's key number at the
// card level). kDes is DES and two-key Triple DES alike: a DES key is one whose halves are
// equal.
enum class DesfireKeyType : uint8_t { kDes = 0x00, k3k3des = 0x40, kAes = 0x80 };

// A key of any type. DES family keys carry their version in the parity bits of bytes 0-7 (a
// DES key in both halves, a two-key Triple DES key inverted in its second half); an AES key
// carries it beside the key.
struct TypedKey {
  DesfireKeyType type = DesfireKeyType::kDes;
  std::array<uint8_t, 24> bytes{};  // the first Size() count
  uint8_t aesVersion = 0;

  TypedKey() = default;
  TypedKey(const DesfireKey& key);  // NOLINT(google-explicit-constructor): DES or 2K3DES
  static TypedKey Aes(const std::array<uint8_t, 16>& key, uint8_t version = 0);
  static TypedKey ThreeKey(const std::array<uint8_t, 24>& key);
  static TypedKey Zero(DesfireKeyType type);  // what a new application's keys hold

  size_t Size() const { return type == DesfireKeyType::k3k3des ? 24 : 16; }
  uint8_t Version() const;
  bool operator==(const TypedKey&) const = default;
};

// What PersonaliseDemo puts on the card. Application identifiers are given in wire order, as
// they travel in SelectApplication.
inline constexpr std::array<uint8_t, 3> kDemoAid = {0x01, 0x02, 0x03};
inline constexpr uint8_t kDemoKeySettings = 0x0F;  // keys changed with key 0, all else free
// Key 0, two-key Triple DES; key 1, single DES.
inline constexpr DesfireKey kDemoKey0 = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
inline constexpr DesfireKey kDemoKey1 = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                         0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
// The demo files. Access rights as the card stores them: read, write, read&write, change
// key from the high nibble down (0xE free, 0xF never).
//   1  standard data, 32 bytes, plain       rights E1 00  holds kDemoText, zero-padded
//   2  backup data,   32 bytes, MACed       rights 11 00  zeros
//   3  value, enciphered, limits 0..1000, value 100, limited credit enabled, rights 11 00
//   4  linear record, 16-byte records, at most 8, plain   rights E1 00  empty
//   5  cyclic record,  8-byte records, at most 5 (4 kept), MACed  rights 11 00  empty
inline constexpr uint8_t kDemoStandardFile = 1;
inline constexpr uint8_t kDemoBackupFile = 2;
inline constexpr uint8_t kDemoValueFile = 3;
inline constexpr uint8_t kDemoLinearFile = 4;
inline constexpr uint8_t kDemoCyclicFile = 5;
inline constexpr char kDemoText[] = "Hello from the rdr simulator";
// The EV1 demo's application keys (AES).
inline constexpr std::array<uint8_t, 16> kEv1DemoKey0 = {
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
inline constexpr std::array<uint8_t, 16> kEv1DemoKey1 = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

class DesfireCard {
 public:
  // A blank card: PICC master key all zeros (single DES, version 0), PICC key settings 0x0F,
  // no applications, 4096 bytes free for files.
  DesfireCard();
  explicit DesfireCard(const DesfireUid& uid);
  ~DesfireCard();
  DesfireCard(DesfireCard&&) noexcept;
  DesfireCard& operator=(DesfireCard&&) noexcept;

  // One command (code and data) in, the card's answer (status and data) out. Never empty.
  Bytes Process(const Bytes& command);
  // The field went off and on: back to the PICC level, no authentication, pending
  // transactions and chained transfers dropped.
  void Reset();

  const DesfireUid& Uid() const;

  // Personalisation, as a card issuer would have done it before the card reached the host.
  void SetPiccMasterKey(const TypedKey& key);
  void SetPiccKeySettings(uint8_t settings);
  // Formats the card and creates the demo application above; the PICC keys stay.
  void PersonaliseDemo();
  static DesfireCard Personalised();
  // The same application with AES keys (kEv1DemoKey0, kEv1DemoKey1, version 0) under an AES
  // PICC master key of 16 zero bytes.
  void PersonaliseEv1Demo();
  static DesfireCard PersonalisedEv1();

  // Test seam: the next authentication (any kind) challenges with this RndB instead of a
  // random one, when its size is the one that authentication needs (8 or 16 bytes); each
  // queued value serves once, in order.
  void SetNextChallenge(const Bytes& rndB);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rdrsim
