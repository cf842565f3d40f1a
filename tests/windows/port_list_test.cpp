// RDR_DetectSerialPort lists the ports Windows registers under SERIALCOMM. The runner maps
// RDR_TEST_LISTED_PORT there (Wine's Ports key) to the same simulator as RDR_TEST_PORT.
#include <cstring>
#include <string>
#include <vector>

#include "wine_test.h"

namespace rdrwin {
namespace {

std::vector<std::string> Names(const char* list) {
  std::vector<std::string> names;
  for (const char* name = list; *name != 0; name += std::strlen(name) + 1) names.push_back(name);
  return names;
}

class PortList : public SimTest {};

TEST_F(PortList, ListsTheMappedPortAndItOpens) {
  const std::string listed = Setting("RDR_TEST_LISTED_PORT");
  ASSERT_FALSE(listed.empty()) << "RDR_TEST_LISTED_PORT";
  char list[4096];
  std::memset(list, 0x55, sizeof list);
  ASSERT_EQ(dll.RDR_DetectSerialPort(list, sizeof list), 0);
  const std::vector<std::string> names = Names(list);
  bool found = false;
  std::string all;
  for (const std::string& name : names) {
    found = found || name == listed;
    all += name + " ";
  }
  EXPECT_TRUE(found) << listed << " not in: " << all;

  ReaderConfig config{baud_, protocol_, 0, {0, 0}};
  comm_ = dll.RDR_OpenComm(listed.c_str(), RDR_COMM_FIXED, &config);
  ASSERT_NE(comm_, nullptr) << "the listed name is one the channel opens";
  char out[4];
  EXPECT_STREQ(dll.RDR_DetectReader(comm_, out), "\x05");
}

TEST_F(PortList, TooSmallAListKeepsTheNamesThatFit) {
  char list[4096];
  ASSERT_EQ(dll.RDR_DetectSerialPort(list, sizeof list), 0);
  const std::vector<std::string> names = Names(list);
  ASSERT_FALSE(names.empty());
  // Room for the first name and its zero, but not for the end of the list.
  const int32_t capacity = static_cast<int32_t>(names[0].size() + 1);
  char small[4096];
  std::memset(small, 0x55, sizeof small);
  EXPECT_EQ(dll.RDR_DetectSerialPort(small, capacity), 2);
  EXPECT_EQ(small[capacity], 0x55) << "nothing written past the capacity";
  EXPECT_EQ(dll.RDR_DetectSerialPort(nullptr, 100), 2);
  EXPECT_EQ(dll.RDR_DetectSerialPort(list, 0), 2);
}

}  // namespace
}  // namespace rdrwin
