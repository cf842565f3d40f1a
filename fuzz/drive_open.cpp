// RDR_OpenComm's probing and RDR_OpenReader's model detection against whatever the reader
// answers, then the reader's identity as a host reads it.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "drivers.h"
#include "harness.h"
#include "rdr/rdr.h"

namespace rdr::fuzz {

namespace {
// Indexed with % 9 in both drivers, so that number must follow the count of entries.
constexpr int32_t kRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 968571, 12345};
// Probing every rate with both protocols, each with its longest time-out, with room to spare.
constexpr double kProbeLimitMs = 120000;
constexpr size_t kDetectOut = 2;
constexpr size_t kVersionOut = 100;
constexpr size_t kDeviceIdOut = 20;
// Also an entry of kRates, so the exemption in DriveOpenReader can be reached.
constexpr int32_t kHostOnlyRate = 968571;
}  // namespace

// Here the library opens the port itself, by path, so a channel it returns goes back through
// RDR_CloseComm.
void DriveOpenComm(const Bytes& bytes) {
  HostPart host(bytes);
  const int32_t flags = host.Byte();
  const uint8_t setup = host.Byte();
  // One byte picks both: setup 0x15 is 21, 21 % 9 = 3 gives 57600, and bit 4 gives protocol 1.
  ReaderConfig config{kRates[setup % 9], static_cast<uint8_t>((setup >> 4) & 1), 1, {0, 0}};
  const int64_t start = Line().nowNs;
  RDR_COMM comm = RDR_OpenComm(PortPath().c_str(), flags, &config);
  CheckWaited(start, kProbeLimitMs, "RDR_OpenComm");
  if (comm == nullptr) return;
  // With probing flags or without, a channel counts as found only if the line has released some
  // answer; recording runs are exempt.
  if (Line().released.empty() && !Line().recording) {
    std::fprintf(stderr, "RDR_OpenComm opened a channel that no reader answered\n");
    std::abort();
  }
  auto out = std::make_unique<char[]>(kDetectOut);
  RDR_DetectReader(comm, out.get());
  CheckText(reinterpret_cast<const uint8_t*>(out.get()), kDetectOut, "RDR_DetectReader");
  RDR_CloseComm(comm);
}

// The channel comes ready from the harness, so this covers only the reader: opening it, reading
// its identity and, with bit 2 of setup, changing its configuration.
void DriveOpenReader(const Bytes& bytes) {
  HostPart host(bytes);
  const uint8_t setup = host.Byte();
  const uint8_t station = host.Byte();
  const auto type = static_cast<int16_t>(host.Word());
  CCommSerial* comm = OpenChannel(setup & 1, (setup >> 1) & 1, 300);
  const int64_t start = Line().nowNs;
  RDR_READER reader = RDR_OpenReader(reinterpret_cast<RDR_COMM>(comm), station, type);
  CheckWaited(start, kProbeLimitMs, "RDR_OpenReader");
  // Any other type may yield a reader without an answer; only type 0 depends on one.
  if (reader != nullptr && type == 0 && Line().released.empty() && !Line().recording) {
    std::fprintf(stderr, "RDR_OpenReader made a reader that never answered, for type 0\n");
    std::abort();
  }
  if (reader != nullptr) {
    auto version = std::make_unique<char[]>(kVersionOut);
    RDR_GetReaderType(reader, version.get());
    CheckText(reinterpret_cast<const uint8_t*>(version.get()), kVersionOut, "RDR_GetReaderType");
    auto id = std::make_unique<char[]>(kDeviceIdOut);
    RDR_GetDeviceID(reader, id.get());
    CheckText(reinterpret_cast<const uint8_t*>(id.get()), kDeviceIdOut, "RDR_GetDeviceID");
    const ReaderConfig config = RDR_GetReaderConfig(reader);
    // Station 0 is accepted only when the input asked for it.
    if (config.stationId == 0 && station != 0) {
      std::fprintf(stderr, "station %u became 0\n", station);
      std::abort();
    }
    if ((setup & 4) != 0) {
      const uint8_t choice = host.Byte();
      // The protocol takes the whole upper half of the byte, so values up to 15 are asked for:
      // choice 0x25 wants 19200 and protocol 2, which must come back as 0 or 1.
      ReaderConfig wanted{
          kRates[choice % 9], static_cast<uint8_t>(choice >> 4), host.Byte(), {0, 0}};
      RDR_SetReaderConfig(reader, &wanted);
      // The record comes back normalised; a rate only the host has leaves the reader alone.
      const ReaderConfig now = RDR_GetReaderConfig(reader);
      // The call got the address of wanted, so these tests see the record as the library left it,
      // not as the input filled it.
      const bool normalised =
          wanted.protocol <= 1 && wanted.stationId != 0 && wanted.stationId != 0xFF;
      // At the host-only rate the station and protocol may differ from the record, but the rate
      // itself must still match below.
      const bool followed = wanted.baudRate == kHostOnlyRate ||
                            (now.stationId == wanted.stationId && now.protocol == wanted.protocol);
      if (!normalised || !followed || now.baudRate != wanted.baudRate) {
        std::fprintf(stderr, "RDR_SetReaderConfig: asked %d/%u/%u, now %d/%u/%u\n", wanted.baudRate,
                     wanted.protocol, wanted.stationId, now.baudRate, now.protocol, now.stationId);
        std::abort();
      }
    }
    // The reader goes first, since it works over the channel closed after it.
    RDR_CloseReader(reader);
  }
  CloseChannel(comm);
}

}  // namespace rdr::fuzz
