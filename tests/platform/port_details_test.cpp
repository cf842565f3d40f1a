// The detailed port list over a fake sysfs tree: a USB-serial adapter with its ids and by-id
// link, a CDC ACM reader, a built-in UART, and the entries that are no serial hardware.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/port_details.h"

namespace rdr::platform {
namespace {

namespace fs = std::filesystem;

class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rdr-sysfs.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2";
    Write(usb + "/idVendor", "0403\n");
    Write(usb + "/idProduct", "6001\n");
    Write(usb + "/serial", "A10K3XYZ\n");
    Write(usb + "/manufacturer", "FTDI\n");
    Write(usb + "/product", "FT232R USB UART\n");
    Write("sys/bus/usb-serial/drivers/ftdi_sio/.keep", "");
    Write("sys/bus/usb/drivers/cdc_acm/.keep", "");
    Write("sys/bus/pnp/drivers/serial/.keep", "");
    Write("sys/bus/platform/drivers/serial8250/.keep", "");
    Write("sys/bus/serial-base/drivers/port/.keep", "");
    // ttyUSB0: the usb-serial device under the adapter's interface 1-1.2:1.0.
    const std::string ftdi = usb + "/1-1.2:1.0/ttyUSB0";
    Link(ftdi + "/subsystem", "sys/bus/usb-serial");
    Link(ftdi + "/driver", "sys/bus/usb-serial/drivers/ftdi_sio");
    ClassEntry("ttyUSB0", ftdi, "");
    // ttyACM0: cdc_acm's tty hangs off the interface itself, whose subsystem is usb.
    const std::string acm = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-3";
    Write(acm + "/idVendor", "2fe3\n");
    Write(acm + "/idProduct", "0100\n");
    Write(acm + "/product", "Reader CDC\n");
    Link(acm + "/1-3:1.0/subsystem", "sys/bus/usb");
    Link(acm + "/1-3:1.0/driver", "sys/bus/usb/drivers/cdc_acm");
    ClassEntry("ttyACM0", acm + "/1-3:1.0", "");
    // ttyS0: a built-in UART; ttyS1: a port the serial core registered without a UART.
    Link("sys/devices/pnp0/00:04/subsystem", "sys/bus/pnp");
    Link("sys/devices/pnp0/00:04/driver", "sys/bus/pnp/drivers/serial");
    // Newer kernels put the serial core's port device between the UART and its tty.
    Link("sys/devices/pnp0/00:04/00:04:0/00:04:0.0/subsystem", "sys/bus/serial-base");
    Link("sys/devices/pnp0/00:04/00:04:0/00:04:0.0/driver", "sys/bus/serial-base/drivers/port");
    ClassEntry("ttyS0", "sys/devices/pnp0/00:04/00:04:0/00:04:0.0", "4\n");
    Link("sys/devices/platform/serial8250/subsystem", "sys/bus/platform");
    Link("sys/devices/platform/serial8250/driver", "sys/bus/platform/drivers/serial8250");
    ClassEntry("ttyS1", "sys/devices/platform/serial8250", "0\n");
    // tty0: a virtual console, no device behind it.
    Write("sys/class/tty/tty0/dev", "4:0\n");
    Link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0", "dev/ttyUSB0");
  }

  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(root_ + "/" + path).parent_path());
    std::ofstream(root_ + "/" + path) << text;
  }

  // A relative link, as the kernel and udev make them, to `target` (from the root).
  void Link(const std::string& path, const std::string& target) {
    const fs::path link = root_ + "/" + path;
    fs::create_directories(link.parent_path());
    fs::create_symlink(fs::path(root_ + "/" + target).lexically_relative(link.parent_path()), link);
  }

  // /sys/class/tty/NAME with its device link (relative, as the kernel makes it).
  void ClassEntry(const std::string& name, const std::string& device, const std::string& type) {
    const std::string entry = "sys/class/tty/" + name;
    fs::create_directories(root_ + "/" + entry);
    Link(entry + "/device", device);
    if (!type.empty()) Write(entry + "/type", type);
  }

  std::vector<RDR_PortInfo> List(const char* root) {
    std::vector<RDR_PortInfo> ports;
    found_ = ListPortDetails(
        root,
        [](const RDR_PortInfo& port, void* context) {
          static_cast<std::vector<RDR_PortInfo>*>(context)->push_back(port);
        },
        &ports);
    return ports;
  }

  std::string root_;
  bool found_ = false;
};

TEST_F(FakeSysfs, SerialHardwareOnlyWithUsbIdentities) {
  const std::vector<RDR_PortInfo> ports = List(root_.c_str());
  ASSERT_TRUE(found_);
  ASSERT_EQ(ports.size(), 3u) << "tty0 has no device, ttyS1 no UART";

  const RDR_PortInfo& acm = ports[0];
  EXPECT_STREQ(acm.device, "/dev/ttyACM0");
  EXPECT_STREQ(acm.subsystem, "usb");
  EXPECT_STREQ(acm.driver, "cdc_acm");
  EXPECT_EQ(acm.vendorId, 0x2FE3);
  EXPECT_EQ(acm.productId, 0x0100);
  EXPECT_STREQ(acm.product, "Reader CDC");
  EXPECT_STREQ(acm.serialNumber, "") << "the device has no serial attribute";
  EXPECT_STREQ(acm.location, "1-3:1.0");
  EXPECT_STREQ(acm.byId, "");

  const RDR_PortInfo& uart = ports[1];
  EXPECT_STREQ(uart.device, "/dev/ttyS0");
  EXPECT_STREQ(uart.subsystem, "pnp");
  EXPECT_STREQ(uart.driver, "serial");
  EXPECT_EQ(uart.vendorId, -1);
  EXPECT_EQ(uart.productId, -1);
  EXPECT_STREQ(uart.manufacturer, "");
  EXPECT_STREQ(uart.location, "");

  const RDR_PortInfo& ftdi = ports[2];
  EXPECT_STREQ(ftdi.device, "/dev/ttyUSB0");
  EXPECT_STREQ(ftdi.byId, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
  EXPECT_STREQ(ftdi.subsystem, "usb-serial");
  EXPECT_STREQ(ftdi.driver, "ftdi_sio");
  EXPECT_EQ(ftdi.vendorId, 0x0403);
  EXPECT_EQ(ftdi.productId, 0x6001);
  EXPECT_STREQ(ftdi.serialNumber, "A10K3XYZ");
  EXPECT_STREQ(ftdi.manufacturer, "FTDI");
  EXPECT_STREQ(ftdi.product, "FT232R USB UART");
  EXPECT_STREQ(ftdi.location, "1-1.2:1.0");
}

TEST_F(FakeSysfs, LongTextsAreCutToTheirField) {
  const std::string longText(300, 'p');
  Write("sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/product", longText + "\n");
  const std::vector<RDR_PortInfo> ports = List((root_ + "/").c_str());
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(std::string(ports[2].product), longText.substr(0, sizeof ports[2].product - 1));
}

TEST_F(FakeSysfs, BadIdsAreNoIds) {
  Write("sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/idVendor", "xyz\n");
  Write("sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/idProduct", "123456\n");
  const std::vector<RDR_PortInfo> ports = List(root_.c_str());
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[2].vendorId, -1);
  EXPECT_EQ(ports[2].productId, -1);
}

TEST_F(FakeSysfs, NoTtyClassIsNoList) {
  const std::vector<RDR_PortInfo> ports = List((root_ + "/missing").c_str());
  EXPECT_FALSE(found_);
  EXPECT_TRUE(ports.empty());
}

}  // namespace
}  // namespace rdr::platform
