// Relations between the CBC operations and their flags, buffer aliasing and odd lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>

#include "crypto/des.h"
#include "crypto_test_util.h"
#include "platform/length.h"

namespace rdr {
namespace {

using test::Bytes;
using test::Slice;

enum class Operation { kEncrypt, kDecrypt };

// Picks the call for `op`. `in` and `out` may be the same buffer, which is how the in-place tests
// use this overload.
void Apply(Operation op, uint8_t flags, const Bytes& key, const uint8_t* in, size_t length,
           uint8_t* out) {
  if (op == Operation::kEncrypt) {
    DesCbcEncrypt(flags, key.data(), in, length, out);
  } else {
    DesCbcDecrypt(flags, key.data(), in, length, out);
  }
}

// `out` starts as a copy of `initial`, which supplies the initial value under RDR_DES_IV.
Bytes Apply(Operation op, uint8_t flags, const Bytes& key, const Bytes& in, const Bytes& initial) {
  // The result has the size of `initial`, so that must be at least as long as the whole blocks of
  // `in`. Bytes that the operation leaves alone keep their value from `initial`.
  Bytes out = initial;
  Apply(op, flags, key, in.data(), in.size(), out.data());
  return out;
}

class DesModes : public testing::Test {
 protected:
  Bytes Random(size_t count) { return test::RandomBytesForTest(generator_, count); }
  // The seed is fixed and gtest builds a new fixture for each test, so a test draws the same keys
  // and data on every run, whichever tests ran before it.
  std::mt19937 generator_{20240229};
};

// With K1 = K2 the sequence E(K1), D(K2), E(K1) shrinks to one E(K1), because the middle step
// undoes the first.
TEST_F(DesModes, TripleDesWithEqualHalvesIsSingleDes) {
  const Bytes half = Random(8);
  Bytes key = half;
  key.insert(key.end(), half.begin(), half.end());
  const Bytes in = Random(64);
  const Bytes initial = Random(64);
  for (uint8_t flags = 0; flags < 16; ++flags) {
    // A value that has the triple bit is skipped, as it is reached as the twin of the value
    // without it.
    if ((flags & RDR_DES_TRIPLE) != 0) continue;
    const auto triple = static_cast<uint8_t>(flags | RDR_DES_TRIPLE);
    for (Operation op : {Operation::kEncrypt, Operation::kDecrypt}) {
      // `half` is only 8 bytes long, so single DES must not read a second key half.
      EXPECT_EQ(Apply(op, triple, key, in, initial), Apply(op, flags, half, in, initial))
          << "flags " << int{flags};
    }
    // DesCbcMac takes the candidate initial value and returns the MAC in the same 8 bytes, so both
    // buffers have to start out equal.
    Bytes tripleMac = Slice(initial, 0, 8);
    Bytes singleMac = tripleMac;
    DesCbcMac(triple, key.data(), in.data(), 64, tripleMac.data());
    DesCbcMac(flags, half.data(), in.data(), 64, singleMac.data());
    EXPECT_EQ(tripleMac, singleMac) << "flags " << int{flags};
  }
}

TEST_F(DesModes, ReverseFlagEncryptIsDecrypt) {
  const Bytes key = Random(16);
  const Bytes in = Random(40);
  const Bytes initial = Random(40);
  for (uint8_t flags = 0; flags < 16; ++flags) {
    // Each value without the reverse bit comes up twice, from `flags` with and without it. That
    // lets the second check below hand the bit to DesCbcDecrypt as well.
    const auto plain = static_cast<uint8_t>(flags & ~RDR_DES_REVERSE);
    const Bytes decrypted = Apply(Operation::kDecrypt, plain, key, in, initial);
    EXPECT_EQ(
        Apply(Operation::kEncrypt, static_cast<uint8_t>(flags | RDR_DES_REVERSE), key, in, initial),
        decrypted)
        << "flags " << int{flags};
    // Decryption has no reverse direction.
    EXPECT_EQ(Apply(Operation::kDecrypt, flags, key, in, initial), decrypted)
        << "flags " << int{flags};
  }
}

TEST_F(DesModes, EqualBlocksMatchOnlyWithoutChaining) {
  const Bytes key = Random(16);
  const Bytes block = Random(8);
  Bytes in = block;
  in.insert(in.end(), block.begin(), block.end());
  for (uint8_t triple : {uint8_t{0}, uint8_t{RDR_DES_TRIPLE}}) {
    // `Bytes(16)` is all zero and serves only as room for the two output blocks.
    const Bytes ecb = Apply(Operation::kEncrypt, triple | RDR_DES_ECB, key, in, Bytes(16));
    EXPECT_EQ(Slice(ecb, 0, 8), Slice(ecb, 8, 8));
    const Bytes cbc = Apply(Operation::kEncrypt, triple, key, in, Bytes(16));
    // CBC without RDR_DES_IV starts from zero: C1 = E(P ^ 0) = E(P), the same as the first ECB
    // block. The second is C2 = E(P ^ C1), which differs from C1 unless C1 is zero.
    EXPECT_EQ(Slice(cbc, 0, 8), Slice(ecb, 0, 8));
    EXPECT_NE(Slice(cbc, 0, 8), Slice(cbc, 8, 8));
  }
}

TEST_F(DesModes, RoundTripBetweenBuffers) {
  const Bytes key = Random(16);
  const Bytes plain = Random(48);
  const Bytes iv = Random(8);
  // The output buffer spans all 48 bytes, but only its first block can act as an initial value.
  // The same buffer goes into both directions, so they agree on that value.
  Bytes initial(48, 0);
  std::copy(iv.begin(), iv.end(), initial.begin());
  // The round trip can hold only for values without RDR_DES_REVERSE, since with it both calls
  // would decipher.
  for (uint8_t flags : {0, 1, 4, 5, 8, 9, 12, 13}) {
    const Bytes cipher = Apply(Operation::kEncrypt, flags, key, plain, initial);
    EXPECT_NE(cipher, plain);
    EXPECT_EQ(Apply(Operation::kDecrypt, flags, key, cipher, initial), plain)
        << "flags " << int{flags};
  }
}

TEST_F(DesModes, RoundTripInPlace) {
  const Bytes key = Random(16);
  const Bytes plain = Random(48);
  // With RDR_DES_IV a chained round trip fails in place. Encryption would take P1 itself as
  // initial value and give C1 = E(P1 ^ P1) = E(0). Decryption would then read C1 as the initial
  // value and give D(C1) ^ C1 = C1, not P1.
  for (uint8_t flags : {0, 1, 4, 5}) {
    Bytes buffer = plain;
    Apply(Operation::kEncrypt, flags, key, buffer.data(), buffer.size(), buffer.data());
    EXPECT_NE(buffer, plain);
    Apply(Operation::kDecrypt, flags, key, buffer.data(), buffer.size(), buffer.data());
    EXPECT_EQ(buffer, plain) << "flags " << int{flags};
  }
}

// In place, RDR_DES_IV reads the initial value from the buffer as it is on entry, that is from
// the first input block; otherwise aliasing changes nothing.
TEST_F(DesModes, InPlaceEqualsSeparateBuffers) {
  const Bytes key = Random(16);
  const Bytes in = Random(56);
  for (uint8_t flags = 0; flags < 16; ++flags) {
    for (Operation op : {Operation::kEncrypt, Operation::kDecrypt}) {
      Bytes buffer = in;
      Apply(op, flags, key, buffer.data(), buffer.size(), buffer.data());
      // Passing `in` as `initial` too makes the separate output start with the bytes the shared
      // buffer has on entry, so both runs see the same initial value. Chained decryption in place
      // must keep each cipher block for the next XOR before its plaintext overwrites it.
      EXPECT_EQ(buffer, Apply(op, flags, key, in, in)) << "flags " << int{flags};
    }
  }
}

// Only whole blocks from the start are processed, in both directions; the tail is neither
// read nor written. `in` is exactly `length` bytes so that a sanitizer sees any stray read.
TEST_F(DesModes, PartialBlockAtTheEndIsLeftAlone) {
  const Bytes key = Random(16);
  for (size_t length : {9, 12, 15, 23, 31}) {
    // Integer division drops the remainder: 9 gives 8, 23 gives 16 and 31 gives 24.
    const size_t whole = length / 8 * 8;
    const Bytes in = Random(length);
    const Bytes initial = Random(length);
    for (uint8_t flags : {0, 1, 4, 8, 12}) {
      for (Operation op : {Operation::kEncrypt, Operation::kDecrypt}) {
        const Bytes out = Apply(op, flags, key, in, initial);
        // The reference run gets buffers cut to the whole blocks, so the tail cannot have
        // influenced it.
        const Bytes wholeOut = Apply(op, flags, key, Slice(in, 0, whole), Slice(initial, 0, whole));
        EXPECT_EQ(Slice(out, 0, whole), wholeOut) << "length " << length;
        EXPECT_EQ(Slice(out, whole, length - whole), Slice(initial, whole, length - whole))
            << "length " << length;
      }
    }
  }
}

// Nothing to process: no pointer is touched, so null ones are fine.
TEST_F(DesModes, LengthBelowOneBlockTouchesNothing) {
  const Bytes initial = Random(8);
  // The first value is the smallest int32_t, written as a difference because 2147483648 does not
  // fit an int. SizeFrom must bring the negative lengths below 8: a plain cast of -1 would give a
  // huge size_t and the null pointers would be read.
  for (int32_t length : {-2147483647 - 1, -8, -1, 0, 1, 7}) {
    for (uint8_t flags : {0, 2, 4, 8, 15}) {
      Bytes out = initial;
      DesCbcEncrypt(flags, nullptr, nullptr, SizeFrom(length), out.data());
      EXPECT_EQ(out, initial);
      DesCbcDecrypt(flags, nullptr, nullptr, SizeFrom(length), out.data());
      EXPECT_EQ(out, initial);
      DesCbcMac(flags, nullptr, nullptr, SizeFrom(length), out.data());
      EXPECT_EQ(out, initial);
    }
  }
}

TEST_F(DesModes, MacIsLastCipherBlock) {
  const Bytes key = Random(16);
  const Bytes data = Random(16);
  const Bytes iv = Random(8);
  // RDR_DES_ECB has no place in this list: it unchains the encryption but not the MAC, so the last
  // blocks would differ.
  for (uint8_t flags : {0, 4, 8, 12}) {
    Bytes initial(16, 0);
    std::copy(iv.begin(), iv.end(), initial.begin());
    const Bytes cipher = Apply(Operation::kEncrypt, flags, key, data, initial);
    Bytes mac = iv;
    DesCbcMac(flags, key.data(), data.data(), 16, mac.data());
    // The 16 bytes make two blocks, and the MAC equals the second, at offset 8. `mac` and
    // `initial` both begin with `iv`, so they also agree where the initial value is used.
    EXPECT_EQ(mac, Slice(cipher, 8, 8)) << "flags " << int{flags};
  }
}

TEST_F(DesModes, MacNoChainOnlyDropsTheInitialValue) {
  const Bytes key = Random(16);
  const Bytes data = Random(32);
  for (uint8_t flags : {0, 2, 4, 6}) {
    // `expected` and `mac` start from different random bytes. They can end up equal only if
    // neither call uses them: the first has no RDR_DES_IV, and in the second RDR_DES_ECB overrides
    // it.
    Bytes expected = Random(8);
    DesCbcMac(flags, key.data(), data.data(), 32, expected.data());
    Bytes mac = Random(8);
    DesCbcMac(static_cast<uint8_t>(flags | RDR_DES_ECB | RDR_DES_IV), key.data(), data.data(), 32,
              mac.data());
    EXPECT_EQ(mac, expected) << "flags " << int{flags};
  }
}

}  // namespace
}  // namespace rdr
