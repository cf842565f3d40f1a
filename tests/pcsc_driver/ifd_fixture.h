// libifd-rdr.so loaded as pcscd loads it, its entry points, and simulated readers behind
// pseudo-terminals for it to drive.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ifd_api.h"
#include "rdrsim/desfire_card_application.h"
#include "rdrsim/sim.h"

namespace pcsctest {

using Bytes = std::vector<uint8_t>;

struct Driver {
  RESPONSECODE (*createChannelByName)(DWORD, LPSTR);
  RESPONSECODE (*closeChannel)(DWORD);
  RESPONSECODE (*getCapabilities)(DWORD, DWORD, PDWORD, PUCHAR);
  RESPONSECODE (*setProtocolParameters)(DWORD, DWORD, UCHAR, UCHAR, UCHAR, UCHAR);
  RESPONSECODE (*powerIcc)(DWORD, DWORD, PUCHAR, PDWORD);
  RESPONSECODE(*transmitToIcc)
  (DWORD, SCARD_IO_HEADER, PUCHAR, DWORD, PUCHAR, PDWORD, PSCARD_IO_HEADER);
  RESPONSECODE (*control)(DWORD, DWORD, PUCHAR, DWORD, PUCHAR, DWORD, LPDWORD);
  RESPONSECODE (*iccPresence)(DWORD);
};

// Loaded once for the test program, like pcscd does for all readers of one LIBPATH.
const Driver& Ifd();

Bytes Hex(const std::string& text);

// A simulated Polyband reader at 115200 baud with a DESFire card, reached through a link
// (so that it can stop and come back at the same name).
struct SimReader {
  explicit SimReader(const std::string& link, rdrsim::ReaderSettings settings = Settings());
  static rdrsim::ReaderSettings Settings();
  std::string DeviceName() const;
  bool Restart();

  rdrsim::Simulator sim;
  std::string link;
  std::shared_ptr<rdrsim::DesfireCardApplication> card;
};

class IfdTest : public ::testing::Test {
 protected:
  void TearDown() override;
  // A reader under `lun` for `deviceName`; closed at the end of the test.
  RESPONSECODE Create(DWORD lun, const std::string& deviceName);
  SimReader& AddReader(rdrsim::ReaderSettings settings = SimReader::Settings());
  std::string LinkPath(size_t index) const;

 public:
  Bytes PowerUp(DWORD lun, RESPONSECODE expected = IFD_SUCCESS);
  // The response with its status word; empty when the driver reported `expected` failing.
  Bytes Transmit(DWORD lun, const Bytes& apdu, RESPONSECODE expected = IFD_SUCCESS);
  Bytes Transmit(DWORD lun, const std::string& apdu) { return Transmit(lun, Hex(apdu)); }

  std::vector<std::unique_ptr<SimReader>> readers_;
  std::vector<DWORD> luns_;
};

// DESFire legacy authentication through wrapped APDUs with a two-key Triple DES key:
// true when the card proved the key.
bool Authenticate(IfdTest& test, DWORD lun, uint8_t keyNo, const uint8_t key[16]);

}  // namespace pcsctest
