// The register file of each model: what it holds, and the reset that takes up what the host
// wrote into it.
#include "frames.h"
#include "host_exchange.h"
#include "sim_host.h"

namespace simtest {
namespace {

using rdrsim::Protocol;

// The default station 1 is what the reset cases expect back when they write no station register,
// as Brio does with just 0CFE.
rdrsim::ReaderSettings Model(const char* version, Protocol protocol, uint32_t baud,
                             uint8_t station = 1) {
  rdrsim::ReaderSettings settings = Reader(protocol, baud);
  settings.version = version;
  settings.station = station;
  return settings;
}

class Registers : public SimHost {
 protected:
  // The protocol is read from the simulator before each write, so after a reset the frame already
  // has the new form. The host's baud rate is not touched: a test that moves the reader must call
  // SetBaud itself. A failed write gives an empty answer, which matches none of the expected ones.
  Bytes Exchange(const std::string& text, const std::string& hex = "") {
    const Protocol protocol = sim_->Settings().protocol;
    if (!host_->Write(Command(protocol, text, hex))) return {};
    return ReadAnswer(*host_, protocol);
  }
};

TEST_F(Registers, HoldTheLinkSettingsAndTheIdentification) {
  struct Case {
    const char* version;
    Protocol protocol;
    uint32_t baud;
    const char* read;
    uint8_t number;
    // Polyband, Brio and Tav keep the baud code in 0C, Cobalt in 06; 38400 is code 2, 57600 is 3,
    // 115200 is 4 and 460800 is 6.
    uint8_t value;
  } cases[] = {
      {"Polyband 1.07", Protocol::kAscii, 38400, "rp", 0x00, 0x12},
      {"Polyband 1.07", Protocol::kAscii, 38400, "rp", 0x04, 0x9A},
      {"Polyband 1.07", Protocol::kAscii, 38400, "rp", 0x0A, 7},
      {"Polyband 1.07", Protocol::kAscii, 38400, "rp", 0x0B, 0x00},
      {"Polyband 1.07", Protocol::kAscii, 38400, "rp", 0x0C, 2},
      {"Brio 2.03", Protocol::kBinary, 460800, "rp", 0x0B, 0x02},
      {"Brio 2.03", Protocol::kBinary, 460800, "rp", 0x0C, 6},
      {"Tav 1.5b 02", Protocol::kAscii, 115200, "rp", 0x0C, 4},
      {"Tav 1.5b 02", Protocol::kAscii, 115200, "rp", 0x0D, 0x00},
      {"Cobalt 1.2", Protocol::kBinary, 57600, "re", 0x00, 0x12},
      {"Cobalt 1.2", Protocol::kBinary, 57600, "re", 0x03, 0x78},
      {"Cobalt 1.2", Protocol::kBinary, 57600, "re", 0x04, 7},
      {"Cobalt 1.2", Protocol::kBinary, 57600, "re", 0x05, 0x02},
      {"Cobalt 1.2", Protocol::kBinary, 57600, "re", 0x06, 3},
      {"Cobalt 1.2", Protocol::kBinary, 57600, "re", 0x0A, 0x00},
  };
  for (const Case& c : cases) {
    // Station 7 differs from the default 1, so registers 0A and 04 must hold the configured
    // station to pass.
    Start(Model(c.version, c.protocol, c.baud, 7));
    // An ASCII reader answers the value as hex digits, a binary one as the raw byte.
    const Bytes expected = c.protocol == Protocol::kAscii ? Text(ToHex({c.value})) : Bytes{c.value};
    EXPECT_EQ(Exchange(c.read, ToHex({c.number})), expected) << c.version << " " << int(c.number);
    EXPECT_EQ(sim_->Register(c.number), c.value);
  }
}

// Without a register file, reading gives nullopt and writing reports false, even for a number that
// the known models have.
TEST_F(Registers, NoneWithoutAModelThatHasThem) {
  for (const char* version : {"Bootloader 1.00", "Nothing we know"}) {
    Start(Model(version, Protocol::kBinary, 115200));
    EXPECT_EQ(sim_->Register(0x0A), std::nullopt) << version;
    EXPECT_FALSE(sim_->SetRegister(0x0A, 5)) << version;
  }
}

// The host writes the registers at the reader's old settings, which stay until the reset; then
// it follows the reader to the new ones.
TEST_F(Registers, ResetMovesTheReaderToTheWrittenSettings) {
  using enum Protocol;
  struct Case {
    const char* version;
    Protocol from;
    uint32_t fromBaud;
    Protocol to;
    uint32_t toBaud;
    uint8_t toStation;
    // Each string is a register number followed by its value: 0A05 0B02 0C04 asks for station 5,
    // binary and 115200. The low three bits pick the rate, so Brio's FE counts as code 6, 460800.
    // A code the model lacks gives 9600, as Tav's 05 shows.
    std::vector<std::string> writes;  // register and value
  } cases[] = {
      {"Polyband 1.07", kAscii, 9600, kBinary, 115200, 5, {"0A05", "0B02", "0C04"}},
      {"Brio 2.03", kBinary, 115200, kBinary, 460800, 1, {"0CFE"}},
      {"Tav 1.5b 02", kBinary, 9600, kBinary, 57600, 9, {"0A09", "0C03"}},
      {"Tav 1.5b 02", kAscii, 115200, kAscii, 9600, 1, {"0C05"}},  // Tav has no code 5
      {"Cobalt 1.2", kBinary, 19200, kAscii, 57600, 0, {"0400", "0501", "0603"}},
      {"Cobalt 1.2", kAscii, 57600, kAscii, 38400, 1, {"0602"}},
  };
  for (const Case& c : cases) {
    Start(Model(c.version, c.from, c.fromBaud));
    // Cobalt has its own write command, just as it is read with "re" instead of "rp".
    const std::string write = rdrsim::ModelOf(c.version) == rdrsim::Model::kCobalt ? "we" : "wp";
    for (const std::string& registerValue : c.writes) {
      EXPECT_EQ(Exchange(write, registerValue), c.from == Protocol::kAscii ? Text("OK") : Bytes{0})
          << c.version;
    }
    EXPECT_EQ(Exchange("v"), Text(c.version)) << "writes alone change nothing";

    // The count is taken before the reset goes out, so the wait below ends on "x" and not on an
    // earlier command. Reading the settings sooner could still show the old ones.
    const size_t before = sim_->Commands().size();
    ASSERT_TRUE(host_->Write(Command(c.from, "x")));
    ASSERT_TRUE(sim_->WaitForCommands(before + 1, kAnswerMs));
    const rdrsim::ReaderSettings now = sim_->Settings();
    EXPECT_EQ(now.baud, c.toBaud) << c.version;
    EXPECT_EQ(now.protocol, c.to) << c.version;
    // The reader is at the new rate by now, so the host must change over before it sends anything.
    ASSERT_TRUE(host_->SetBaud(c.toBaud));
    if (c.to == Protocol::kBinary) {
      EXPECT_EQ(now.station, c.toStation) << c.version;
      // Only the frame to the new station is answered.
      const uint8_t other = static_cast<uint8_t>(c.toStation + 1);
      // Both frames go out in one write: with station 5, the first is for 6 and the second for 5.
      ASSERT_TRUE(host_->Write(Command(c.to, "v", "", "", other) +
                               Command(c.to, "v", "", "", c.toStation)));
    } else {
      ASSERT_TRUE(host_->Write(Command(c.to, "v")));
    }
    EXPECT_EQ(ReadAnswer(*host_, c.to), Text(c.version)) << c.version;
    // A second answer here would mean that the frame to the other station was taken as well.
    EXPECT_TRUE(host_->ReadFor().empty()) << c.version;
  }
}

TEST_F(Registers, OxAnswerAndWhenItAppliesTheRegisters) {
  struct Case {
    const char* answer;
    // With "?reset" the written 0C04 stays pending and the reader remains at 9600; with "stored"
    // it moves to 115200 without an "x".
    uint32_t after;  // the rate the reader runs at after "ox"
  } cases[] = {{"?reset", 9600}, {"stored", 115200}};
  for (const Case& c : cases) {
    rdrsim::ReaderSettings settings = Model("Polyband 1.07", Protocol::kAscii, 9600);
    settings.oxAnswer = c.answer;
    Start(settings);
    ASSERT_EQ(Exchange("wp", "0C04"), Text("OK"));
    // The host has not changed its rate yet, so reading this answer shows that it left before any
    // switch.
    EXPECT_EQ(Exchange("ox"), Text(c.answer)) << "answered at the old rate";
    ASSERT_TRUE(host_->SetBaud(c.after));
    EXPECT_EQ(Exchange("v"), Text("Polyband 1.07")) << c.answer;
  }
}

// Registers that still hold what the settings put there leave those settings alone.
TEST_F(Registers, ResetKeepsWhatTheRegistersCannotHold) {
  // No register code stands for 968571, so 0C reads 00. The reset must not turn that 00 into a
  // rate: "v" is answered with no SetBaud in between.
  Start(Model("Polyband 1.07", Protocol::kAscii, 968571));
  ASSERT_TRUE(host_->Write(Command(Protocol::kAscii, "x")));
  EXPECT_EQ(Exchange("v"), Text("Polyband 1.07"));
  EXPECT_EQ(sim_->Register(0x0C), 0x00);

  // Settings changed from the API are written into the registers and survive a reset.
  rdrsim::ReaderSettings settings = sim_->Settings();
  settings.baud = 38400;
  settings.identification = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  sim_->Update(settings);
  // Update takes effect at once, without a reset, so the host has to follow immediately.
  ASSERT_TRUE(host_->SetBaud(38400));
  EXPECT_EQ(Exchange("rp", "0C"), Text("02"));
  // Identification bytes are numbered from 0, so register 02 holds the third, A3.
  EXPECT_EQ(Exchange("rp", "02"), Text("A3"));
  ASSERT_TRUE(host_->Write(Command(Protocol::kAscii, "x")));
  EXPECT_EQ(Exchange("v"), Text("Polyband 1.07"));
}

TEST_F(Registers, SetRegisterActsAsAWriteFromTheHost) {
  rdrsim::ReaderSettings settings = Model("Polyband 1.07", Protocol::kBinary, 9600);
  settings.flagByte = true;
  Start(settings);
  ASSERT_TRUE(sim_->SetRegister(0x0C, 0xAC));
  ASSERT_TRUE(host_->Write(Command(Protocol::kBinary, "rp", "0C")));
  // With flagByte set, the answer carries the flag value ahead of the register value.
  EXPECT_EQ(ReadAnswer(*host_, Protocol::kBinary), (Bytes{settings.flagValue, 0xAC}));
  // The written code is stored but has no effect on the rate until the reset below.
  EXPECT_EQ(sim_->Settings().baud, 9600u);
  ASSERT_TRUE(host_->Write(Command(Protocol::kBinary, "x")));
  // The two commands are "rp" and "x"; SetRegister does not add to the count.
  ASSERT_TRUE(sim_->WaitForCommands(2, kAnswerMs));
  EXPECT_EQ(sim_->Settings().baud, 115200u);
  // AC ends in the bits 100, code 4, hence 115200. The reset reads the code without writing a bare
  // 04 back.
  EXPECT_EQ(sim_->Register(0x0C), 0xAC) << "the other bits stay";
}

}  // namespace
}  // namespace simtest
