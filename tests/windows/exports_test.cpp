// The DLL's exports as a host finds them, and the calls that need no reader.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "wine_test.h"

namespace rdrwin {
namespace {

TEST(Exports, EveryNameResolvesUndecorated) {
  Exports table;
  EXPECT_EQ(LoadExports("rdr.dll", table), "");
  EXPECT_EQ(ExportCount(), 59);
  EXPECT_EQ(ExtensionCount(), 44);  // 3, and the 41 of the DESFire sessions
  const HMODULE module = GetModuleHandleA("rdr.dll");
  ASSERT_NE(module, nullptr);
  // Only the plain names: a host never has to know the argument sizes.
  for (const char* decorated : {"RDR_OpenComm@12", "_RDR_OpenComm@12", "RDR_GetDLLVersion@0"}) {
    EXPECT_EQ(GetProcAddress(module, decorated), nullptr) << decorated;
  }
}

TEST(Exports, OpenFailureNamesTheReasonAndPath) {
  ReaderConfig config{9600, 1, 0, {0, 0}};
  EXPECT_EQ(dll.RDR_OpenComm("COM97", 0, &config), nullptr);
  RDR_OpenFailure failure{};
  EXPECT_EQ(dll.RDR_GetOpenFailure(&failure), RDR_OPEN_NO_SUCH_PORT);
  EXPECT_EQ(failure.reason, RDR_OPEN_NO_SUCH_PORT);
  EXPECT_NE(failure.systemError, 0);
  EXPECT_STREQ(failure.path, "\\\\.\\com97");  // the name is kept in lower case
  EXPECT_EQ(dll.RDR_OpenComm("", 0, &config), nullptr);
  EXPECT_EQ(dll.RDR_GetOpenFailure(nullptr), RDR_OPEN_BAD_NAME);
}

TEST(Exports, VersionNumberAndText) {
  EXPECT_EQ(dll.RDR_GetDLLVersion(), 4155);
  char buffer[8];
  EXPECT_EQ(dll.RDR_GetDLLVersionStr(buffer), buffer);
  EXPECT_STREQ(buffer, "4.1.5.5");
  // The block comes from the CRT the DLL shares with the host (msvcrt), so free() takes it.
  char* block = dll.RDR_GetDLLVersionStr(nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "4.1.5.5");
  std::free(block);
}

TEST(Exports, NullHandlesGiveNeutralResults) {
  const ReaderConfig none = dll.RDR_GetReaderConfig(nullptr);
  EXPECT_EQ(none.baudRate, 0);
  EXPECT_EQ(none.protocol, 0);
  EXPECT_EQ(none.stationId, 0);
  EXPECT_EQ(dll.RDR_GetDebugOutputState(nullptr), 0xFF);
  EXPECT_EQ(dll.RDR_GetCommDeviceHandle(nullptr), nullptr);
  EXPECT_EQ(dll.RDR_LoadFirmware(nullptr, nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(dll.RDR_UpdateFirmware(nullptr), 7);
  EXPECT_FLOAT_EQ(dll.RDR_GetTiming(nullptr), 0.0f);
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(dll.RDR_DESFire(nullptr, 47, nullptr, out), out);
  EXPECT_EQ(out[0], 0);
}

TEST(Exports, DesKnownAnswerAndRoundTrip) {
  // The classic single DES example: "Now is t" under 0123456789ABCDEF.
  const uint8_t key[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                           0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  const uint8_t plain[16] = {'N', 'o', 'w', ' ', 'i', 's', ' ', 't',
                             'h', 'e', ' ', 't', 'i', 'm', 'e', ' '};
  uint8_t cipher[16] = {};
  EXPECT_EQ(dll.RDR_DESEncrypt(1, key, plain, 8, cipher), cipher);
  EXPECT_EQ(HexOf(cipher, 8), "3FA40E8A984D4815");
  // Two-key Triple DES in CBC there and back.
  dll.RDR_DESEncrypt(4, key, plain, 16, cipher);
  uint8_t back[16] = {};
  dll.RDR_DESDecrypt(4, key, cipher, 16, back);
  EXPECT_EQ(std::memcmp(back, plain, 16), 0);
}

TEST(Exports, SamTimeoutKeepsTheLowByte) {
  const uint8_t before = dll.RDR_GetDESFireSAMTimeout();
  EXPECT_EQ(dll.RDR_SetDESFireSAMTimeout(0x1234), 0x34);
  EXPECT_EQ(dll.RDR_GetDESFireSAMTimeout(), 0x34);
  dll.RDR_SetDESFireSAMTimeout(before);
}

}  // namespace
}  // namespace rdrwin
