// Reader objects over the pty: every model in both protocols, a card activated with the ISO
// keywords, and a reader that never answers the version command.
#include <chrono>
#include <string>

#include "sim_fixture.h"

namespace rdrtest {
namespace {

using rdrsim::Bytes;
using rdrsim::Protocol;

// Opens reader objects over a simulated reader and checks what the library makes of its answer to
// the version command. Each table row gives a version text and the type and device ID expected
// from it, and is run in both protocols against a freshly started simulator. The other tests send
// keywords through an open reader, or script the version answer as missing, too short or too long.
// In those cases the type passed to RDR_OpenReader, or a cut-off text, decides the result.
struct ModelCase {
  const char* version;
  const char* typeText;  // what RDR_GetReaderType reports
  const char* deviceId;
};

const ModelCase kModels[] = {
    {"Polyband 1.07", "Polyband 1.07", "123456789A"},
    {"Brio 2.03 X5", "Brio 2.03 X5", "123456789A"},
    {"Cobalt 1.2", "Cobalt 1.2", "12345678"},
    {"Tav 1.5b 02", "Tav 1.5b 02", "123456789A"},
    {"Bootloader 1.00", "Bootloader 1.00", "N/A"},
    {"Cobalt 2.0", "Unknown", "N/A"},
};

class Readers : public SimTest {};

TEST_F(Readers, OpenSingleOnEveryModelInBothProtocols) {
  for (const ModelCase& m : kModels) {
    for (Protocol protocol : {Protocol::kAscii, Protocol::kBinary}) {
      rdrsim::ReaderSettings settings = Reader(protocol, 115200);
      settings.version = m.version;
      settings.station = 4;
      StartReader(settings);
      RDR_READER reader = nullptr;
      // The speed must match the one the simulator was started with, and the second field is 1 for
      // binary and 0 for ASCII.
      ReaderConfig config{115200, static_cast<uint8_t>(protocol == Protocol::kBinary), 0, {}};
      ASSERT_EQ(RDR_OpenSingle(&comm_, &reader, Port(), RDR_COMM_FIXED, RDR_TYPE_NONE, &config), 1)
          << m.version;
      char text[100];
      EXPECT_STREQ(RDR_GetReaderType(reader, text), m.typeText);
      EXPECT_STREQ(RDR_GetDeviceID(reader, text), m.deviceId) << m.version;
      // Rows without a device ID also expect no station: 0xFF comes back although the simulator is
      // set to 4.
      const bool registers = std::string(m.deviceId) != "N/A";
      EXPECT_EQ(RDR_GetStationID(reader), registers ? 4 : 0xFF) << m.version;
      // Only the unrecognised version loses the "version" keyword; the bootloader row keeps it.
      EXPECT_EQ(RDR_IsCommandAvailable(reader, "version"),
                std::string(m.typeText) == "Unknown" ? 0 : 1);
      RDR_CloseReader(reader);
      RDR_CloseComm(comm_);
      // Cleared so that the fixture does not hold a closed handle when the next round opens a new
      // one.
      comm_ = nullptr;
    }
  }
}

TEST_F(Readers, KeywordsActivateACardAndReadABlock) {
  for (Protocol protocol : {Protocol::kAscii, Protocol::kBinary}) {
    rdrsim::ReaderSettings settings = Reader(protocol, 57600);
    StartReader(settings);  // Polyband 1.07
    rdrsim::CardSettings card;
    // Marks the first and the last byte of block 5, so that a read from a wrong offset or of a
    // wrong length shows up.
    card.memory[5 * rdrsim::kCardBlockSize] = 0xC5;
    card.memory[6 * rdrsim::kCardBlockSize - 1] = 0x5C;
    ASSERT_TRUE(sim_->SetCard(card));
    RDR_READER reader = nullptr;
    ReaderConfig config{57600, static_cast<uint8_t>(protocol == Protocol::kBinary), 0, {}};
    ASSERT_EQ(RDR_OpenSingle(&comm_, &reader, Port(), RDR_COMM_FIXED, RDR_TYPE_NONE, &config), 1);
    const bool ascii = protocol == Protocol::kAscii;
    // Sends a keyword with hex data; returns the answer as hex text.
    auto Send = [&](const char* keyword, const std::string& hex) {
      uint8_t data[64] = {};
      // ASCII takes the hex digits as text, ended by the zeroed rest of the array. Binary takes a
      // count and the raw bytes: "708804521CC2" becomes 06 70 88 04 52 1C C2.
      if (ascii) {
        std::copy(hex.begin(), hex.end(), data);
      } else {
        data[0] = static_cast<uint8_t>(hex.size() / 2);
        for (size_t i = 0; i < hex.size() / 2; ++i) {
          data[1 + i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        }
      }
      // Zeroed, so that an answer that never gets written reads as empty text in both protocols.
      uint8_t out[1025] = {};
      RDR_SendCommandGetData(reader, keyword, data, out);
      if (ascii) return std::string(reinterpret_cast<char*>(out));
      std::string text;
      char pair[3];
      // In binary the first output byte is the count, so the data runs from index 1 to that count
      // inclusive.
      for (int i = 1; i <= out[0]; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", out[i]);
        text += pair;
      }
      return text;
    };
    EXPECT_EQ(Send("iso reqa", ""), "004403");
    // The steps build on each other and must keep this order. Behind the leading 00 come four
    // bytes and their XOR, 88^04^52^1C = C2; the next line sends all five back behind 70.
    EXPECT_EQ(Send("iso sel1", "20"), "008804521CC2") << "anticollision, first level";
    EXPECT_EQ(Send("iso sel1", "708804521CC2"), "0004") << "more levels follow";
    EXPECT_EQ(Send("iso sel2", "707A2B3D80EC"), "0020");
    EXPECT_EQ(Send("iso rats", "00"), "00067577810280");
    EXPECT_EQ(Send("read block", "05"), "C5" + std::string(28, '0') + "5C") << "block 5 whole";
    RDR_CloseReader(reader);
    RDR_CloseComm(comm_);
    comm_ = nullptr;
  }
}

TEST_F(Readers, SilentReaderEndsWithinABoundedTime) {
  rdrsim::ReaderSettings settings = Reader(Protocol::kBinary, 9600);
  StartReader(settings);
  comm_ = OpenFixed(9600, 1);
  ASSERT_NE(comm_, nullptr);
  // Scripted only after the port is open, and the received commands are cleared, so the count
  // below covers RDR_OpenReader alone.
  sim_->Script(Bytes{'v'}, std::nullopt);
  sim_->ClearReceived();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RDR_OpenReader(comm_, 1, RDR_TYPE_NONE), nullptr)
      << "nothing answered, no type to go by";
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  EXPECT_EQ(sim_->Commands().size(), 3u) << "three version queries";

  // With a type argument the default version text picks the class.
  RDR_READER reader = RDR_OpenReader(comm_, 1, RDR_TYPE_BRIO);
  ASSERT_NE(reader, nullptr);
  char text[100];
  // The simulator is still silent here, so this name can only come from the type argument.
  EXPECT_STREQ(RDR_GetReaderType(reader, text), "Brio 2.x");
  EXPECT_EQ(RDR_IsCommandAvailable(reader, "write masterkey"), 1);
  RDR_CloseReader(reader);
}

TEST_F(Readers, ShortVersionAnswersAreAskedAgain) {
  StartReader(Reader(Protocol::kAscii, 9600));
  comm_ = OpenFixed(9600, 0);
  ASSERT_NE(comm_, nullptr);
  sim_->Script(Bytes{'v'}, Bytes{'P', '1', '\r', '\n'});
  RDR_READER reader = RDR_OpenReader(comm_, 1, RDR_TYPE_POLYBAND_20);
  ASSERT_NE(reader, nullptr);
  char text[100];
  EXPECT_STREQ(RDR_GetReaderType(reader, text), "Polyband 1.x") << "two characters are no answer";
  RDR_CloseReader(reader);

  // An overlong answer keeps its first 99 characters.
  const std::string longVersion = "Tav 1." + std::string(200, '7');
  Bytes answer(longVersion.begin(), longVersion.end());
  answer.push_back('\r');
  answer.push_back('\n');
  sim_->Script(Bytes{'v'}, answer);
  reader = RDR_OpenReader(comm_, 1, RDR_TYPE_NONE);
  ASSERT_NE(reader, nullptr);
  // The full text has 206 characters; "Tav 1." and 93 sevens remain, which with the ending zero
  // fill the 100-byte buffer exactly.
  EXPECT_STREQ(RDR_GetReaderType(reader, text), longVersion.substr(0, 99).c_str());
  RDR_CloseReader(reader);
}

}  // namespace
}  // namespace rdrtest
