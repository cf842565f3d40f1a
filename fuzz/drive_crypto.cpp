// The SAM's T=1 answer check and AtrSpeed over any bytes, and RDR_DESEncrypt /
// RDR_DESDecrypt with any flags and lengths (whole blocks must come back as they went in).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "crypto/des.h"
#include "desfire/sam/atr_speed.h"
#include "desfire/sam/t1_block.h"
#include "drivers.h"
#include "harness.h"
#include "rdr/rdr.h"

namespace rdr::fuzz {

namespace {
// Bounds the four buffers' memory: a longer length ends the run, while zero and negative ones
// still reach the library.
constexpr int32_t kMaxDesLength = 1 << 16;

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}
}  // namespace

// The bytes are copied to a heap block of exactly n bytes, so a read past the end leaves the
// allocation. The results of AtrSpeed are dropped; it only has to get through whatever it is
// given.
void DriveSamT1(const Bytes& bytes) {
  const size_t n = bytes.size();
  auto block = std::make_unique<uint8_t[]>(n > 0 ? n : 1);
  if (n > 0) std::memcpy(block.get(), bytes.data(), n);
  const uint8_t* inf = nullptr;
  size_t infLength = 0;
  if (CheckT1Block(block.get(), n, &inf, &infLength) == T1Check::kOk) {
    if (inf < block.get() || inf + infLength > block.get() + n || infLength > kT1InfMax) {
      Fail("CheckT1Block: INF outside the block");
    }
  }
  AtrSpeed(block.get(), n);
  uint8_t pps[kPpsSize];
  PpsRequest(n > 0 ? block[0] : 0, pps);
  // The last byte is the XOR of the three before it, so all four together must give 0.
  if ((pps[0] ^ pps[1] ^ pps[2] ^ pps[3]) != 0) Fail("PpsRequest: bad check byte");

  // A block built from any INF passes the check and gives the INF back.
  const size_t count = n < kT1InfMax ? n : kT1InfMax;
  auto built = std::make_unique<uint8_t[]>(count + kT1Overhead);
  // Only the sequence bit is taken from the input, so the PCB is either 0 or that bit alone.
  const uint8_t pcb = n > 0 ? (block[0] & kT1SequenceBit) : 0;
  const size_t length = BuildT1Block(pcb, block.get(), count, built.get());
  // An empty INF is still built, but not checked back.
  if (count > 0) {
    if (CheckT1Block(built.get(), length, &inf, &infLength) != T1Check::kOk || infLength != count ||
        std::memcmp(inf, block.get(), count) != 0) {
      Fail("BuildT1Block / CheckT1Block disagree");
    }
  }
}

void DriveDes(const Bytes& bytes) {
  HostPart host(bytes);
  const int32_t flags = host.Int();
  const int32_t length = host.Int();
  const bool decrypt = (host.Byte() & 1) != 0;
  const size_t keySize = (flags & RDR_DES_TRIPLE) != 0 ? 16 : 8;
  const Bytes keyBytes = host.Take(keySize);
  const Bytes data = host.Rest();
  if (length > kMaxDesLength) return;

  // Buffers of exactly `length` bytes (one for a length of nothing).
  const size_t size = length > 0 ? static_cast<size_t>(length) : 1;
  auto key = std::make_unique<uint8_t[]>(keySize);
  // The buffer starts zeroed, so a key cut short by the end of the input is filled up with zeros.
  if (!keyBytes.empty()) std::memcpy(key.get(), keyBytes.data(), keyBytes.size());
  auto in = std::make_unique<uint8_t[]>(size);
  // Short data repeats: 3 bytes a b c with length 8 give a b c a b c a b.
  for (size_t i = 0; i < size; ++i) in[i] = data.empty() ? 0 : data[i % data.size()];
  auto out = std::make_unique<uint8_t[]>(size);
  auto back = std::make_unique<uint8_t[]>(size);

  uint8_t* result = decrypt ? RDR_DESDecrypt(flags, key.get(), in.get(), length, out.get())
                            : RDR_DESEncrypt(flags, key.get(), in.get(), length, out.get());
  if (result != out.get()) Fail("RDR_DES*: returned another buffer");
  const uint8_t low = static_cast<uint8_t>(flags);
  // The round trip needs a plain encryption of at least one block; decryption, reversed and IV
  // runs end after the pointer check above.
  if (decrypt || length < 8 || (low & (RDR_DES_REVERSE | RDR_DES_IV)) != 0) return;
  RDR_DESDecrypt(flags, key.get(), out.get(), length, back.get());
  // Length 20 gives 16: the 4 bytes after the last whole block are not compared.
  const size_t whole = static_cast<size_t>(length) / 8 * 8;
  if (std::memcmp(back.get(), in.get(), whole) != 0)
    Fail("RDR_DESDecrypt does not undo RDR_DESEncrypt");
}

}  // namespace rdr::fuzz
