// DESFire sessions of rdr_desfire.h against the simulated card, in both wire protocols and
// both transports (native frames, ISO 7816-4 wrapped APDUs).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "desfire_fixture.h"
#include "rdr/rdr_desfire.h"

namespace rdrtest {

struct Wire {
  rdrsim::Protocol protocol;
  int32_t transport;
};

inline void PrintTo(const Wire& wire, std::ostream* os) {
  *os << (wire.protocol == rdrsim::Protocol::kBinary ? "binary" : "ascii") << "/"
      << (wire.transport == RDR_DESFIRE_TRANSPORT_ISO ? "iso" : "native");
}

inline std::string WireName(const ::testing::TestParamInfo<Wire>& info) {
  return std::string(info.param.protocol == rdrsim::Protocol::kBinary ? "Binary" : "Ascii") +
         (info.param.transport == RDR_DESFIRE_TRANSPORT_ISO ? "Iso" : "Native");
}

inline const Wire kEveryWire[] = {
    {rdrsim::Protocol::kAscii, RDR_DESFIRE_TRANSPORT_NATIVE},
    {rdrsim::Protocol::kAscii, RDR_DESFIRE_TRANSPORT_ISO},
    {rdrsim::Protocol::kBinary, RDR_DESFIRE_TRANSPORT_NATIVE},
    {rdrsim::Protocol::kBinary, RDR_DESFIRE_TRANSPORT_ISO},
};

// The card's status as the session gives it back.
constexpr int32_t Card(uint8_t code) {
  return RDR_DESFIRE_CARD_STATUS_BASE + code;
}

// The demo application's id as the API takes it: its wire bytes 01 02 03, low first.
inline constexpr uint32_t kDemoAid = 0x030201;

using ByteVector = std::vector<uint8_t>;

inline ByteVector PatternBytes(size_t count, unsigned seed) {
  ByteVector bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((seed * 31 + i * 7) & 0xFF);
  return bytes;
}

class SessionRig : public DesfireRig {
 protected:
  void StartSession(const Wire& wire) {
    wire_ = wire;
    StartDesfire(wire.protocol);
    OpenSession(0);
  }
  void OpenSession(int32_t flags) {
    int32_t status = -1;
    session_ = RDR_OpenDESFireSession(reader_, wire_.transport, flags, &status);
    ASSERT_EQ(status, RDR_DESFIRE_OK);
    ASSERT_NE(session_, nullptr);
  }
  void TearDown() override {
    RDR_CloseDESFireSession(session_);
    session_ = nullptr;
    DesfireRig::TearDown();
  }

  int32_t Select(uint32_t aid) { return RDR_DFSelectApplication(session_, aid); }
  int32_t Authenticate(int32_t mode, uint8_t keyNo, int32_t type, const uint8_t* key,
                       size_t length) {
    return RDR_DFAuthenticate(session_, mode, keyNo, type, key, static_cast<int32_t>(length));
  }
  // The demo application selected and a legacy authentication with one of its keys.
  int32_t LegacyDemo(uint8_t keyNo) {
    const int32_t selected = Select(kDemoAid);
    if (selected != RDR_DESFIRE_OK) return selected;
    const rdrsim::DesfireKey& key = keyNo == 0 ? rdrsim::kDemoKey0 : rdrsim::kDemoKey1;
    return Authenticate(RDR_DESFIRE_AUTH_LEGACY, keyNo, RDR_DESFIRE_KEY_2K3DES, key.data(),
                        key.size());
  }
  // Reads `length` bytes; the data, or the status as text for a failure.
  int32_t Read(uint8_t fileNo, uint32_t offset, uint32_t length, int32_t mode, ByteVector* data) {
    data->assign(RDR_DESFIRE_MAX_DATA, 0);
    int32_t got = static_cast<int32_t>(data->size());
    const int32_t status =
        RDR_DFReadData(session_, fileNo, offset, length, mode, data->data(), &got);
    data->resize(status == RDR_DESFIRE_OK ? static_cast<size_t>(got) : 0);
    return status;
  }
  int32_t Write(uint8_t fileNo, uint32_t offset, const ByteVector& data, int32_t mode) {
    return RDR_DFWriteData(session_, fileNo, offset, data.data(), static_cast<int32_t>(data.size()),
                           mode);
  }
  int32_t Value(uint8_t fileNo, int32_t mode, int32_t* value) {
    return RDR_DFGetValue(session_, fileNo, mode, value);
  }

  Wire wire_{};
  RDR_DESFIRE_SESSION session_ = nullptr;
};

class SessionTest : public SessionRig, public ::testing::WithParamInterface<Wire> {
 protected:
  void SetUp() override { StartSession(GetParam()); }
};

}  // namespace rdrtest
