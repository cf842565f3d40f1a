// A host that links rdr.dll's import library and calls the exports directly. Simulator: as
// for the channel tests (RDR_TEST_PORT, RDR_TEST_BAUD, binary, RDR_TEST_MODEL).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rdr/rdr.h"

namespace {

std::string Setting(const char* name) {
  // getenv gives null for an unset variable, and a std::string must not be built from null; unset
  // therefore reads as empty.
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

TEST(ImportLibrary, LibraryCalls) {
  EXPECT_EQ(RDR_GetDLLVersion(), 4155);
  const uint8_t key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const uint8_t plain[8] = {'N', 'o', 'w', ' ', 'i', 's', ' ', 't'};
  uint8_t cipher[8] = {};
  RDR_DESEncrypt(RDR_DES_ECB, key, plain, 8, cipher);
  const uint8_t expected[8] = {0x3F, 0xA4, 0x0E, 0x8A, 0x98, 0x4D, 0x48, 0x15};
  EXPECT_EQ(std::string(cipher, cipher + 8), std::string(expected, expected + 8));
}

TEST(ImportLibrary, ReaderSession) {
  const std::string port = Setting("RDR_TEST_PORT");
  const int32_t baud = std::atoi(Setting("RDR_TEST_BAUD").c_str());
  ASSERT_FALSE(port.empty()) << "run by scripts/test-wine, which sets RDR_TEST_PORT";
  // Set with a null handle because no channel is open yet; the last line of the test sets 300 the
  // same way, so 60 does not stay behind for later calls.
  RDR_SetCommTimeout(nullptr, 60);
  RDR_COMM comm = nullptr;
  RDR_READER reader = nullptr;
  ReaderConfig config{baud, RDR_PROTOCOL_BINARY, 0, {0, 0}};
  ASSERT_EQ(RDR_OpenSingle(&comm, &reader, port.c_str(), RDR_COMM_FIXED, RDR_TYPE_NONE, &config),
            1);
  char text[100];
  EXPECT_EQ(std::string(RDR_GetReaderType(reader, text)), Setting("RDR_TEST_MODEL"));
  const ReaderConfig now = RDR_GetReaderConfig(reader);
  EXPECT_EQ(now.baudRate, baud);
  EXPECT_EQ(now.protocol, 1);
  // The config asked for station 0, yet the reader handle reports 1.
  EXPECT_EQ(now.stationId, 1);
  // The reader is closed first, while the channel it was opened on still exists.
  RDR_CloseReader(reader);
  RDR_CloseComm(comm);
  RDR_SetCommTimeout(nullptr, 300);
}

}  // namespace
