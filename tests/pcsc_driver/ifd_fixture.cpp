/*
 * Loads the reader driver's shared library once per process and runs it against simulated readers.
 * A test adds a reader, which starts a simulator behind a link, and passes its device name to
 * Create, which opens a driver channel and remembers the lun. PowerUp and Transmit then go through
 * the function table to the card application. TearDown closes the channels before it destroys the
 * simulators, so the driver never closes a channel whose far end is already gone.
 */
#include "ifd_fixture.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace pcsctest {

namespace {

template <typename F>
void Bind(void* module, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(module, name));
  if (function == nullptr) std::fprintf(stderr, "%s: %s missing\n", RDR_IFD_HANDLER, name);
}

}  // namespace

const Driver& Ifd() {
  // The function-local static runs the loader on the first call only; later calls get the same
  // table, and the library is never unloaded.
  static const Driver driver = [] {
    Driver d{};
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a test.
    void* module = dlopen(RDR_IFD_HANDLER, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      std::fprintf(stderr, "%s\n", dlerror());
      std::abort();
    }
    Bind(module, "IFDHCreateChannelByName", d.createChannelByName);
    Bind(module, "IFDHCloseChannel", d.closeChannel);
    Bind(module, "IFDHGetCapabilities", d.getCapabilities);
    Bind(module, "IFDHSetProtocolParameters", d.setProtocolParameters);
    Bind(module, "IFDHPowerICC", d.powerIcc);
    Bind(module, "IFDHTransmitToICC", d.transmitToIcc);
    Bind(module, "IFDHControl", d.control);
    Bind(module, "IFDHICCPresence", d.iccPresence);
    return d;
  }();
  return driver;
}

Bytes Hex(const std::string& text) {
  Bytes bytes;
  // Takes two digits at a time without separators: "90AF" gives 0x90, 0xAF. An odd last digit is
  // dropped.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

rdrsim::ReaderSettings SimReader::Settings() {
  rdrsim::ReaderSettings settings;
  settings.version = "Polyband 1.07";
  settings.protocol = rdrsim::Protocol::kBinary;
  settings.baud = 115200;
  return settings;
}

SimReader::SimReader(const std::string& path, rdrsim::ReaderSettings settings)
    : sim(std::move(settings)), link(path) {
  // The card's GetVersion tells the UID that the anticollision finds.
  rdrsim::DesfireUid uid{};
  const rdrsim::Bytes placed = rdrsim::CardSettings{}.uid;
  std::copy(placed.begin(), placed.end(), uid.begin());
  rdrsim::DesfireCard desfire(uid);
  desfire.PersonaliseDemo();
  card = std::make_shared<rdrsim::DesfireCardApplication>(std::move(desfire));
  sim.SetCardApplication(card);
  Restart();
}

bool SimReader::Restart() {
  // The link is made only after a successful start.
  return sim.Start() && sim.LinkTo(link);
}

std::string SimReader::DeviceName() const {
  // With the default settings the name is the link followed by ":115200:binary".
  const rdrsim::ReaderSettings settings = sim.Settings();
  return link + ":" + std::to_string(settings.baud) +
         (settings.protocol == rdrsim::Protocol::kAscii ? ":ascii" : ":binary");
}

void IfdTest::TearDown() {
  for (DWORD lun : luns_) Ifd().closeChannel(lun);
  readers_.clear();
}

std::string IfdTest::LinkPath(size_t index) const {
  // The process id keeps test programs running side by side from sharing a link.
  return "/tmp/rdr-pcsc-test-" + std::to_string(getpid()) + "-" + std::to_string(index);
}

SimReader& IfdTest::AddReader(rdrsim::ReaderSettings settings) {
  // The index is the count before the insertion, so the first reader gets 0. Holding pointers
  // keeps returned references valid when the vector grows.
  readers_.push_back(std::make_unique<SimReader>(LinkPath(readers_.size()), std::move(settings)));
  return *readers_.back();
}

RESPONSECODE IfdTest::Create(DWORD lun, const std::string& deviceName) {
  // The entry point takes a mutable string, hence the copy.
  std::string name = deviceName;
  const RESPONSECODE rc = Ifd().createChannelByName(lun, name.data());
  if (rc == IFD_SUCCESS) luns_.push_back(lun);
  return rc;
}

Bytes IfdTest::PowerUp(DWORD lun, RESPONSECODE expected) {
  UCHAR atr[MAX_ATR_SIZE];
  // Goes in as the buffer's capacity and comes back as the ATR's length.
  DWORD size = sizeof atr;
  EXPECT_EQ(Ifd().powerIcc(lun, IFD_POWER_UP, atr, &size), expected);
  return Bytes(atr, atr + size);
}

Bytes IfdTest::Transmit(DWORD lun, const Bytes& apdu, RESPONSECODE expected) {
  SCARD_IO_HEADER send{SCARD_PROTOCOL_T1, 0};
  SCARD_IO_HEADER receive{};
  UCHAR response[258];
  DWORD size = sizeof response;
  Bytes command = apdu;
  const RESPONSECODE rc = Ifd().transmitToIcc(
      lun, send, command.data(), static_cast<DWORD>(command.size()), response, &size, &receive);
  EXPECT_EQ(rc, expected);
  if (rc != IFD_SUCCESS) return {};
  EXPECT_EQ(receive.Protocol, SCARD_PROTOCOL_T1);
  return Bytes(response, response + size);
}

}  // namespace pcsctest
