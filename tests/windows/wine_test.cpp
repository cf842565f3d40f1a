/*
 * Drives the library's exports against the simulator that the environment describes. SetUp reads
 * port, rate, protocol and model into the fixture, the open helpers build a configuration from
 * them, and Exchange packs the data, sends the command and turns the answer into text. TearDown
 * closes whatever the fixture still holds, so a test that closes its reader itself must set the
 * pointer to null.
 */
#include "wine_test.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rdrwin {

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string HexOf(const std::string& bytes) {
  return HexOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void PackHex(const std::string& hex, bool binary, uint8_t* buffer, size_t capacity) {
  std::memset(buffer, 0, capacity);
  if (!binary) {
    // The copy stops one short of the capacity, so the memset above leaves a terminating zero.
    hex.copy(reinterpret_cast<char*>(buffer), capacity - 1);
    return;
  }
  // One byte goes to the count: a capacity of 256 takes at most 255 bytes, the most a count byte
  // can tell.
  const size_t count = hex.size() / 2 < capacity - 1 ? hex.size() / 2 : capacity - 1;
  buffer[0] = static_cast<uint8_t>(count);
  for (size_t i = 0; i < count; ++i) {
    buffer[1 + i] = static_cast<uint8_t>(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
  }
}

void SimTest::SetUp() {
  port_ = Setting("RDR_TEST_PORT");
  baud_ = std::atoi(Setting("RDR_TEST_BAUD").c_str());
  // An unset variable means binary, as does anything but "ascii".
  protocol_ = Setting("RDR_TEST_PROTOCOL") == "ascii" ? 0 : 1;
  model_ = Setting("RDR_TEST_MODEL");
  // A fatal failure here skips the test body, but TearDown still runs, with both pointers null.
  ASSERT_FALSE(port_.empty()) << "run by scripts/test-wine, which sets RDR_TEST_PORT";
  ASSERT_GT(baud_, 0) << "RDR_TEST_BAUD";
  dll.RDR_SetCommTimeout(nullptr, kTimeoutMs);
}

void SimTest::TearDown() {
  if (reader_ != nullptr) dll.RDR_CloseReader(reader_);
  if (comm_ != nullptr) dll.RDR_CloseComm(comm_);
  dll.RDR_SetCommTimeout(nullptr, 300);
}

RDR_COMM SimTest::OpenFixed() {
  ReaderConfig config{baud_, protocol_, 0, {0, 0}};
  return dll.RDR_OpenComm(port_.c_str(), RDR_COMM_FIXED, &config);
}

void SimTest::OpenSingle() {
  ReaderConfig config{baud_, protocol_, 0, {0, 0}};
  ASSERT_EQ(
      dll.RDR_OpenSingle(&comm_, &reader_, port_.c_str(), RDR_COMM_FIXED, RDR_TYPE_NONE, &config),
      1)
      << port_;
}

std::string SimTest::Exchange(const char* command, const std::string& hex) {
  uint8_t data[256];
  PackHex(hex, Binary(), data, sizeof data);
  uint8_t out[1025] = {};
  dll.RDR_SendCommandGetData(reader_, command, data, out);
  if (!Binary()) return reinterpret_cast<char*>(out);
  return HexOf(out + 1, out[0]);
}

}  // namespace rdrwin
