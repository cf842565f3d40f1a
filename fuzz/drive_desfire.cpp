// RDR_DESFire: a session of operations with any numbers and inputs against any card, reader
// and SAM answers. The DESFire state starts afresh with every input so that inputs replay.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "api/process_desfire_context.h"
#include "drivers.h"
#include "harness.h"
#include "rdr/rdr.h"

namespace rdr::fuzz {

namespace {

constexpr int kMaxOperations = 24;
// In the order of ModelFrom.
constexpr const char* kVersions[] = {"Polyband 1.07", "Brio 2.03",       "Cobalt 1.0",
                                     "Tav 1.2",       "Bootloader 1.00", "Unknown"};

// The host's input record: ascii, the bytes in hexadecimal (or the bytes as they are, to
// reach the malformed-text checks); binary, the count and the bytes. Exactly that long.
std::unique_ptr<uint8_t[]> InputRecord(bool ascii, bool verbatim, const Bytes& input,
                                       size_t* size) {
  std::unique_ptr<uint8_t[]> record;
  if (!ascii) {
    *size = input.size() + 1;
    record = std::make_unique<uint8_t[]>(*size);
    record[0] = static_cast<uint8_t>(input.size());
    if (!input.empty()) std::memcpy(record.get() + 1, input.data(), input.size());
  } else if (verbatim) {
    const size_t n = std::strlen(std::string(input.begin(), input.end()).c_str());
    *size = n + 1;
    record = std::make_unique<uint8_t[]>(*size);
    if (n > 0) std::memcpy(record.get(), input.data(), n);
    record[n] = 0;
  } else {
    *size = 2 * input.size() + 1;
    record = std::make_unique<uint8_t[]>(*size);
    for (size_t i = 0; i < input.size(); ++i) {
      std::snprintf(reinterpret_cast<char*>(record.get()) + 2 * i, 3, "%02X", input[i]);
    }
    record[2 * input.size()] = 0;
  }
  return record;
}

void CheckResult(bool ascii, const uint8_t* out, size_t size) {
  if (ascii) {
    CheckText(out, size, "RDR_DESFire result");
    if (out[0] == 0) {
      std::fprintf(stderr, "RDR_DESFire: empty result\n");
      std::abort();
    }
  } else if (out[0] == 0) {
    std::fprintf(stderr, "RDR_DESFire: empty result\n");
    std::abort();
  }
}

}  // namespace

void DriveDesfire(const Bytes& bytes) {
  HostPart host(bytes);
  ProcessDesfireContext() = DesfireContext{};
  const uint8_t setup = host.Byte();
  const bool ascii = (setup & 1) == 0;
  CCommSerial* comm =
      OpenChannel(ascii ? RDR_PROTOCOL_ASCII : RDR_PROTOCOL_BINARY, (setup >> 1) & 1, 300);
  CReaderClass* reader = MakeReader(ModelFrom(setup >> 2), comm, 1);
  const char* version = kVersions[(setup >> 2) % (sizeof kVersions / sizeof kVersions[0])];
  std::memcpy(reader->versionText, version, std::strlen(version) + 1);
  RDR_SetDESFireSAMTimeout(host.Byte());

  const size_t outSize = ascii ? kAsciiOut : kBinaryOut;
  for (int i = 0; i < kMaxOperations && !host.AtEnd(); ++i) {
    const uint8_t op = host.Byte();
    const uint8_t control = host.Byte();
    const Bytes input = host.Take(host.Byte() | ((control & 0x04) != 0 ? 0x100 : 0));
    size_t inSize = 0;
    std::unique_ptr<uint8_t[]> in;
    // Binary input holds at most a count byte's worth.
    if ((control & 0x02) == 0 && (ascii || input.size() <= 255)) {
      in = InputRecord(ascii, (control & 0x01) != 0, input, &inSize);
    }
    auto out = std::make_unique<uint8_t[]>(outSize);
    const int32_t fullOp = op | (static_cast<int32_t>(control >> 3) << 8);
    const size_t unanswered = Line().unanswered;
    uint8_t* result =
        RDR_DESFire(reinterpret_cast<RDR_READER>(reader), fullOp, in.get(), out.get());
    if (result != out.get()) {
      std::fprintf(stderr, "RDR_DESFire returned another buffer\n");
      std::abort();
    }
    CheckResult(ascii, out.get(), outSize);
    // A command that got no answer cannot have succeeded.
    const bool success = ascii ? (out[0] == '0' && out[1] == '0') : (out[0] > 0 && out[1] == 0);
    if (Line().unanswered > unanswered && success && !Line().recording) {
      std::fprintf(stderr, "RDR_DESFire %d: success reported for an exchange without answer\n",
                   fullOp);
      std::abort();
    }
    if (DesfireResults() != nullptr) DesfireResults()(fullOp, ascii, out.get());
  }
  delete reader;
  CloseChannel(comm);
}

}  // namespace rdr::fuzz
