// The driver as pcscd drives it, against simulated readers on pseudo-terminals: power up
// with the contactless ATR, DESFire sessions in wrapped APDUs, the block protocol's chaining,
// retries and waiting time extensions, presence, and readers that go and come back.
#include <thread>

#include "ifd_fixture.h"
#include "rdrsim/desfire_card.h"

namespace pcsctest {
namespace {

// Drives the driver through its IFD handler entry points, with a simulated reader behind each Lun.
// A typical test adds a reader, sets its card, creates the channel, powers the card up and then
// sends APDUs; power-up has to come before any exchange. DesfireSession is the shared end-to-end
// check that the model and fault tests repeat under different settings. Later tests take away the
// card, the reader or the port and check which error each layer reports and how it recovers.
constexpr DWORD kLun0 = 0x00000;
// The upper 16 bits of a Lun number the reader and the lower 16 its slot, so further readers step
// by 0x10000.
constexpr DWORD kLun1 = 0x10000;

const Bytes kDesfireAtr = {0x3B, 0x81, 0x80, 0x01, 0x80, 0x80};
const Bytes kOk = {0x90, 0x00};
const Bytes kDesfireOk = {0x91, 0x00};

// A response too short to hold a status is returned whole, so a failed comparison prints what
// came.
Bytes Status(const Bytes& response) {
  return response.size() < 2 ? response : Bytes(response.end() - 2, response.end());
}

// GetVersion (three frames), select, authenticate with key 0, read the 32 bytes of file 1.
void DesfireSession(IfdTest& test, DWORD lun) {
  const Bytes first = test.Transmit(lun, "9060000000");
  EXPECT_EQ(first.size(), 9u);
  EXPECT_EQ(Status(first), (Bytes{0x91, 0xAF}));
  EXPECT_EQ(Status(test.Transmit(lun, "90AF000000")), (Bytes{0x91, 0xAF}));
  const Bytes third = test.Transmit(lun, "90AF000000");
  // Seven UID bytes, seven more data bytes and two of status. An ASSERT here leaves only this
  // helper, and the calling test goes on.
  ASSERT_EQ(third.size(), 16u);
  EXPECT_EQ(Bytes(third.begin(), third.begin() + 7), Hex("04521C7A2B3D80")) << "the card's UID";
  // DESFire numbers go low byte first: 01 02 03 is application 0x030201. Likewise, in the read
  // below, 200000 is a length of 32.
  EXPECT_EQ(test.Transmit(lun, "905A00000301020300"), kDesfireOk);
  EXPECT_TRUE(Authenticate(test, lun, 0, rdrsim::kDemoKey0.data()));
  const Bytes data = test.Transmit(lun, "90BD0000070100000020000000");
  // 32 bytes of file data and two of status. Only the first 28 hold the text.
  ASSERT_EQ(data.size(), 34u);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 28), rdrsim::kDemoText);
  EXPECT_EQ(Status(data), kDesfireOk);
}

TEST_F(IfdTest, CapabilitiesForPcscd) {
  SimReader& reader = AddReader();
  ASSERT_EQ(Create(kLun0, reader.DeviceName()), IFD_SUCCESS);
  struct Case {
    DWORD tag;
    uint8_t value;
  } cases[] = {{TAG_IFD_SIMULTANEOUS_ACCESS, 16},
               {TAG_IFD_THREAD_SAFE, 1},
               {TAG_IFD_SLOTS_NUMBER, 1},
               {TAG_IFD_SLOT_THREAD_SAFE, 0}};
  for (const Case& c : cases) {
    UCHAR value[8] = {};
    DWORD size = sizeof value;
    EXPECT_EQ(Ifd().getCapabilities(kLun0, c.tag, &size, value), IFD_SUCCESS);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(value[0], c.value) << c.tag;
  }
  UCHAR text[100] = {};
  DWORD size = sizeof text;
  EXPECT_EQ(Ifd().getCapabilities(kLun0, SCARD_ATTR_VENDOR_IFD_TYPE, &size, text), IFD_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "Polyband 1.07");
  // The size is the capacity on the way in and the length on the way out, so it has to be set
  // again before each call.
  size = sizeof text;
  EXPECT_EQ(Ifd().getCapabilities(kLun0, 0x1234, &size, text), IFD_ERROR_TAG);
  EXPECT_EQ(Ifd().setProtocolParameters(kLun0, SCARD_PROTOCOL_T1, 0, 0, 0, 0), IFD_SUCCESS);
  EXPECT_EQ(Ifd().setProtocolParameters(kLun0, SCARD_PROTOCOL_RAW, 0, 0, 0, 0),
            IFD_PROTOCOL_NOT_SUPPORTED);
  // A Lun that was never created and a slot other than 0 are both refused, and so is a second
  // Create on a Lun in use.
  EXPECT_EQ(Ifd().iccPresence(0x70000), IFD_COMMUNICATION_ERROR) << "no such reader";
  EXPECT_EQ(Ifd().iccPresence(kLun0 | 1), IFD_COMMUNICATION_ERROR) << "no such slot";
  EXPECT_EQ(Create(kLun0, reader.DeviceName()), IFD_COMMUNICATION_ERROR) << "the Lun is taken";
}

TEST_F(IfdTest, PowerUpReportsTheContactlessAtr) {
  SimReader& reader = AddReader();
  ASSERT_EQ(Create(kLun0, reader.DeviceName()), IFD_SUCCESS);
  EXPECT_EQ(Ifd().iccPresence(kLun0), IFD_ICC_PRESENT);
  EXPECT_EQ(PowerUp(kLun0), kDesfireAtr);
  UCHAR atr[MAX_ATR_SIZE];
  DWORD size = sizeof atr;
  EXPECT_EQ(Ifd().getCapabilities(kLun0, TAG_IFD_ATR, &size, atr), IFD_SUCCESS);
  EXPECT_EQ(Bytes(atr, atr + size), kDesfireAtr);
  // FFCA is answered by the driver itself in PC/SC's form: P1 = 00 gives the UID, P1 = 01 the
  // historical bytes of the ATS, here the single byte 80.
  EXPECT_EQ(Transmit(kLun0, "FFCA000000"), Hex("04521C7A2B3D80"
                                               "9000"));
  EXPECT_EQ(Transmit(kLun0, "FFCA010000"), Hex("80"
                                               "9000"));
  size = sizeof atr;
  EXPECT_EQ(Ifd().powerIcc(kLun0, IFD_POWER_DOWN, atr, &size), IFD_SUCCESS);
  EXPECT_EQ(size, 0u);
  // After power down even the UID is refused until the next power up, although the card still lies
  // on the reader and presence reports it.
  Transmit(kLun0, Hex("FFCA000000"), IFD_ICC_NOT_PRESENT);
  EXPECT_EQ(Ifd().iccPresence(kLun0), IFD_ICC_PRESENT) << "a deselected card wakes to WUPA";
  EXPECT_EQ(PowerUp(kLun0), kDesfireAtr);
  size = sizeof atr;
  EXPECT_EQ(Ifd().powerIcc(kLun0, IFD_RESET, atr, &size), IFD_SUCCESS);
  EXPECT_EQ(Bytes(atr, atr + size), kDesfireAtr);
}

// UIDs of 4, 7 and 10 bytes take one, two and three cascade levels in anticollision. The ATR
// follows from the ATS alone: 0978807002 is followed by four historical bytes, so T0 becomes 84,
// and the closing 13 is the XOR of the bytes after 3B.
TEST_F(IfdTest, UidsOfEveryCascadeLength) {
  struct Case {
    Bytes uid;
    Bytes ats;
    Bytes atr;
  } cases[] = {
      {Hex("11223344"), Hex("0578807002"),
       Hex("3B808001"
           "01")},  // no historical bytes
      {Hex("04521C7A2B3D80"), Hex("067577810280"), kDesfireAtr},
      {Hex("0102030405060708090A"),
       Hex("0978807002"
           "4A434F50"),
       Hex("3B848001"
           "4A434F50"
           "13")},
  };
  for (const Case& c : cases) {
    SimReader& reader = AddReader();
    rdrsim::CardSettings card;
    card.uid = c.uid;
    card.ats = c.ats;
    ASSERT_TRUE(reader.sim.SetCard(card));
    // Readers from earlier rounds stay open, so each round needs a Lun of its own: index 2 gives
    // 0x20000.
    const DWORD lun = static_cast<DWORD>(readers_.size() - 1) << 16;
    ASSERT_EQ(Create(lun, reader.DeviceName()), IFD_SUCCESS);
    EXPECT_EQ(PowerUp(lun), c.atr);
    Bytes expected = c.uid;
    expected.insert(expected.end(), kOk.begin(), kOk.end());
    EXPECT_EQ(Transmit(lun, "FFCA000000"), expected);
  }
}

TEST_F(IfdTest, StorageCardGetsThePcscStorageForm) {
  SimReader& reader = AddReader();
  rdrsim::CardSettings card;
  card.uid = Hex("A1B2C3D4");
  card.sak = 0x08;
  ASSERT_TRUE(reader.sim.SetCard(card));
  ASSERT_EQ(Create(kLun0, reader.DeviceName()), IFD_SUCCESS);
  EXPECT_EQ(PowerUp(kLun0), Hex("3B8F8001804F0CA000000306030001000000006A"));
  EXPECT_EQ(Transmit(kLun0, "FFCA000000"), Hex("A1B2C3D4"
                                               "9000"));
  // A storage card has no ATS and speaks no block protocol. The transmit itself succeeds and the
  // refusal comes as status 6A81, so the application sees an answer and not a reader error.
  EXPECT_EQ(Transmit(kLun0, "FFCA010000"), Hex("6A81"));
  EXPECT_EQ(Transmit(kLun0, "9060000000"), Hex("6A81")) << "no APDUs for a storage card";
  EXPECT_EQ(Ifd().iccPresence(kLun0), IFD_ICC_PRESENT);
}

TEST_F(IfdTest, NoCard) {
  SimReader& reader = AddReader();
  rdrsim::CardSettings card;
  card.present = false;
  ASSERT_TRUE(reader.sim.SetCard(card));
  // The channel opens without a card: an empty reader is a normal state, and only power up fails.
  ASSERT_EQ(Create(kLun0, reader.DeviceName()), IFD_SUCCESS);
  EXPECT_EQ(Ifd().iccPresence(kLun0), IFD_ICC_NOT_PRESENT);
  PowerUp(kLun0, IFD_ERROR_POWER_ACTION);
  Transmit(kLun0, Hex("FFCA000000"), IFD_ICC_NOT_PRESENT);
}

// The reader models and protocols: Cobalt's RATS asks for 32-byte frames, so the card chains
// its longer answers; the ascii protocol carries the same frames as hex digits.
TEST_F(IfdTest, DesfireSessionOnEveryModelAndProtocol) {
  struct Case {
    const char* version;
    rdrsim::Protocol protocol;
  } cases[] = {{"Polyband 1.07", rdrsim::Protocol::kBinary},
               {"Polyband 1.07", rdrsim::Protocol::kAscii},
               {"Brio 2.03", rdrsim::Protocol::kBinary},
               {"Cobalt 1.2", rdrsim::Protocol::kBinary},
               {"Cobalt 1.2", rdrsim::Protocol::kAscii}};
  DWORD lun = 0;
  for (const Case& c : cases) {
    rdrsim::ReaderSettings settings = SimReader::Settings();
    settings.version = c.version;
    settings.protocol = c.protocol;
    SimReader& reader = AddReader(settings);
    ASSERT_EQ(Create(lun, reader.DeviceName()), IFD_SUCCESS) << c.version;
    EXPECT_EQ(PowerUp(lun), kDesfireAtr) << c.version;
    DesfireSession(*this, lun);
    lun += 0x10000;
  }
}

// This version takes the channel but cannot activate a card. Presence reports an empty reader and
// not a communication error.
TEST_F(IfdTest, ReaderWithoutIsoKeywordsFindsNoCard) {
  rdrsim::ReaderSettings settings = SimReader::Settings();
  settings.version = "Tav 1.00";
  SimReader& reader = AddReader(settings);
  ASSERT_EQ(Create(kLun0, reader.DeviceName()), IFD_SUCCESS);
  EXPECT_EQ(Ifd().iccPresence(kLun0), IFD_ICC_NOT_PRESENT);
  PowerUp(kLun0, IFD_ERROR_POWER_ACTION);
}

// T0 = 70 in the ATS announces 16-byte frames, 13 of them data, so the 22-byte second step of the
// authentication goes out as 13 + 9. T0 = 75 announces 64-byte frames and needs no chaining there.
// Lost blocks and time requests must stay invisible to the application.
TEST_F(IfdTest, BlockProtocolUnderFaults) {
  struct Case {
    const char* what;
    Bytes ats;
    uint8_t waitExtensions;
    uint32_t loseEvery;
  } cases[] = {
      {"the card takes 16-byte frames: commands chained", Hex("0570807002"), 0, 0},
      {"the card asks for more time before every answer", Hex("067577810280"), 2, 0},
      {"every third block of the card is lost", Hex("067577810280"), 0, 3},
      {"all at once", Hex("0570807002"), 1, 4},
  };
  DWORD lun = 0;
  for (const Case& c : cases) {
    SimReader& reader = AddReader();
    rdrsim::CardSettings card;
    card.ats = c.ats;
    card.waitExtensions = c.waitExtensions;
    card.loseEveryAnswer = c.loseEvery;
    ASSERT_TRUE(reader.sim.SetCard(card));
    ASSERT_EQ(Create(lun, reader.DeviceName()), IFD_SUCCESS) << c.what;
    // Only checked for being there: the short ATS has no historical bytes, so its ATR differs from
    // kDesfireAtr.
    ASSERT_FALSE(PowerUp(lun).empty()) << c.what;
    SCOPED_TRACE(c.what);
    DesfireSession(*this, lun);
    lun += 0x10000;
  }
}

TEST_F(IfdTest, PresenceDuringASessionSendsNoWakeUp) {
  SimReader& reader = AddReader();
  ASSERT_EQ(Create(kLun0, reader.DeviceName()), IFD_SUCCESS);
  ASSERT_EQ(PowerUp(kLun0), kDesfireAtr);
  EXPECT_EQ(Transmit(kLun0, "905A00000301020300"), kDesfireOk);
  // Forgets the wake-ups of the power up, leaving only the commands sent by the presence checks
  // and the APDU after them.
  reader.sim.ClearReceived();
  // While a session is open, presence is asked with an R(NAK) block. A wake-up would throw the
  // card out of its session and lose the selected application.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Ifd().iccPresence(kLun0), IFD_ICC_PRESENT);
  // The session is where it was: the application stays selected, the block numbers agree.
  EXPECT_EQ(Transmit(kLun0, "906F000000"), Hex("0102030405"
                                               "9100"));
  for (const Bytes& command : reader.sim.Commands()) {
    // binary payload: "t", count, option, then the frame
    ASSERT_GE(command.size(), 4u);
    EXPECT_NE(command[3], 0x52) << "WUPA";
    EXPECT_NE(command[3], 0x26) << "REQA";
  }
  rdrsim::CardSettings away;
  away.present = false;
  reader.sim.SetCard(away);
  // This check notices the loss and ends the session, so the next transmit is refused as "not
  // present". Putting a card back makes it present, but it needs a new power up.
  EXPECT_EQ(Ifd().iccPresence(kLun0), IFD_ICC_NOT_PRESENT);
  Transmit(kLun0, Hex("9060000000"), IFD_ICC_NOT_PRESENT);
  reader.sim.SetCard(rdrsim::CardSettings{});
  EXPECT_EQ(Ifd().iccPresence(kLun0), IFD_ICC_PRESENT);
  EXPECT_EQ(PowerUp(kLun0), kDesfireAtr);
}

TEST_F(IfdTest, CardTakenAwayMidApdu) {
  SimReader& reader = AddReader();
  rdrsim::CardSettings card;
  card.ats = Hex("0570807002");  // a 22-byte command takes two blocks
  ASSERT_TRUE(reader.sim.SetCard(card));
  ASSERT_EQ(Create(kLun0, reader.DeviceName()), IFD_SUCCESS);
  ASSERT_FALSE(PowerUp(kLun0).empty());
  // The settings are handed over anew in the middle of a session, so the card has to be marked as
  // already activated to go on answering blocks.
  card.activated = true;
  card.leaveAfterBlocks = 1;  // hears the first block of the chain, then leaves
  ASSERT_TRUE(reader.sim.SetCard(card));
  // The loss is only discovered during the exchange, so it is a communication error. The presence
  // check that follows tells that the card is gone.
  Transmit(kLun0,
           Hex("90AF000010"
               "00112233445566778899AABBCCDDEEFF"
               "00"),
           IFD_COMMUNICATION_ERROR);
  EXPECT_EQ(Ifd().iccPresence(kLun0), IFD_ICC_NOT_PRESENT);
}

TEST_F(IfdTest, ReaderThatGoesAwayAndComesBack) {
  SimReader& reader = AddReader();
  ASSERT_EQ(Create(kLun0, reader.DeviceName()), IFD_SUCCESS);
  ASSERT_EQ(PowerUp(kLun0), kDesfireAtr);
  reader.sim.Stop();
  Transmit(kLun0, Hex("9060000000"), IFD_COMMUNICATION_ERROR);
  EXPECT_EQ(Ifd().iccPresence(kLun0), IFD_COMMUNICATION_ERROR);
  // Asked twice, since a reader that is away must keep reporting an error at every poll and not
  // turn into an empty one.
  EXPECT_EQ(Ifd().iccPresence(kLun0), IFD_COMMUNICATION_ERROR);
  ASSERT_TRUE(reader.Restart());
  // The poll itself reopens the port, with no new Create. The card session did not survive, so a
  // power up comes next.
  EXPECT_EQ(Ifd().iccPresence(kLun0), IFD_ICC_PRESENT);
  EXPECT_EQ(PowerUp(kLun0), kDesfireAtr);
  EXPECT_EQ(Transmit(kLun0, "905A00000301020300"), kDesfireOk);
}

TEST_F(IfdTest, PortMissingAtStart) {
  const std::string path = LinkPath(9);
  // With settings the reader is taken, shows as empty (pcscd drops a reader whose first
  // presence check fails) and comes alive with its port.
  ASSERT_EQ(Create(kLun0, path + ":115200:binary"), IFD_SUCCESS);
  EXPECT_EQ(Ifd().iccPresence(kLun0), IFD_ICC_NOT_PRESENT);
  PowerUp(kLun0, IFD_COMMUNICATION_ERROR);
  // Probing for the settings would take seconds at every poll: refused at once.
  EXPECT_EQ(Create(kLun1, path), IFD_COMMUNICATION_ERROR);
  // This reader is local and is destroyed before TearDown runs. The channel is therefore closed by
  // hand while the port still exists, and the Lun is taken off the fixture's list.
  SimReader reader(path);
  EXPECT_EQ(Ifd().iccPresence(kLun0), IFD_ICC_PRESENT);
  EXPECT_EQ(PowerUp(kLun0), kDesfireAtr);
  Ifd().closeChannel(kLun0);
  luns_.clear();
}

TEST_F(IfdTest, DeviceNameWithoutSettingsProbes) {
  rdrsim::ReaderSettings settings = SimReader::Settings();
  settings.baud = 57600;
  settings.protocol = rdrsim::Protocol::kAscii;
  SimReader& reader = AddReader(settings);
  ASSERT_EQ(Create(kLun0, reader.link), IFD_SUCCESS);
  EXPECT_EQ(PowerUp(kLun0), kDesfireAtr);
  // "serial" is no protocol, so the whole string counts as a port name, and no such port exists.
  EXPECT_EQ(Create(kLun1, reader.link + ":115200:serial"), IFD_COMMUNICATION_ERROR);
}

TEST_F(IfdTest, TwoReadersAtOnce) {
  SimReader& first = AddReader();
  SimReader& second = AddReader();
  ASSERT_EQ(Create(kLun0, first.DeviceName()), IFD_SUCCESS);
  ASSERT_EQ(Create(kLun1, second.DeviceName()), IFD_SUCCESS);
  ASSERT_EQ(PowerUp(kLun0), kDesfireAtr);
  ASSERT_EQ(PowerUp(kLun1), kDesfireAtr);
  // Each reader from two threads, as pcscd's polling thread and a client's do.
  auto work = [this](DWORD lun, bool poll) {
    for (int i = 0; i < 20; ++i) {
      if (poll) {
        EXPECT_EQ(Ifd().iccPresence(lun), IFD_ICC_PRESENT);
      } else {
        // GetVersion takes three frames that must follow each other, so each reader has only one
        // sending thread. The presence checks of the other thread fall between the frames and must
        // not break the sequence.
        EXPECT_EQ(Status(Transmit(lun, "9060000000")), (Bytes{0x91, 0xAF}));
        EXPECT_EQ(Status(Transmit(lun, "90AF000000")), (Bytes{0x91, 0xAF}));
        EXPECT_EQ(Status(Transmit(lun, "90AF000000")), kDesfireOk);
      }
    }
  };
  std::thread threads[] = {std::thread(work, kLun0, false), std::thread(work, kLun0, true),
                           std::thread(work, kLun1, false), std::thread(work, kLun1, true)};
  // The threads use the fixture through the captured this, so they have to end before the test
  // body does.
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace pcsctest
