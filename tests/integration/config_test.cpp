// Reader configuration: the registers each model keeps, changed through the library, and
// the host following the reader to its new settings.
#include <string>

#include "sim_fixture.h"

namespace rdrtest {
namespace {

using rdrsim::Bytes;
using rdrsim::Protocol;

// Changes a simulated reader's rate, protocol and station through the library and checks that host
// and reader end up with the same settings. Open starts the simulator with a version text that
// selects the model, opens the channel and then the reader object. A test applies a ReaderConfig,
// which the library may correct in place, and compares the getters with the simulator's own state.
// Version then makes a real exchange, which works only if both sides agree on rate and protocol.
// Where the commands sent matter, the simulator's log is cleared just before the change.
class Config : public SimTest {
 protected:
  // Station 0xFF reaches any reader; the reader object then takes the address it reports.
  void Open(const std::string& version, Protocol protocol, uint32_t baud = 9600,
            uint8_t station = 0xFF) {
    rdrsim::ReaderSettings settings = Reader(protocol, baud);
    settings.version = version;
    settings.station = 3;
    StartReader(settings);
    comm_ = OpenFixed(static_cast<int32_t>(baud), protocol == Protocol::kBinary ? 1 : 0);
    ASSERT_NE(comm_, nullptr);
    reader_ = RDR_OpenReader(comm_, station, RDR_TYPE_NONE);
    ASSERT_NE(reader_, nullptr);
  }
  // The reader object works through the channel, so it is closed before the base fixture takes its
  // turn.
  void TearDown() override {
    if (reader_ != nullptr) RDR_CloseReader(reader_);
    SimTest::TearDown();
  }
  // The reader answers the version keyword at the host's present settings.
  std::string Version() {
    // The reply's layout follows the channel's protocol. In ASCII it is zero-terminated text; in
    // binary the first byte holds the length, so "Brio 2.03" arrives as 9 followed by nine
    // characters.
    uint8_t none[2] = {0, 0};
    uint8_t out[1025] = {};
    RDR_SendCommandGetData(reader_, "version", none, out);
    if (RDR_GetCommProtocol(comm_) == RDR_PROTOCOL_ASCII) return reinterpret_cast<char*>(out);
    return std::string(reinterpret_cast<char*>(out) + 1, out[0]);
  }

  // Null means there is nothing to close. A test that closes the reader itself must reset this, or
  // TearDown would close it a second time.
  RDR_READER reader_ = nullptr;
};

TEST_F(Config, OpenReadsStationAndIdentification) {
  for (Protocol protocol : {Protocol::kAscii, Protocol::kBinary}) {
    Open("Polyband 1.07", protocol);
    // Open passed 0xFF, so the 3 can only have come from the reader.
    EXPECT_EQ(RDR_GetStationID(reader_), 3) << "from the station register";
    char id[20];
    EXPECT_STREQ(RDR_GetDeviceID(reader_, id), "123456789A");
    const ReaderConfig config = RDR_GetReaderConfig(reader_);
    EXPECT_EQ(config.baudRate, 9600);
    EXPECT_EQ(config.protocol, protocol == Protocol::kBinary ? 1 : 0);
    EXPECT_EQ(config.stationId, 3);
    // Both handles are closed and cleared so that the second round can call Open again with
    // nothing left over from the first.
    RDR_CloseReader(reader_);
    reader_ = nullptr;
    RDR_CloseComm(comm_);
    comm_ = nullptr;
  }
}

TEST_F(Config, ReaderWithoutRegistersKeepsTheGivenStation) {
  Open("Bootloader 1.00", Protocol::kBinary, 9600, 9);
  // The simulated reader is at station 3, yet the 9 given to Open stays because this model has no
  // register to report another address.
  EXPECT_EQ(RDR_GetStationID(reader_), 9);
  char id[20];
  EXPECT_STREQ(RDR_GetDeviceID(reader_, id), "N/A");
  EXPECT_STREQ(RDR_GetDeviceID(nullptr, id), "");
  // 2 is not a valid setting and reads back as 0, unlike the 1 that follows.
  RDR_SetBroadcast(reader_, 2);
  EXPECT_EQ(RDR_GetBroadcast(reader_), 0);
  RDR_SetBroadcast(reader_, 1);
  EXPECT_EQ(RDR_GetBroadcast(reader_), 1);
  const ReaderConfig none = RDR_GetReaderConfig(nullptr);
  EXPECT_EQ(none.baudRate, 0);
  EXPECT_EQ(none.stationId, 0);

  // No register is written, but the port is reopened at the new rate.
  sim_->ClearReceived();
  // The simulator is moved to 57600 by hand because the library will send this model no command to
  // do so. Copying the present settings leaves everything but the rate alone.
  sim_->Update([&] {
    rdrsim::ReaderSettings s = sim_->Settings();
    s.baud = 57600;
    return s;
  }());
  ReaderConfig config{57600, RDR_PROTOCOL_BINARY, 4, {0, 0}};
  RDR_SetReaderConfig(reader_, &config);
  EXPECT_EQ(RDR_GetCommBaudRate(comm_), 57600);
  EXPECT_EQ(sim_->HostBaud(), 57600u);
  // This has to be checked before Version, which sends a command of its own.
  EXPECT_TRUE(sim_->Commands().empty()) << "no register command, no flag probe";
  EXPECT_EQ(Version(), "Bootloader 1.00");
}

struct ChangeCase {
  const char* version;
  Protocol from;
  uint32_t fastRate;  // the model's fastest rate
};

// GoogleTest finds this overload by argument lookup and shows the version text for a parameter
// instead of its raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* os) {
  *os << c.version;
}

class ConfigChange : public Config, public ::testing::WithParamInterface<ChangeCase> {};

// Station, protocol and rate changes, after each of which the host goes on talking to the
// reader at its new settings.
TEST_P(ConfigChange, HostFollowsTheReader) {
  const ChangeCase& c = GetParam();
  Open(c.version, c.from);
  // The protocol the reader does not start in, so 1 - other is the starting one. The steps run on
  // one open reader and build on each other: a new station alone, the other protocol, a higher
  // rate, then the fastest rate back in the first protocol.
  const uint8_t other = c.from == Protocol::kBinary ? 0 : 1;
  struct Step {
    int32_t baud;
    uint8_t protocol;
    uint8_t station;
  } steps[] = {
      {9600, static_cast<uint8_t>(1 - other), 5},
      {9600, other, 5},
      {115200, other, 6},
      {static_cast<int32_t>(c.fastRate), static_cast<uint8_t>(1 - other), 7},
  };
  for (const Step& step : steps) {
    ReaderConfig config{step.baud, step.protocol, step.station, {0, 0}};
    RDR_SetReaderConfig(reader_, &config);
    // A rate above the model's fastest is corrected to 9600 in the caller's record. For Cobalt,
    // limited to 57600, the 115200 step ends at 9600 and the last step at 57600.
    EXPECT_EQ(config.baudRate, step.baud > static_cast<int32_t>(c.fastRate) ? 9600 : step.baud);
    EXPECT_EQ(RDR_GetCommBaudRate(comm_), config.baudRate);
    EXPECT_EQ(RDR_GetCommProtocol(comm_), step.protocol);
    EXPECT_EQ(RDR_GetStationID(reader_), step.station);
    // The simulator's state is compared as well, since the getters alone would show only what the
    // host believes.
    const rdrsim::ReaderSettings now = sim_->Settings();
    EXPECT_EQ(now.baud, static_cast<uint32_t>(config.baudRate)) << c.version;
    EXPECT_EQ(now.protocol == Protocol::kBinary ? 1 : 0, step.protocol) << c.version;
    EXPECT_EQ(now.station, step.station) << c.version;
    EXPECT_EQ(Version(), c.version) << c.version << " at " << config.baudRate;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ConfigChange,
                         ::testing::Values(ChangeCase{"Polyband 1.07", Protocol::kAscii, 460800},
                                           ChangeCase{"Brio 2.03", Protocol::kBinary, 460800},
                                           ChangeCase{"Tav 1.5b 02", Protocol::kBinary, 115200},
                                           ChangeCase{"Cobalt 1.2", Protocol::kAscii, 57600}),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) {
                           // Test names may not contain spaces or dots, so the version is cut to
                           // three letters, as in PolFromAscii. Letters and starting protocol
                           // together must stay unique among the cases.
                           return std::string(info.param.version).substr(0, 3) +
                                  (info.param.from == Protocol::kBinary ? "FromBinary"
                                                                        : "FromAscii");
                         });

TEST_F(Config, NormalisedRecordIsWhatTheReaderGets) {
  Open("Polyband 1.07", Protocol::kBinary);
  // Each field is out of range: 12345 becomes 9600, protocol 7 becomes 0 and station 0 becomes 1.
  // As the reader starts in binary, the corrected record also switches it to ASCII.
  ReaderConfig config{12345, 7, 0, {0, 0}};
  RDR_SetReaderConfig(reader_, &config);
  EXPECT_EQ(config.baudRate, 9600);
  EXPECT_EQ(config.protocol, 0);
  EXPECT_EQ(config.stationId, 1);
  EXPECT_EQ(RDR_GetCommProtocol(comm_), 0);
  EXPECT_EQ(Version(), "Polyband 1.07");
  EXPECT_EQ(sim_->Settings().station, 1);
}

TEST_F(Config, BaudCodeKeepsTheOtherBitsOfItsRegister) {
  Open("Polyband 1.07", Protocol::kBinary);
  ASSERT_TRUE(sim_->SetRegister(0x0C, 0xA8));
  ReaderConfig config{460800, RDR_PROTOCOL_BINARY, 3, {0, 0}};
  RDR_SetReaderConfig(reader_, &config);
  // From 0xA8 to 0xAE only bits 1 and 2 change; the high half and bit 3 survive, so the register
  // must be read before it is written.
  EXPECT_EQ(sim_->Register(0x0C), 0xAE);
  EXPECT_EQ(Version(), "Polyband 1.07");
}

TEST_F(Config, OnlyAQuestionMarkAnswerToOxBringsTheReset) {
  Open("Polyband 1.07", Protocol::kBinary);
  rdrsim::ReaderSettings settings = sim_->Settings();
  settings.oxAnswer = "ok";
  sim_->Update(settings);
  // Drops the traffic from opening, so that the loop below sees only what the configuration change
  // sent.
  sim_->ClearReceived();
  ReaderConfig config{9600, RDR_PROTOCOL_BINARY, 4, {0, 0}};
  RDR_SetReaderConfig(reader_, &config);
  bool ox = false;
  for (const Bytes& command : sim_->Commands()) {
    ox = ox || command == Bytes{'o', 'x'};
    EXPECT_NE(command, Bytes{'x'}) << "no reset after the answer ok";
  }
  // Without this the test would also pass if the library had sent nothing, as then no reset would
  // appear either.
  EXPECT_TRUE(ox);
}

TEST_F(Config, HostOnlyRateSendsNothing) {
  Open("Tav 1.5b 02", Protocol::kAscii);
  sim_->ClearReceived();
  // The rate is one the host alone can take. Binary and station 8 are requested too, to show that
  // they are dropped with it.
  ReaderConfig config{968571, RDR_PROTOCOL_BINARY, 8, {0, 0}};
  RDR_SetReaderConfig(reader_, &config);
  EXPECT_EQ(RDR_GetCommBaudRate(comm_), 968571);
  EXPECT_EQ(sim_->HostBaud(), 968571u);
  EXPECT_EQ(RDR_GetCommProtocol(comm_), 0) << "protocol and station stay";
  EXPECT_EQ(RDR_GetStationID(reader_), 3);
  // Version is not used here: the reader is still at 9600 while the host has moved to 968571.
  EXPECT_TRUE(sim_->Received().empty());
}

TEST_F(Config, FlagByteModeIsProbedAfterASwitchToBinary) {
  for (bool flagByte : {true, false}) {
    // Opening in ASCII makes the change below a real switch to binary. The reader's flag byte mode
    // is set in between, so the library has to discover it during the switch: 2 with the flag
    // byte, 1 without.
    Open("Brio 2.03", Protocol::kAscii);
    rdrsim::ReaderSettings settings = sim_->Settings();
    settings.flagByte = flagByte;
    sim_->Update(settings);
    ReaderConfig config{9600, RDR_PROTOCOL_BINARY, 3, {0, 0}};
    RDR_SetReaderConfig(reader_, &config);
    EXPECT_EQ(RDR_GetBinProtocol(reader_), flagByte ? 2 : 1);
    EXPECT_EQ(Version(), "Brio 2.03");
    RDR_CloseReader(reader_);
    reader_ = nullptr;
    RDR_CloseComm(comm_);
    comm_ = nullptr;
  }
}

}  // namespace
}  // namespace rdrtest
