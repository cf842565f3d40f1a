/*
 * Brings up a simulated reader and card, opens a DESFire session through the library, and proves
 * it with one enciphered write and read before anything is timed. Start builds the chain from
 * simulator to channel, reader and session, and the destructor takes it down in reverse.
 * Authenticate and Read serve both Start and later callers, working on the session that Start
 * leaves open.
 */
#include "session_rig.h"

#include "rdrsim/desfire_card.h"
#include "rdrsim/desfire_card_application.h"

namespace rdrbench {

namespace {

constexpr int32_t kTimeoutMs = 500;
constexpr uint32_t kDemoAid = 0x030201;  // 01 02 03 on the wire

// The sum wraps at 256: index 0 gives 5, index 1 gives 18, index 20 gives 265 - 256 = 9. As 13 is
// odd, no value repeats within the file's 230 bytes, so shifted data fails the comparison.
uint8_t PatternByte(size_t i) {
  return static_cast<uint8_t>(i * 13 + 5);
}

}  // namespace

// Users go before what they use: session, reader, channel, and last the simulator that owns the
// port.
SessionRig::~SessionRig() {
  RDR_CloseDESFireSession(session);
  if (reader != nullptr) RDR_CloseReader(reader);
  if (comm != nullptr) RDR_CloseComm(comm);
  if (sim) sim->Stop();
}

int32_t SessionRig::Authenticate() {
  return RDR_DFAuthenticate(session, RDR_DESFIRE_AUTH_AES, 0, RDR_DESFIRE_KEY_AES,
                            rdrsim::kEv1DemoKey0.data(), 16);
}

// The received length is dropped; callers check the content with IsPattern.
int32_t SessionRig::Read(uint8_t* out) {
  int32_t length = kSessionFileSize;
  return RDR_DFReadData(session, kSessionFile, 0, kSessionFileSize, RDR_DESFIRE_COMM_ENCIPHERED,
                        out, &length);
}

bool SessionRig::IsPattern(const uint8_t* data) {
  for (size_t i = 0; i < kSessionFileSize; ++i) {
    if (data[i] != PatternByte(i)) return false;
  }
  return true;
}

bool SessionRig::Start(rdrsim::Protocol protocol, uint32_t baud, int32_t transport, bool wireTime,
                       std::string& error) {
  rdrsim::ReaderSettings settings;
  settings.protocol = protocol;
  settings.baud = baud;
  sim = std::make_unique<rdrsim::Simulator>(settings);
  if (!sim->Start()) {
    error = "the simulator cannot start";
    return false;
  }
  rdrsim::CardSettings card;
  card.activated = true;
  sim->SetCard(card);
  sim->SetCardApplication(
      std::make_shared<rdrsim::DesfireCardApplication>(rdrsim::DesfireCard::PersonalisedEv1()));
  const bool binary = protocol == rdrsim::Protocol::kBinary;
  ReaderConfig config{static_cast<int32_t>(baud), binary ? uint8_t{1} : uint8_t{0}, 0, {0, 0}};
  if (RDR_OpenSingle(&comm, &reader, sim->Port().c_str(), 0, 0, &config) != 1) {
    error = "RDR_OpenSingle failed";
    return false;
  }
  RDR_SetCommTimeout(comm, kTimeoutMs);
  int32_t status = -1;
  session = RDR_OpenDESFireSession(reader, transport, 0, &status);
  uint8_t data[kSessionFileSize];
  for (size_t i = 0; i < kSessionFileSize; ++i) data[i] = PatternByte(i);
  // Braced initialisers run in written order, so the table itself performs the steps. All of them
  // run even after one fails, and the loop then reports the first failure. The last entry reads
  // back over `data`, which the write has already used.
  const struct {
    const char* what;
    int32_t status;
  } steps[] = {
      {"open", status},
      {"select", RDR_DFSelectApplication(session, kDemoAid)},
      {"authenticate", Authenticate()},
      {"create file",
       RDR_DFCreateStdDataFile(session, kSessionFile, RDR_DESFIRE_NO_ISO_ID,
                               RDR_DESFIRE_COMM_ENCIPHERED, 0x0000, kSessionFileSize)},
      {"write file", RDR_DFWriteData(session, kSessionFile, 0, data, kSessionFileSize,
                                     RDR_DESFIRE_COMM_ENCIPHERED)},
      {"read file", Read(data)},
  };
  for (const auto& step : steps) {
    if (step.status != RDR_DESFIRE_OK) {
      error = std::string(step.what) + ": " + RDR_DFStatusText(step.status);
      return false;
    }
  }
  if (!IsPattern(data)) {
    error = "the enciphered read gave the wrong data";
    return false;
  }
  // Pacing starts only now, so the setup above runs without it.
  if (wireTime) {
    settings = sim->Settings();
    settings.wireTime = true;
    sim->Update(settings);
  }
  return true;
}

}  // namespace rdrbench
