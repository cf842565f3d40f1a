// The channel on a COM port: opening with fixed settings, what is not a port, time-outs,
// sleep and wake-up, draining, the modem lines. Simulator: binary at RDR_TEST_BAUD.
#include <windows.h>

#include <chrono>
#include <string>

#include "wine_test.h"

namespace rdrwin {
namespace {

class Channel : public SimTest {};

TEST_F(Channel, OpensAtTheReadersSettingsAndCloses) {
  comm_ = OpenFixed();
  ASSERT_NE(comm_, nullptr) << port_;
  EXPECT_EQ(dll.RDR_GetCommBaudRate(comm_), baud_);
  EXPECT_EQ(dll.RDR_GetCommProtocol(comm_), protocol_);
  // The handle is the port's own: a host may call the comm API on it.
  const HANDLE handle = dll.RDR_GetCommDeviceHandle(comm_);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(handle, &dcb));
  EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(baud_));
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  char out[4];
  EXPECT_STREQ(dll.RDR_DetectReader(comm_, out), "\x05");
  dll.RDR_CloseComm(comm_);
  comm_ = OpenFixed();
  EXPECT_NE(comm_, nullptr) << "closing released the port";
}

TEST_F(Channel, WrongSettingsFindNoReader) {
  const ReaderConfig wrong[] = {
      {baud_ == 9600 ? 19200 : 9600, protocol_, 0, {0, 0}},
      {baud_, static_cast<uint8_t>(1 - protocol_), 0, {0, 0}},
  };
  for (ReaderConfig config : wrong) {
    EXPECT_EQ(dll.RDR_OpenComm(port_.c_str(), RDR_COMM_FIXED, &config), nullptr)
        << config.baudRate << " " << int(config.protocol);
  }
  comm_ = OpenFixed();
  EXPECT_NE(comm_, nullptr) << "a failed open leaves nothing open";
}

// The size of a file; -1 when it cannot be read.
int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// A path that opens but is no comm device must not become a channel, nor be written to by a
// probe. RDR_TEST_FILE_PORT is a COM name mapped to the empty file RDR_TEST_FILE_PATH,
// RDR_TEST_MISSING_PORT one whose target does not exist.
TEST_F(Channel, WhatIsNoSerialPortDoesNotOpen) {
  char directory[MAX_PATH];
  char file[MAX_PATH];
  ASSERT_NE(GetTempPathA(MAX_PATH, directory), 0u);
  ASSERT_NE(GetTempFileNameA(directory, "rdr", 0, file), 0u);
  const std::string mappedFile = Setting("RDR_TEST_FILE_PATH");
  ASSERT_EQ(FileSize(mappedFile), 0) << "RDR_TEST_FILE_PATH " << mappedFile;
  const std::string names[] = {std::string("\\\\?\\") + file, Setting("RDR_TEST_FILE_PORT"),
                               Setting("RDR_TEST_MISSING_PORT"), "COM250"};
  ReaderConfig config{baud_, protocol_, 0, {0, 0}};
  for (const std::string& name : names) {
    ASSERT_FALSE(name.empty()) << "RDR_TEST_FILE_PORT and RDR_TEST_MISSING_PORT";
    EXPECT_EQ(dll.RDR_OpenComm(name.c_str(), RDR_COMM_FIXED, &config), nullptr) << name;
    EXPECT_EQ(dll.RDR_OpenComm(name.c_str(), RDR_COMM_PROBE_QUERY, nullptr), nullptr)
        << name << " probed";
  }
  EXPECT_EQ(FileSize(file), 0) << "no probe went into the file";
  EXPECT_EQ(FileSize(mappedFile), 0) << "no probe went into the file behind the COM name";
  // The handle was closed again: the file can go.
  EXPECT_TRUE(DeleteFileA(file)) << GetLastError();
}

TEST_F(Channel, TimeoutsForNewAndOpenChannels) {
  dll.RDR_SetCommTimeout(nullptr, 45);
  comm_ = OpenFixed();
  ASSERT_NE(comm_, nullptr);
  EXPECT_EQ(dll.RDR_GetCommTimeout(comm_), 45);
  dll.RDR_SetCommTimeout(comm_, 77);
  EXPECT_EQ(dll.RDR_GetCommTimeout(comm_), 77);
  EXPECT_EQ(dll.RDR_GetCommTimeout(nullptr), 45) << "the default is apart from the channel";
}

// Wine runs the read time-outs itself: a silent receive takes about the time-out, and a raw
// receive returns at once with nothing.
TEST_F(Channel, SilentReceivesEndAfterTheirTimeout) {
  OpenSingle();
  uint8_t out[1025];
  const auto start = std::chrono::steady_clock::now();
  dll.RDR_GetDataTimeout(reader_, out, 200);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(out[0], 0) << "nothing was asked, nothing comes";
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(3));

  dll.RDR_SetCommContRcv(comm_, RDR_RECEIVE_RAW);
  const auto rawStart = std::chrono::steady_clock::now();
  dll.RDR_GetData(reader_, out);
  EXPECT_LT(std::chrono::steady_clock::now() - rawStart, std::chrono::seconds(1));
  EXPECT_EQ(out[0], 0);
  dll.RDR_SetCommContRcv(comm_, RDR_RECEIVE_NORMAL);
}

TEST_F(Channel, SleepReleasesThePortAndWakeupTakesItBack) {
  comm_ = OpenFixed();
  ASSERT_NE(comm_, nullptr);
  dll.RDR_SleepComm(comm_);
  EXPECT_EQ(dll.RDR_GetCommDeviceHandle(comm_), nullptr);
  char out[4];
  EXPECT_STREQ(dll.RDR_DetectReader(comm_, out), "") << "a sleeping channel answers nothing";
  ASSERT_EQ(dll.RDR_WakeupComm(comm_), 1);
  EXPECT_NE(dll.RDR_GetCommDeviceHandle(comm_), nullptr);
  EXPECT_EQ(dll.RDR_GetCommBaudRate(comm_), baud_);
  EXPECT_STREQ(dll.RDR_DetectReader(comm_, out), "\x05") << "at the stored rate and protocol";
  EXPECT_EQ(dll.RDR_WakeupComm(comm_), 1) << "waking an awake channel reopens it";
  EXPECT_STREQ(dll.RDR_DetectReader(comm_, out), "\x05");
}

TEST_F(Channel, DrainDropsAnAnswerNotYetRead) {
  OpenSingle();
  uint8_t none[2] = {0, 0};
  ASSERT_GT(dll.RDR_SendCommand(reader_, "version", none), 0);
  dll.RDR_EmptyCommRcvBuffer(comm_);
  uint8_t out[1025];
  dll.RDR_GetDataTimeout(reader_, out, kTimeoutMs);
  EXPECT_EQ(out[0], 0) << "the answer went with the drain";
  EXPECT_EQ(Exchange("version"), Binary() ? HexOf(model_) : model_);
}

// DTR and RTS fail on a pty under Wine and break works; either way the line goes on.
TEST_F(Channel, ModemLinesAndBreakLeaveTheLineWorking) {
  comm_ = OpenFixed();
  ASSERT_NE(comm_, nullptr);
  for (uint32_t code : {3u, 4u, 5u, 6u, 8u, 9u, 7u}) dll.RDR_CommExtFunction(comm_, code);
  char out[4];
  EXPECT_STREQ(dll.RDR_DetectReader(comm_, out), "\x05");
}

}  // namespace
}  // namespace rdrwin
