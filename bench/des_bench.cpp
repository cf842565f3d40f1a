// The DES engine against OpenSSL's DES, both building their key schedules on every call.
#include <benchmark/benchmark.h>
#include <openssl/des.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_main.h"
#include "rdr/rdr.h"

namespace rdrbench {
namespace {

// DES works on 8-byte blocks, so sizes stay multiples of 8. These are 1, 8 and 512 blocks: the key
// schedule weighs most in the first and least in the last.
constexpr size_t kSizes[] = {8, 64, 4096};
// Not const: OpenSSL's key type is a plain array.
uint8_t kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                    0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

// The data depends on the size alone, so both engines get the same bytes: 3, 10, 17 and so on,
// reaching 255 at index 36 and wrapping to 6 at index 37.
std::vector<uint8_t> Input(size_t size) {
  std::vector<uint8_t> input(size);
  for (size_t i = 0; i < size; ++i) input[i] = static_cast<uint8_t>(i * 7 + 3);
  return input;
}

// CBC from a zero chaining value, as the library's flags 0 and 4 do.
void OpensslCbc(bool triple, bool encrypt, const uint8_t* in, size_t size, uint8_t* out) {
  DES_key_schedule k1;
  DES_key_schedule k2;
  DES_set_key_unchecked(reinterpret_cast<DES_cblock*>(kKey), &k1);
  // OpenSSL writes the last ciphertext block back into iv, so each call needs a fresh zero one to
  // start its own chain.
  DES_cblock iv = {};
  const int direction = encrypt ? DES_ENCRYPT : DES_DECRYPT;
  if (triple) {
    DES_set_key_unchecked(reinterpret_cast<DES_cblock*>(kKey + 8), &k2);
    // The first key serves again as the third, which makes this two-key triple DES out of the 16
    // bytes of kKey.
    DES_ede3_cbc_encrypt(in, out, static_cast<long>(size), &k1, &k2, &k1, &iv, direction);
  } else {
    DES_ncbc_encrypt(in, out, static_cast<long>(size), &k1, &iv, direction);
  }
}

// The buffers are made before the loop and so are not timed. The results of the calls are not
// looked at here; main compares the engines before it runs the benchmarks.
void Library(benchmark::State& state, bool triple, bool encrypt, size_t size) {
  const std::vector<uint8_t> in = Input(size);
  std::vector<uint8_t> out(size);
  const int32_t flags = triple ? RDR_DES_TRIPLE : 0;
  for (auto _ : state) {
    if (encrypt) {
      RDR_DESEncrypt(flags, kKey, in.data(), static_cast<int32_t>(size), out.data());
    } else {
      RDR_DESDecrypt(flags, kKey, in.data(), static_cast<int32_t>(size), out.data());
    }
    // Makes the output count as used, so the compiler cannot drop work whose result nobody reads.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void Openssl(benchmark::State& state, bool triple, bool encrypt, size_t size) {
  const std::vector<uint8_t> in = Input(size);
  std::vector<uint8_t> out(size);
  for (auto _ : state) {
    OpensslCbc(triple, encrypt, in.data(), size, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Both engines must give the same bytes, or the comparison means nothing.
bool SameResults() {
  // Covers the four pairs of key length and direction. At 4096 bytes, 512 blocks, the chaining is
  // compared as well. The same pattern serves as ciphertext, since CBC can decipher any whole
  // blocks.
  for (bool triple : {false, true}) {
    for (bool encrypt : {false, true}) {
      const std::vector<uint8_t> in = Input(4096);
      std::vector<uint8_t> ours(in.size());
      std::vector<uint8_t> theirs(in.size());
      const int32_t flags = triple ? RDR_DES_TRIPLE : 0;
      if (encrypt) {
        RDR_DESEncrypt(flags, kKey, in.data(), 4096, ours.data());
      } else {
        RDR_DESDecrypt(flags, kKey, in.data(), 4096, ours.data());
      }
      OpensslCbc(triple, encrypt, in.data(), in.size(), theirs.data());
      if (ours != theirs) return false;
    }
  }
  return true;
}

// Each case registers two benchmarks under one base name, such as des/2k3des/encrypt/64/floor and
// des/2k3des/encrypt/64/library, so 12 cases give 24 entries.
void Register() {
  for (bool triple : {false, true}) {
    for (bool encrypt : {true, false}) {
      for (size_t size : kSizes) {
        const std::string base = std::string("des/") + (triple ? "2k3des" : "des") + "/" +
                                 (encrypt ? "encrypt" : "decrypt") + "/" + std::to_string(size);
        benchmark::RegisterBenchmark((base + "/floor").c_str(), Openssl, triple, encrypt, size);
        benchmark::RegisterBenchmark((base + "/library").c_str(), Library, triple, encrypt, size);
      }
    }
  }
}

}  // namespace
}  // namespace rdrbench

int main(int argc, char** argv) {
  if (!rdrbench::SameResults()) {
    std::fprintf(stderr, "the library and OpenSSL disagree\n");
    return 1;
  }
  return rdrbench::RunBenchmarks(argc, argv, rdrbench::Register);
}
