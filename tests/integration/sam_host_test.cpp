// The host's own authentication to the SAM (operation 55) and the protected entry writes that
// follow it (49 key entries, 51 key usage counters), read back with 50 and 52.
#include <string>
#include <vector>

#include "sam_fixture.h"

namespace rdrtest {
namespace {

constexpr uint8_t kEntry = 9;
constexpr uint8_t kKuc = 2;
constexpr char kDiversification[] = "01020304050607";

// A 60-byte key entry: key A the demo key 0, B and C zeros, DF AID 010203, DF key 0, CEK 0/0,
// KUC reference kKuc, SET 0x0001, versions 0, 0, 0.
std::string KeyEntry() {
  return HexOf(rdrsim::kDemoKey0) + std::string(64, '0') + "010203" + "000000" + Hex1(kKuc) +
         "0100" + "000000";
}
// What 50 reads of it: versions, DF AID, DF key, CEK, KUC reference, SET, status.
std::string EntryInfo() {
  return std::string("000000") + "010203" + "000000" + Hex1(kKuc) + "0100" + "9000";
}
// A counter entry: limit 16 (low first), key entry kEntry, version 0; read back with value 0.
std::string KucEntry() {
  return "10000000" + Hex1(kEntry) + "00";
}
std::string KucInfo() {
  return KucEntry() + "00000000" + "9000";
}

// The entry as the SAM takes it without encipherment: the bytes, CRC_A (low first), zeros to
// `size`.
std::string PlainBlock(const std::string& entry, size_t size) {
  std::vector<uint8_t> bytes = BytesOf(entry);
  const uint16_t crc = CrcA(bytes);
  bytes.push_back(static_cast<uint8_t>(crc));
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
  bytes.resize(size, 0x00);
  return HexOf(bytes.data(), bytes.size());
}

class SamHost : public SamTest {
 protected:
  void SetUp() override {
    SamTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Sam(RDR_DF_ACTIVATE_SAM, "03"), "03");
  }
  std::string HostAuthenticate(const std::string& mode, uint8_t entry = kSamHostEntry,
                               uint8_t version = 0, const rdrsim::DesfireKey& key = kHostKey) {
    return Sam(RDR_DF_SAM_AUTHENTICATE_HOST, mode + Hex1(entry) + Hex1(version) + HexOf(key));
  }
  // The entry written in slot 0 proves itself: the SAM authenticates the card with it.
  void ExpectEntryWorks() {
    EXPECT_EQ(Sam(RDR_DF_SAM_GET_KEY_ENTRY, Hex1(kEntry)), EntryInfo());
    EXPECT_EQ(Sam(RDR_DF_SAM_GET_KUC_ENTRY, Hex1(kKuc)), KucInfo());
    ASSERT_EQ(Sam(RDR_DF_ACTIVATE_SAM, "01"), "01");
    EXPECT_EQ(SamAuthenticate(0, kEntry), "00");
  }
};

TEST_P(SamHost, KeyedSessionEnciphersTheEntries) {
  ASSERT_EQ(HostAuthenticate("00"), "9000");
  EXPECT_EQ(Sam(RDR_DF_SAM_CHANGE_KEY_ENTRY, "00" + Hex1(kEntry) + "00" + KeyEntry()), "9000");
  EXPECT_EQ(Sam(RDR_DF_SAM_CHANGE_KUC_ENTRY, "00" + Hex1(kKuc) + "00" + KucEntry()), "9000");
  ExpectEntryWorks();
}

TEST_P(SamHost, DiversifiedSessionTakesTheLongEntries) {
  ASSERT_EQ(HostAuthenticate("01"), "?") << "mode 1 needs the diversification input";
  ASSERT_EQ(Sam(RDR_DF_SAM_AUTHENTICATE_HOST,
                "01" + Hex1(kSamHostEntry) + "00" + HexOf(kHostKey) + kDiversification),
            "9000");
  EXPECT_EQ(Sam(RDR_DF_SAM_CHANGE_KEY_ENTRY,
                "00" + Hex1(kEntry) + "00" + KeyEntry() + std::string(16, '0')),
            "9000");
  EXPECT_EQ(Sam(RDR_DF_SAM_CHANGE_KUC_ENTRY,
                "00" + Hex1(kKuc) + "00" + KucEntry() + std::string(14, '0')),
            "9000");
  ExpectEntryWorks();
}

TEST_P(SamHost, PassThroughSendsTheEntriesAsGiven) {
  EXPECT_EQ(Sam(RDR_DF_SAM_AUTHENTICATE_HOST, "04" + Hex1(kSamHostEntry) + "00"), "9000");
  EXPECT_EQ(
      Sam(RDR_DF_SAM_CHANGE_KEY_ENTRY, "00" + Hex1(kEntry) + "00" + PlainBlock(KeyEntry(), 72)),
      "9000");
  EXPECT_EQ(Sam(RDR_DF_SAM_CHANGE_KUC_ENTRY, "FE" + Hex1(kKuc) + "00" + KucEntry()), "9000");
  ExpectEntryWorks();
}

TEST_P(SamHost, RefusalsCarryTheSamStatus) {
  const rdrsim::DesfireKey wrong = {};
  const struct {
    std::string input;
    const char* result;
    const char* what;
  } cases[] = {
      {"00" + Hex1(kSamHostEntry) + "00" + HexOf(wrong), "S6300", "wrong host key"},
      {"00" + Hex1(kSamHostEntry) + "01" + HexOf(kHostKey), "S6A88", "no such version"},
      {"00" + Hex1(200) + "00" + HexOf(kHostKey), "S6A88", "no such entry"},
      {"02" + Hex1(kSamHostEntry) + "00" + HexOf(kHostKey), "?", "no such mode"},
      {"00" + Hex1(kSamHostEntry) + "00", "?", "mode 0 needs the key"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Sam(RDR_DF_SAM_AUTHENTICATE_HOST, c.input), c.result) << c.what;
  // A keyed entry write without a host session: the SAM reads the data plain and its CRC holds.
  EXPECT_EQ(Sam(RDR_DF_SAM_CHANGE_KEY_ENTRY,
                "FE" + Hex1(kEntry) + "00" + KeyEntry() + std::string(14, '0')),
            "9000");
  EXPECT_EQ(Sam(RDR_DF_SAM_GET_KEY_ENTRY, Hex1(kEntry)), EntryInfo());
}

TEST_P(SamHost, SamCommandsAnswerTheStatusWord) {
  EXPECT_EQ(Sam(RDR_DF_SAM_GET_KEY_ENTRY, Hex1(200)), "6A86") << "no such entry";
  EXPECT_EQ(Sam(RDR_DF_SAM_DUMP_SESSION_KEY), "6982") << "no card session to dump";
  EXPECT_EQ(Sam(RDR_DF_SAM_AUTHENTICATE_PICC_SECOND, std::string(16, '0')), "6985")
      << "no first step pending";
  EXPECT_EQ(Sam(RDR_DF_SAM_GET_KEY_ENTRY, ""), "?") << "wrong length";
}

INSTANTIATE_TEST_SUITE_P(Protocols, SamHost,
                         ::testing::Values(rdrsim::Protocol::kAscii, rdrsim::Protocol::kBinary),
                         ProtocolName);

}  // namespace
}  // namespace rdrtest
