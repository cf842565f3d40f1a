// CMAC over AES-128 through the library's seam against OpenSSL's own CMAC (EVP_MAC "CMAC"
// with AES-128-CBC), in the same run, with the same key and data. Both set their key once
// and MAC many messages under it, as a session does; OpenSSL's context is re-initialised
// with the key it holds for every message.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_main.h"
#include "crypto/block_cipher.h"
#include "crypto/cmac.h"

namespace rdrbench {
namespace {

constexpr size_t kSizes[] = {16, 64, 256, 4096};
const uint8_t kKey[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                          0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};

std::vector<uint8_t> Input(size_t size) {
  std::vector<uint8_t> input(size);
  for (size_t i = 0; i < size; ++i) input[i] = static_cast<uint8_t>(i * 7 + 3);
  return input;
}

class OpensslCmac {
 public:
  OpensslCmac() {
    mac_ = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    context_ = EVP_MAC_CTX_new(mac_);
    char cipher[] = "AES-128-CBC";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher, 0),
                           OSSL_PARAM_construct_end()};
    ok_ = EVP_MAC_init(context_, kKey, sizeof kKey, params) == 1;
  }
  ~OpensslCmac() {
    EVP_MAC_CTX_free(context_);
    EVP_MAC_free(mac_);
  }
  bool Ok() const { return ok_; }
  // The key stays: init without one restarts the MAC under it.
  bool Compute(const uint8_t* data, size_t size, uint8_t mac[16]) {
    size_t length = 0;
    return EVP_MAC_init(context_, nullptr, 0, nullptr) == 1 &&
           EVP_MAC_update(context_, data, size) == 1 &&
           EVP_MAC_final(context_, mac, &length, 16) == 1 && length == 16;
  }

 private:
  EVP_MAC* mac_ = nullptr;
  EVP_MAC_CTX* context_ = nullptr;
  bool ok_ = false;
};

struct OurCmac {
  rdr::BlockCipher cipher;
  rdr::Cmac cmac;
  bool Start() { return cipher.SetKey(rdr::CipherKind::kAes128, kKey) && cmac.Init(&cipher); }
};

void Library(benchmark::State& state, size_t size) {
  const std::vector<uint8_t> in = Input(size);
  OurCmac ours;
  if (!ours.Start()) {
    state.SkipWithError("no AES");
    return;
  }
  uint8_t mac[16];
  for (auto _ : state) {
    ours.cmac.Compute(nullptr, in.data(), in.size(), mac);
    benchmark::DoNotOptimize(mac);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

void Openssl(benchmark::State& state, size_t size) {
  const std::vector<uint8_t> in = Input(size);
  OpensslCmac theirs;
  uint8_t mac[16];
  for (auto _ : state) {
    theirs.Compute(in.data(), in.size(), mac);
    benchmark::DoNotOptimize(mac);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

// Both must give the same MAC, or the comparison means nothing.
bool SameResults() {
  OurCmac ours;
  OpensslCmac theirs;
  if (!ours.Start() || !theirs.Ok()) return false;
  for (size_t size : {0u, 1u, 15u, 16u, 17u, 1000u, 4096u}) {
    const std::vector<uint8_t> in = Input(size);
    uint8_t a[16];
    uint8_t b[16];
    if (!ours.cmac.Compute(nullptr, in.data(), size, a) || !theirs.Compute(in.data(), size, b) ||
        std::string(a, a + 16) != std::string(b, b + 16)) {
      return false;
    }
  }
  return true;
}

void Register() {
  for (size_t size : kSizes) {
    const std::string base = "cmac/aes128/" + std::to_string(size);
    benchmark::RegisterBenchmark((base + "/floor").c_str(), Openssl, size);
    benchmark::RegisterBenchmark((base + "/library").c_str(), Library, size);
  }
}

}  // namespace
}  // namespace rdrbench

int main(int argc, char** argv) {
  if (!rdrbench::SameResults()) {
    std::fprintf(stderr, "the library's CMAC and OpenSSL's disagree\n");
    return 1;
  }
  return rdrbench::RunBenchmarks(argc, argv, rdrbench::Register);
}
