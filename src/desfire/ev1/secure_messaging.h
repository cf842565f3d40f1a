// The host's cryptography of one DESFire session, with no I/O and no process-wide state:
// the three-pass authentications (ISO 0x1A, AES 0xAA, and the legacy 0x0A), then the secure
// messaging that follows them.
//
// After 0x1A / 0xAA (EV1 secure messaging) one IV runs through the whole session:
//   command, plain or MACed:  CMAC(IV, cmd ‖ params) → IV; MACed sends its first 8 bytes
//   command, enciphered:      E_CBC(IV, data ‖ CRC32(cmd ‖ header ‖ data) ‖ 00..) → last block → IV
//   answer, plain or MACed:   data ‖ CMAC(IV, data ‖ status)[0..7] → IV = full CMAC
//   answer, enciphered:       D_CBC(IV, E(data ‖ CRC32(data ‖ status) ‖ 00..)) → last block → IV
// A chained answer is MACed over the data of all its frames and the final status only.
// Every status other than 00 and AF ends the authentication (such an answer has no CMAC),
// and so does every failed check: a session whose IV has left the card's is of no use.
//
// After 0x0A (legacy) the messaging is the first generation's (4-byte DES CBC-MAC, CRC16
// inside cryptograms, every chain from zero), run by desfire/secure_exchange.h's functions on
// this session's key.
//
// Key material lives only here and is wiped by End(), on every failure and on destruction.
// One object serves one session, on one thread at a time; it allocates nothing after the
// first AES key (the platform's cipher context, kept for the next keys).
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/block_cipher.h"
#include "crypto/cmac.h"
#include "desfire/ev1/key_type.h"

namespace rdr {

inline constexpr size_t kEv1MacSize = 8;  // CMAC bytes that travel
inline constexpr size_t kLegacyMacSize = 4;
inline constexpr size_t kMaxRandomSize = 16;  // RndA, RndB: 8 (DES, 2K3DES, legacy) or 16
inline constexpr size_t kMaxSessionKeySize = 24;
// The longest cryptogram the core builds or opens: a frame chain's worth of data.
inline constexpr size_t kMaxCryptogram = 1024;

enum class Ev1Status : uint8_t {
  kOk,
  kBadArgument,           // a size, a key type or a step out of order
  kBufferTooSmall,        // the output capacity is short; nothing was written
  kNotAuthenticated,      // no session of the scheme the call needs
  kCryptoFailed,          // the platform's cipher refused
  kAuthenticationFailed,  // the card's last cryptogram does not return RndA
  kMacFailed,             // the card's CMAC (or legacy MAC) does not match
  kCrcFailed,             // no CRC inside the deciphered answer matches
  kPaddingFailed,         // the CRC matched but the padding after it is not zero bytes
  kLengthFailed,          // a cryptogram that is not whole blocks, too short or too long
  kCardStatus,            // the card answered an error status: the session ended
};

// A short English name of the status, for traces and messages.
const char* Ev1StatusName(Ev1Status status);

enum class AuthScheme : uint8_t { kNone, kLegacy, kEv1 };

// A key as the caller gives it: KeySize(type) bytes, and its version (a byte of its own for
// AES, the parity bits for the DES family: see key_version.h).
struct Ev1Key {
  KeyType type = KeyType::kAes128;
  uint8_t bytes[kMaxKeySize] = {};
  uint8_t version = 0;
};

// The key in its card form (CardKeySize(type) bytes), the version in the parity bits of a
// DES-family key. Returns the size written.
size_t CardFormOf(const Ev1Key& key, uint8_t out[kMaxKeySize]);

class Ev1Crypto {
 public:
  Ev1Crypto() = default;
  ~Ev1Crypto() { End(); }
  Ev1Crypto(const Ev1Crypto&) = delete;
  Ev1Crypto& operator=(const Ev1Crypto&) = delete;

  // ---- Authentication, the host's two steps -------------------------------------------
  //   host -> card   1A|AA keyNo                  (0A for legacy)
  //   card -> host   AF E(RndB)                   8 bytes (DES, 2K3DES, legacy) or 16
  //   host -> card   AF E(RndA ‖ RndB')           RndB' = RndB rotated left one byte
  //   card -> host   00 E(RndA')                  RndA' = RndA rotated left one byte
  // RndA comes from RandomByte() (crypto/random_byte.h), which tests may fix.

  // Step one of 0x1A (DES, 2K3DES, 3K3DES) or 0xAA (AES): `key` is KeySize(type) bytes as
  // the card holds them (parity bits included); a 2K3DES key whose halves are equal byte for
  // byte runs as DES, as the card runs it. Ends any session first. Writes the host's
  // cryptogram (16 or 32 bytes) to reply.
  Ev1Status BeginAuthentication(KeyType type, uint8_t keyNo, const uint8_t* key,
                                const uint8_t* cardCryptogram, size_t count, uint8_t* reply,
                                size_t capacity, size_t* replyLength);
  // The same with a key and its version as ChangeKey wrote them: the card holds a DES-family
  // key in its card form (CardFormOf), whose halves decide DES or 2K3DES.
  Ev1Status BeginAuthentication(const Ev1Key& key, uint8_t keyNo, const uint8_t* cardCryptogram,
                                size_t count, uint8_t* reply, size_t capacity, size_t* replyLength);

  // Step one of the legacy 0x0A with a 16-byte DES/2K3DES key (halves equal: DES); the host
  // deciphers what it sends, as the first generation expects.
  Ev1Status BeginLegacyAuthentication(uint8_t keyNo, const uint8_t key[16],
                                      const uint8_t* cardCryptogram, size_t count, uint8_t* reply,
                                      size_t capacity, size_t* replyLength);

  // Step two of either: checks the card's E(RndA') in constant time. On kOk the session is
  // open (session key derived, IV zero, CMAC subkeys ready); on anything else it is not, and
  // every secret is wiped.
  Ev1Status FinishAuthentication(const uint8_t* cardCryptogram, size_t count);

  // ---- EV1 secure messaging (after 0x1A / 0xAA) ----------------------------------------

  // CMAC over command ‖ params with the running IV, which becomes the full CMAC. `mac` gets
  // the 8 bytes a MACed command appends; a plain command calls this too and drops them.
  Ev1Status MacCommand(uint8_t command, const uint8_t* params, size_t count,
                       uint8_t mac[kEv1MacSize]);
  // The same over command ‖ header ‖ data, for a command whose header and data lie apart
  // (a MACed WriteData: file, offset, length, then the data).
  Ev1Status MacCommand(uint8_t command, const uint8_t* header, size_t headerCount,
                       const uint8_t* data, size_t dataCount, uint8_t mac[kEv1MacSize]);

  // The card's plain or MACed answer: answer[0, count) is data ‖ 8 MAC bytes (data of every
  // frame of a chain, concatenated), `status` its final status. On kOk *dataLength is the
  // data's length and the IV the full CMAC. A status other than 00 gives kCardStatus, a
  // mismatch kMacFailed, an answer shorter than the MAC kLengthFailed; each ends the session.
  Ev1Status CheckAnswerMac(const uint8_t* answer, size_t count, uint8_t status, size_t* dataLength);

  // Enciphers data for a command: out = E(data ‖ CRC32(command ‖ header ‖ data) ‖ zero
  // padding); the header itself travels plain, before out. The IV becomes out's last block.
  Ev1Status EncipherCommand(uint8_t command, const uint8_t* header, size_t headerCount,
                            const uint8_t* data, size_t dataCount, uint8_t* out, size_t capacity,
                            size_t* outLength);

  // Deciphers an enciphered answer and checks the CRC32 over data ‖ status. With
  // expectedLength > 0 the data has that length; with 0 the CRC is searched for from the end
  // (data ‖ CRC ‖ fewer than one block of zero bytes). On kOk plain[0, *plainLength) is the
  // data. Failures (kCardStatus, kLengthFailed, kCrcFailed, kPaddingFailed) write nothing to
  // plain and end the session.
  Ev1Status DecipherAnswer(const uint8_t* cryptogram, size_t count, uint8_t status,
                           size_t expectedLength, uint8_t* plain, size_t capacity,
                           size_t* plainLength);

  // The cryptogram of ChangeKey (C4 keyNumber cryptogram). `keyNumber` is the byte as sent:
  // key number, with KeyTypeBits(newKey.type) ORed in for the card master key. The key being
  // changed is the authenticated one when its number (low nibble) is KeyNo(); then
  //   plain = newKey ‖ [AES: version] ‖ CRC32(C4 ‖ keyNumber ‖ newKey ‖ [version]) ‖ 00..
  // else `oldKey` is required and
  //   plain = (newKey ^ oldKey) ‖ [version] ‖ CRC32(C4 ‖ keyNumber ‖ that) ‖ CRC32(newKey) ‖ 00..
  // The new key in card form (a DES key as two halves, the version in the parity bits); the
  // old key as the card holds it, its bytes as given (a new application's keys are zeros,
  // parity bits and all). The IV
  // becomes the last block. After a change of the authenticated key the card ends the
  // session; the caller then calls End().
  Ev1Status ChangeKeyCryptogram(uint8_t keyNumber, const Ev1Key& newKey, const Ev1Key* oldKey,
                                uint8_t* out, size_t capacity, size_t* outLength);

  // ---- Legacy secure messaging (after 0x0A) --------------------------------------------

  // The 4-byte MAC of data (DES CBC-MAC from zero, zero padding).
  Ev1Status LegacyMac(const uint8_t* data, size_t count, uint8_t mac[kLegacyMacSize]);
  // Data ‖ CRC16 ‖ zero padding in the card's send mode.
  Ev1Status LegacyEncipher(const uint8_t* data, size_t count, uint8_t* out, size_t capacity,
                           size_t* outLength);
  // The first generation's ChangeKey cryptogram (24 bytes): with `oldKey` (16 bytes) the XOR
  // form, for a key other than the authenticated one changed under another key's right; the
  // plain form without (see LegacyChangeKeyBlock). The card ends the session after a change of
  // the authenticated key; the caller then calls End().
  Ev1Status LegacyChangeKeyCryptogram(const uint8_t newKey[16], const uint8_t* oldKey, uint8_t* out,
                                      size_t capacity, size_t* outLength);
  // The card's cryptogram to expectedLength bytes, CRC16 checked; failure ends the session.
  Ev1Status LegacyDecipher(const uint8_t* cryptogram, size_t count, size_t expectedLength,
                           uint8_t* plain);

  // ---- State ---------------------------------------------------------------------------

  // Called with every status the card answers while authenticated: any but 00 and AF ends
  // the session. Returns whether it is still authenticated.
  bool NoteStatus(uint8_t status);

  // Ends the session: not authenticated, session key, IV, subkeys and any authentication in
  // progress wiped.
  void End();

  bool Authenticated() const { return scheme_ != AuthScheme::kNone; }
  AuthScheme Scheme() const { return scheme_; }
  KeyType Type() const { return type_; }
  uint8_t KeyNo() const { return keyNo_; }
  // 8 or 16 while authenticated.
  size_t BlockSize() const { return cipher_.BlockSize(); }
  // For tests: the running IV (BlockSize() bytes) and the session key.
  const uint8_t* Iv() const { return iv_; }
  const uint8_t* SessionKey() const { return sessionKey_; }
  size_t SessionKeySize() const { return sessionKeySize_; }

 private:
  Ev1Status BeginSteps(AuthScheme scheme, KeyType type, uint8_t keyNo, const uint8_t* key,
                       const uint8_t* cardCryptogram, size_t count, uint8_t* reply, size_t capacity,
                       size_t* replyLength);
  bool DeriveSession();
  Ev1Status Fail(Ev1Status status);
  bool Ev1Open() const { return scheme_ == AuthScheme::kEv1; }

  AuthScheme scheme_ = AuthScheme::kNone;
  AuthScheme pending_ = AuthScheme::kNone;  // an authentication between its two steps
  KeyType type_ = KeyType::kAes128;
  uint8_t keyNo_ = 0;
  bool singleDes_ = false;

  // The authentication in progress: the key's cipher (the legacy key itself), the randoms,
  // the running IV.
  BlockCipher keyCipher_;
  uint8_t legacyKey_[16] = {};
  uint8_t rndA_[kMaxRandomSize] = {};
  uint8_t rndB_[kMaxRandomSize] = {};
  size_t randomSize_ = 0;

  // The session.
  BlockCipher cipher_;
  Cmac cmac_;
  uint8_t sessionKey_[kMaxSessionKeySize] = {};
  size_t sessionKeySize_ = 0;
  uint8_t iv_[kMaxBlockSize] = {};
};

}  // namespace rdr
