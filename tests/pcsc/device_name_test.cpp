// DEVICENAME: the port and its settings, read from the end.
#include <gtest/gtest.h>

#include <string>

#include "device_name.h"

namespace {

// Runs ParseDeviceName over a table of names and compares the four parsed fields of each accepted
// one. Only a last field of exactly "binary" or "ascii" marks a name as carrying settings. Any
// other nonempty name in the table is taken whole as a port to probe, which keeps the colons of
// by-path links. Once the protocol matches, a missing port or an unusable baud refuses the name.
// The second test covers null and the length limit.
TEST(DeviceName, PortBaudProtocol) {
  struct Case {
    const char* name;
    bool ok;
    const char* port;
    bool probe;
    int32_t baud;
    uint8_t protocol;
  } cases[] = {
      {"/dev/ttyUSB0:115200:binary", true, "/dev/ttyUSB0", false, 115200, 1},
      {"ttyS1:9600:ascii", true, "ttyS1", false, 9600, 0},
      {"/dev/ttyUSB0", true, "/dev/ttyUSB0", true, 0, 0},
      // by-path links hold colons of their own
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0:57600:binary", true,
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", false, 57600, 1},
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", true,
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", true, 0, 0},
      {"/dev/ttyUSB0:115200:BINARY", true, "/dev/ttyUSB0:115200:BINARY", true, 0, 0},
      {"/dev/ttyUSB0:fast:binary", false, "", true, 0, 0},
      {"/dev/ttyUSB0::binary", false, "", true, 0, 0},
      {"/dev/ttyUSB0:0:binary", false, "", true, 0, 0},
      {"/dev/ttyUSB0:99999999:binary", false, "", true, 0, 0},
      {"115200:binary", false, "", true, 0, 0},
      {":115200:binary", false, "", true, 0, 0},
      {"", false, "", true, 0, 0},
  };
  for (const Case& c : cases) {
    rdrpcsc::LinkSettings settings;
    EXPECT_EQ(rdrpcsc::ParseDeviceName(c.name, settings), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_STREQ(settings.port, c.port) << c.name;
    EXPECT_EQ(settings.probe, c.probe) << c.name;
    EXPECT_EQ(settings.baud, c.baud) << c.name;
    EXPECT_EQ(settings.protocol, c.protocol) << c.name;
  }
}

TEST(DeviceName, PortNamesThatDoNotFit) {
  rdrpcsc::LinkSettings settings;
  EXPECT_FALSE(rdrpcsc::ParseDeviceName(nullptr, settings));
  // kPortNameSize includes the terminating zero, so the longest port has one character less. The
  // limit is checked on the port alone as well as with settings behind it.
  const std::string longest(rdrpcsc::kPortNameSize - 1, 'a');
  EXPECT_TRUE(rdrpcsc::ParseDeviceName(longest.c_str(), settings));
  EXPECT_FALSE(rdrpcsc::ParseDeviceName((longest + "a").c_str(), settings));
  EXPECT_FALSE(rdrpcsc::ParseDeviceName((longest + "a:9600:ascii").c_str(), settings));
}

}  // namespace
