// The detailed port list against this machine's own /sys and /dev, through the exports.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "rdr/rdr.h"
#include "rdr/rdr_ports.h"

namespace {

// Compares the two port-listing exports on the machine that runs the test. The plain list, cut
// into a set of device paths, must equal the set of devices in the detailed list. A second test
// checks that the capacity bounds what is written while the returned count stays the full one.
std::set<std::string> PlainNames() {
  std::vector<char> list(65536, 0);
  EXPECT_NE(RDR_DetectSerialPort(list.data(), static_cast<int32_t>(list.size())), 2);
  std::set<std::string> names;
  // Names stand back to back, each ended by a zero, and an empty name ends the list: for "ttyS0",
  // "ttyUSB0" the index goes 0, 6, 14.
  for (size_t at = 0; at < list.size() && list[at] != 0;) {
    const std::string name(&list[at]);
    at += name.size() + 1;
    // The plain list names by-id links as entries of their own.
    if (name.rfind("/dev/serial/by-id/", 0) != 0) names.insert("/dev/" + name);
  }
  return names;
}

TEST(PortListEx, SameDevicesAsThePlainList) {
  const int32_t count = RDR_ListSerialPortsEx(nullptr, nullptr, 0);
  ASSERT_GE(count, 0) << "this machine has /sys/class/tty";
  // The extra element keeps data() on a real element even when count is 0.
  std::vector<RDR_PortInfo> ports(static_cast<size_t>(count) + 1);
  ASSERT_EQ(RDR_ListSerialPortsEx("", ports.data(), static_cast<int32_t>(ports.size())), count);
  std::set<std::string> devices;
  for (int32_t i = 0; i < count; ++i) {
    const RDR_PortInfo& port = ports[static_cast<size_t>(i)];
    devices.insert(port.device);
    EXPECT_EQ(std::string(port.device).rfind("/dev/", 0), 0u) << port.device;
    EXPECT_EQ(port.vendorId < 0, port.productId < 0) << port.device;
    if (port.byId[0] != 0) {
      EXPECT_EQ(std::string(port.byId).rfind("/dev/serial/by-id/", 0), 0u);
    }
  }
  EXPECT_EQ(devices, PlainNames());
}

TEST(PortListEx, CapacityLimitsTheFilling) {
  const int32_t count = RDR_ListSerialPortsEx(nullptr, nullptr, 5);
  ASSERT_GE(count, 0);
  RDR_PortInfo sentinel[2];
  std::memset(sentinel, 0x55, sizeof sentinel);
  // Capacity 1 still returns the whole count; the 0x55 fill in the second element would show an
  // overrun.
  EXPECT_EQ(RDR_ListSerialPortsEx(nullptr, sentinel, 1), count);
  EXPECT_EQ(static_cast<unsigned char>(sentinel[1].device[0]), 0x55u) << "nothing past capacity";
  std::memset(sentinel, 0x55, sizeof sentinel);
  EXPECT_EQ(RDR_ListSerialPortsEx(nullptr, sentinel, -1), count) << "a negative capacity is none";
  EXPECT_EQ(static_cast<unsigned char>(sentinel[0].device[0]), 0x55u);
  EXPECT_EQ(RDR_ListSerialPortsEx("/no/such/root", sentinel, 2), -1);
}

}  // namespace
