// rdr ports: the machine's serial ports, with the stable by-id name, USB identity and driver
// of each, and whether this user may open it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_codes.h"
#include "json.h"
#include "port_access.h"
#include "rdr/rdr.h"
#include "rdr/rdr_ports.h"
#include "report.h"

namespace rdrtool {

namespace {

// Lists serial ports with their USB identity, driver and access, either of this machine or of a
// copied sys/ and dev/ tree given by --root. RunPorts fetches the port records, works out the
// access text for each at the same index, and hands both to PortJson for the document and to
// PrintPort for the text output. PlainNames adds a second, simpler list of names, which is filled
// only when no root is given. An empty or unavailable list is still a successful run.
struct PortsArgs {
  std::string root;
};

// The names RDR_DetectSerialPort gives, as earlier versions of this command listed them.
std::vector<std::string> PlainNames(bool& complete) {
  // Starts with 4096 bytes; result 2 leads to one more try with 65536. Assigning zeros also clears
  // whatever the first call wrote.
  std::vector<char> list(4096);
  uint8_t result = RDR_DetectSerialPort(list.data(), static_cast<int32_t>(list.size()));
  if (result == 2) {
    list.assign(65536, 0);
    result = RDR_DetectSerialPort(list.data(), static_cast<int32_t>(list.size()));
  }
  complete = result == 0;
  std::vector<std::string> ports;
  // The names lie end to end, each closed by a zero byte, and an empty name ends the list. For
  // "ttyS0" and "ttyUSB0" the position goes from 0 to 6 to 14, where a zero byte stops the loop.
  for (size_t at = 0; at < list.size() && list[at] != 0;) {
    ports.emplace_back(&list[at]);
    at += ports.back().size() + 1;
  }
  return ports;
}

std::string UsbId(int32_t vendor, int32_t product) {
  char text[16];
  // Pads each id to four hex digits: vendor 1027 and product 24577 give "0403:6001". That takes 10
  // of the 16 bytes with its terminator.
  std::snprintf(text, sizeof text, "%04x:%04x", static_cast<unsigned>(vendor),
                static_cast<unsigned>(product));
  return text;
}

// A negative vendorId means the port has no USB identity. The usb and by_id keys are set even
// then, with an empty value, so that each device has the same keys.
Json PortJson(const RDR_PortInfo& port, const std::string& access) {
  Json json = Json::Object();
  json.Set("device", port.device);
  json.Set("by_id", port.byId[0] != 0 ? Json(port.byId) : Json());
  json.Set("driver", port.driver);
  json.Set("subsystem", port.subsystem);
  if (port.vendorId >= 0) {
    Json usb = Json::Object();
    usb.Set("id", UsbId(port.vendorId, port.productId));
    usb.Set("vendor_id", static_cast<int64_t>(port.vendorId));
    usb.Set("product_id", static_cast<int64_t>(port.productId));
    usb.Set("serial", port.serialNumber);
    usb.Set("manufacturer", port.manufacturer);
    usb.Set("product", port.product);
    usb.Set("location", port.location);
    json.Set("usb", usb);
  } else {
    json.Set("usb", Json());
  }
  json.Set("access", access);
  return json;
}

// Prints only the lines that have something to say: access appears only when it is not "ok", and a
// missing driver shows as "-" when the subsystem is known.
void PrintPort(const RDR_PortInfo& port, const std::string& access) {
  std::printf("%s\n", port.device);
  if (port.byId[0] != 0) std::printf("    by-id    %s\n", port.byId);
  if (port.vendorId >= 0) {
    std::printf("    usb      %s %s %s", UsbId(port.vendorId, port.productId).c_str(),
                port.manufacturer, port.product);
    if (port.serialNumber[0] != 0) std::printf(" (serial %s)", port.serialNumber);
    if (port.location[0] != 0) std::printf(" at %s", port.location);
    std::printf("\n");
  }
  if (port.driver[0] != 0 || port.subsystem[0] != 0) {
    std::printf("    driver   %s (%s)\n", port.driver[0] != 0 ? port.driver : "-", port.subsystem);
  }
  if (access != "ok") std::printf("    access   %s\n", access.c_str());
}

int RunPorts(const PortsArgs& args, const CommonOptions& common) {
  const char* root = args.root.empty() ? nullptr : args.root.c_str();
  // The first call has no buffer and only gives the count; the second fills a vector of that size.
  int32_t count = RDR_ListSerialPortsEx(root, nullptr, 0);
  std::vector<RDR_PortInfo> ports(count > 0 ? static_cast<size_t>(count) : 0);
  if (count > 0) {
    count = RDR_ListSerialPortsEx(root, ports.data(), static_cast<int32_t>(ports.size()));
    // Ports can come or go between the two calls, so the second count is held between 0 and the
    // room available. With room for 3, a count of 2 keeps 2, a count of 5 keeps 3 and a negative
    // one keeps none.
    ports.resize(static_cast<size_t>(std::max<int32_t>(0, std::min<int32_t>(count, ports.size()))));
  }
  std::vector<std::string> access;
  // The root goes in front of the device name so that the check falls on the copied tree; without
  // --root it is empty and the name stays as it is.
  for (const RDR_PortInfo& port : ports) access.push_back(PortAccess(args.root + port.device));
  // Zero is a valid answer, a machine without ports; only a negative count means that the list
  // could not be had.
  bool complete = count >= 0;
  Json names = Json::Array();
  // The plain names of this machine; under --root only its devices are shown.
  if (!root) {
    for (const auto& name : PlainNames(complete)) names.Add(name);
  }
  Json devices = Json::Array();
  for (size_t i = 0; i < ports.size(); ++i) devices.Add(PortJson(ports[i], access[i]));
  Doc().Set("ports", names);
  Doc().Set("devices", devices);
  Doc().Set("complete", complete);
  if (common.json) {
    // The document goes out once the command returns.
  } else if (count < 0) {
    std::printf("the port list is not available on this machine\n");
  } else {
    for (size_t i = 0; i < ports.size(); ++i) PrintPort(ports[i], access[i]);
    if (ports.empty()) std::printf("no serial ports\n");
  }
  return kExitOk;
}

}  // namespace

void AddPorts(CLI::App& app, const CommonOptions& common, Action& action) {
  CLI::App* sub = AddSubcommand(app, "ports", "List the serial ports");
  auto args = std::make_shared<PortsArgs>();
  sub->add_option("--root", args->root,
                  "Read sys/ and dev/ under this folder instead (a copy of another machine's)");
  sub->footer(
      "Each port with its stable /dev/serial/by-id name, USB vendor:product id, serial number,\n"
      "maker's texts and kernel driver (from sysfs), and whether this user may open it.");
  sub->callback([&, args] { action = [&, args] { return RunPorts(*args, common); }; });
}

}  // namespace rdrtool
