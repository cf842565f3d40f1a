// Runs DESFire operations against a FakeReader in either wire protocol, with the results in
// one form for both: ascii the result text, binary the count and bytes in hexadecimal.
// Expectations are written once, as the ascii result, and Want() turns them into the
// channel's form: "DAE" is the text "DAE" or the bytes 02 44 AE.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "desfire/dispatcher.h"
#include "fake_reader.h"
#include "test_desfire_context.h"

namespace rdr::test {

class DesfireTest : public ::testing::TestWithParam<uint8_t> {
 protected:
  void SetUp() override {
    desfireState = DesfireContext{};
    reader = std::make_unique<FakeReader>(GetParam());
  }
  void TearDown() override { desfireState = DesfireContext{}; }

  bool Ascii() const { return GetParam() == RDR_PROTOCOL_ASCII; }

  // The input bytes written in the channel's convention.
  std::string Run(int32_t op, const Bytes& input = {}) {
    uint8_t in[1100] = {};
    if (Ascii()) {
      const std::string text = HexText(input);
      std::memcpy(in, text.data(), text.size());
    } else {
      in[0] = static_cast<uint8_t>(input.size());
      if (!input.empty()) std::memcpy(in + 1, input.data(), input.size());
    }
    return RunBuffer(op, in);
  }

  // An ascii input text as it is.
  std::string RunText(int32_t op, const std::string& text) {
    uint8_t in[1100] = {};
    std::memcpy(in, text.data(), text.size());
    return RunBuffer(op, in);
  }

  std::string RunBuffer(int32_t op, uint8_t* in) {
    std::memset(out, 0xCC, sizeof out);
    uint8_t* result = RunDesfireOperation(desfireState, reader.get(), op, in, out);
    EXPECT_EQ(result, out);
    return Shown(out);
  }

  std::string Shown(const uint8_t* buffer) const {
    if (Ascii()) return std::string(reinterpret_cast<const char*>(buffer));
    return HexText(Bytes(buffer, buffer + 1 + buffer[0]));
  }

  // An ascii result in the channel's form: a letter in front of an odd-length text, then
  // hexadecimal pairs.
  std::string Want(const std::string& ascii) const {
    if (Ascii()) return ascii;
    Bytes bytes;
    std::string rest = ascii;
    if (rest.size() % 2 != 0) {
      bytes.push_back(static_cast<uint8_t>(rest[0]));
      rest = rest.substr(1);
    }
    const Bytes tail = HexBytes(rest);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    bytes.insert(bytes.begin(), static_cast<uint8_t>(bytes.size()));
    return HexText(bytes);
  }

  // The n-th card frame sent: LL, 0F, PCB, command, data.
  const Bytes& Frame(size_t n) const { return reader->sent.at(n).bytes; }
  // Command and data of the n-th frame.
  Bytes Body(size_t n) const { return Bytes(Frame(n).begin() + 3, Frame(n).end()); }
  size_t FramesSent() const { return reader->sent.size(); }

  void Script(std::initializer_list<Reply> replies) {
    for (const Reply& reply : replies) reader->script.push_back(reply);
  }

  void SetSession(const Bytes& sessionKey, bool singleDes, bool authenticated, uint8_t keyNo = 0) {
    const uint8_t slot = desfireState.slot;
    std::memcpy(desfireState.sessionKey[slot], sessionKey.data(), 16);
    desfireState.singleDes[slot] = singleDes ? 1 : 0;
    desfireState.authenticated[slot] = authenticated ? 1 : 0;
    desfireState.authKeyNo[slot] = keyNo;
  }

  void SetFile(uint8_t fileNo, uint8_t commSettings, uint16_t accessRights) {
    const uint8_t slot = desfireState.slot;
    desfireState.fileNo[slot] = fileNo;
    desfireState.fileCommSettings[slot] = commSettings;
    desfireState.fileAccessRights[slot] = accessRights;
  }

  std::unique_ptr<FakeReader> reader;
  uint8_t out[1025];
};

inline std::string ProtocolName(const ::testing::TestParamInfo<uint8_t>& info) {
  return info.param == RDR_PROTOCOL_ASCII ? "Ascii" : "Binary";
}

#define RDR_BOTH_PROTOCOLS(suite)                                                      \
  INSTANTIATE_TEST_SUITE_P(Protocols, suite,                                           \
                           ::testing::Values(RDR_PROTOCOL_ASCII, RDR_PROTOCOL_BINARY), \
                           ::rdr::test::ProtocolName)

// A session key of two different halves and one of equal halves.
inline const Bytes kTripleSessionKey = HexBytes("0123456789ABCDEF FEDCBA9876543210");
inline const Bytes kSingleSessionKey = HexBytes("1032547698BADCFE 1032547698BADCFE");

}  // namespace rdr::test
