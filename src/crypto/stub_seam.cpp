// Interface first; the cipher code follows.
#include "crypto/aes.h"
#include "crypto/block_cipher.h"
#include "crypto/cmac.h"
#include "crypto/des_cipher.h"

namespace rdr {

Aes128::~Aes128() {}
bool Aes128::SetKey(const uint8_t*) {
  return false;
}
void Aes128::Clear() {}
bool Aes128::EncryptBlock(const uint8_t*, uint8_t*) {
  return false;
}
bool Aes128::EncryptCbc(uint8_t*, const uint8_t*, size_t, uint8_t*) {
  return false;
}
bool Aes128::DecryptCbc(uint8_t*, const uint8_t*, size_t, uint8_t*) {
  return false;
}
// des.cpp defines this function too, so a program can link only one of the two.
bool MakeDesSchedule(const uint8_t*, size_t, DesSchedule*) {
  return false;
}
// Leaves schedule_ alone, so stages keeps its initial 0 and HasKey() stays false.
bool DesCipher::SetKey(const uint8_t*, size_t) {
  return false;
}
// The inline destructor still calls this; SetKey stores no round keys, so there is nothing to
// wipe.
void DesCipher::Clear() {}
// Fails even for length 0, which des_cipher.cpp accepts once a key is set; iv and out stay
// unchanged.
bool DesCipher::EncryptCbc(uint8_t*, const uint8_t*, size_t, uint8_t*) const {
  return false;
}
bool DesCipher::DecryptCbc(uint8_t*, const uint8_t*, size_t, uint8_t*) const {
  return false;
}
bool BlockCipher::SetKey(CipherKind, const uint8_t*) {
  return false;
}
void BlockCipher::Clear() {}
bool BlockCipher::EncryptCbc(uint8_t*, const uint8_t*, size_t, uint8_t*) {
  return false;
}
bool BlockCipher::DecryptCbc(uint8_t*, const uint8_t*, size_t, uint8_t*) {
  return false;
}
bool Cmac::Init(BlockCipher*) {
  return false;
}
void Cmac::Clear() {}
bool Cmac::Begin(const uint8_t*) {
  return false;
}
bool Cmac::Update(const uint8_t*, size_t) {
  return false;
}
bool Cmac::Finish(uint8_t*) {
  return false;
}
// The last pointer is not written through, so callers must test the result before using that
// buffer.
bool Cmac::Compute(const uint8_t*, const uint8_t*, size_t, uint8_t*) {
  return false;
}

}  // namespace rdr
