// The DESFire steps: an application personalised from the factory state (its own key, an
// enciphered file), then record and value work in one transaction.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "demo_card.h"
#include "demo_output.h"
#include "demo_steps.h"

namespace rdrtool::demo {

namespace {

// Selecting this identifier means the card itself rather than an application.
const Bytes kPiccLevel = {0x00, 0x00, 0x00};
const Bytes kAid = {0x52, 0x44, 0x52};  // "RDR"
constexpr uint8_t kKeySettings = 0x0F;  // keys changed with key 0, everything else free
constexpr uint8_t kKeyCount = 2;
constexpr uint16_t kKey0Only = 0x0000;  // read, write, read&write and change all with key 0

constexpr uint8_t kCipherFile = 1;
constexpr uint8_t kValueFile = 2;
constexpr uint8_t kRecordFile = 3;
constexpr uint8_t kPlain = 0, kMaced = 1, kEnciphered = 3;
constexpr uint32_t kRecordSize = 16;

const char kCipherText[] = "Personalised by rdr demo";
const char kRecordText[] = "journal entry 01";
// A record is written at its full length, so the text without its terminating zero must be exactly
// 16 characters.
static_assert(sizeof kRecordText - 1 == kRecordSize);

// A factory key: all zeros, single DES.
Bytes FactoryKey() {
  return Bytes(16, 0x00);
}

// The application's new key 0: fresh for every run, never shown, never stored.
Bytes NewTripleDesKey() {
  std::random_device random;
  Bytes key(16);
  for (uint8_t& b : key) b = static_cast<uint8_t>(random());
  // Equal halves would make it a single-DES key.
  if (std::equal(key.begin(), key.begin() + 8, key.begin() + 8)) key[8] ^= 0xFF;
  return key;
}

// Hex puts blanks between the pairs; taking them out turns "52 44 52" into "524452".
std::string AidText(const Bytes& aid) {
  std::string text = Hex(aid);
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// The application identifiers, three bytes each, as "010203 524452".
std::string Applications(const Bytes& result) {
  std::string text;
  // Index 0 is the status. For 00 01 02 03 52 44 52 the loop takes the bytes from 1 and from 4 and
  // stops at 7; an incomplete identifier at the end is left out.
  for (size_t i = 1; i + 3 <= result.size(); i += 3) {
    if (!text.empty()) text += " ";
    text += AidText(
        Bytes(result.begin() + static_cast<long>(i), result.begin() + static_cast<long>(i) + 3));
  }
  return text.empty() ? "none" : text;
}

// Whether `text` shows up anywhere in the commands the reader received.
bool SeenOnWire(const std::vector<rdrsim::Bytes>& commands, const std::string& text) {
  for (const rdrsim::Bytes& command : commands) {
    if (std::search(command.begin(), command.end(), text.begin(), text.end()) != command.end()) {
      return true;
    }
  }
  return false;
}

// The card's part of the first transfer command: "t", count and option byte cut off.
Bytes FirstCardFrame(const std::vector<rdrsim::Bytes>& commands) {
  constexpr size_t kTransferHeader = 3;
  for (const rdrsim::Bytes& command : commands) {
    // A command that ends with its header carries no card bytes and is passed over.
    if (command.size() > kTransferHeader && command[0] == 't') {
      return Bytes(command.begin() + kTransferHeader, command.end());
    }
  }
  return {};
}

// Call it only on an accepted result: it skips the status byte, which must therefore be there.
std::string Quoted(const Bytes& result) {
  return "\"" + std::string(result.begin() + 1, result.end()) + "\"";
}

// Prints the value even when it is not the expected one; then only the return value tells the
// caller.
bool Value(RDR_READER reader, const std::string& action, int32_t expected) {
  const Bytes result = Desfire(reader, RDR_DF_GET_VALUE);
  // The status and a four-byte value make five bytes.
  if (!Accepted(result) || result.size() != 5) {
    Row(action, Outcome(result));
    return false;
  }
  const int32_t value = FromLe4(result.data() + 1);
  Row(action, std::to_string(value));
  return value == expected;
}

}  // namespace

// Each && chain stops at the first refusal, because every step needs the state left by the ones
// before. Success takes more than accepted commands: the text must be absent from the wire and
// come back unchanged. The application stays selected and authenticated for RecordsAndValues.
bool Personalise(Session& session) {
  RDR_READER reader = session.reader;
  Section(5, "DESFire personalisation");
  Say("A new application with its own key and an enciphered file.");
  // The key lives only in this function, so later steps depend on the session opened with it here.
  const Bytes newKey = NewTripleDesKey();
  bool ok = Step(reader, "reset the block number", RDR_DF_RESET_BLOCK_NUMBER) &&
            Step(reader, "select the card level (000000)", RDR_DF_SELECT_APPLICATION, kPiccLevel) &&
            Step(reader, "authenticate PICC key 0 (DES)", RDR_DF_AUTHENTICATE,
                 Bytes{0x00} + FactoryKey(), "factory key");
  if (!ok) return false;
  // For information: the list is printed, but does not decide whether the step succeeds.
  Row("applications", Applications(Desfire(reader, RDR_DF_GET_APPLICATION_IDS)));
  // Selecting an application ends the card-level authentication, so the new application's key 0 is
  // proven next, still with its factory value. Changing the key that opened the session ends that
  // session too, hence the second authentication with the new key. UseFile precedes the creation,
  // whose own input here is just the size.
  ok = Step(reader, "create application " + AidText(kAid), RDR_DF_CREATE_APPLICATION,
            kAid + Bytes{kKeySettings, kKeyCount}, "2 keys") &&
       Step(reader, "select application " + AidText(kAid), RDR_DF_SELECT_APPLICATION, kAid) &&
       Step(reader, "authenticate key 0 (DES)", RDR_DF_AUTHENTICATE, Bytes{0x00} + FactoryKey(),
            "factory key") &&
       // The old key goes in too: the card needs it only for keys other than the session's.
       Step(reader, "change key 0 to 2K3DES", RDR_DF_CHANGE_KEY,
            Bytes{0x00, kKeySettings} + FactoryKey() + newKey, "a fresh random key") &&
       Step(reader, "authenticate key 0 (2K3DES)", RDR_DF_AUTHENTICATE, Bytes{0x00} + newKey) &&
       UseFile(reader, kCipherFile, kEnciphered, kKey0Only) &&
       Step(reader, "create file 1: 32 bytes, enciphered", RDR_DF_CREATE_STD_DATA_FILE, Le3(32));
  if (!ok) return false;
  const Bytes text = BytesOf(kCipherText);
  // Forgets the earlier commands, so that the frame shown and the search below concern the write
  // alone.
  session.sim->ClearReceived();
  // The input is the offset and the text, with no length: 3 + 24 bytes, so the count byte in front
  // tells where the text ends.
  if (!Step(reader, "write " + std::to_string(text.size()) + " bytes", RDR_DF_WRITE_DATA,
            Le3(0) + text)) {
    return false;
  }
  // Copied now, before the read below adds commands of its own.
  const std::vector<rdrsim::Bytes> commands = session.sim->Commands();
  Row("the card frame", Hex(FirstCardFrame(commands), 12));
  const bool hidden = !SeenOnWire(commands, kCipherText);
  Row("the text on the wire", hidden ? "nowhere: it travels enciphered" : "IN THE CLEAR");
  // Reading needs the length as well: offset 0 and length 24 go out as 00 00 00 18 00 00.
  const Bytes read =
      Desfire(reader, RDR_DF_READ_DATA, Le3(0) + Le3(static_cast<uint32_t>(text.size())));
  Row("read back, deciphered", Accepted(read) ? Quoted(read) : Outcome(read));
  return hidden && read == Bytes{0x00} + text;
}

// Must follow Personalise on the same reader, whose application and key 0 session it uses without
// selecting or authenticating again. One commit and one abort show both ways a transaction can
// end.
bool RecordsAndValues(Session& session) {
  RDR_READER reader = session.reader;
  Section(6, "Records and values in one transaction");
  Say("Still in application " + AidText(kAid) + " under key 0. Value and record");
  Say("files change only when the transaction is committed.");
  // UseFile returns whenever the work moves to another file, since credit, debit and record writes
  // take no file number. The value file gets limits 0 and 1000 and starts at 100. Credit and debit
  // wait for the commit: the first check must still see 100, the second 100 + 25 - 10 = 115.
  bool ok = UseFile(reader, kValueFile, kMaced, kKey0Only) &&
            Step(reader, "create file 2: value, MACed", RDR_DF_CREATE_VALUE_FILE,
                 Le4(0) + Le4(1000) + Le4(100) + Bytes{0x00}, "0..1000, value 100") &&
            UseFile(reader, kRecordFile, kPlain, kKey0Only) &&
            Step(reader, "create file 3: linear records", RDR_DF_CREATE_LINEAR_RECORD_FILE,
                 Le3(kRecordSize) + Le3(10), "10 x 16 bytes") &&
            UseFile(reader, kValueFile, kMaced, kKey0Only) &&
            Step(reader, "credit 25", RDR_DF_CREDIT, Le4(25)) &&
            Step(reader, "debit 10", RDR_DF_DEBIT, Le4(10)) &&
            UseFile(reader, kRecordFile, kPlain, kKey0Only) &&
            Step(reader, "write a record", RDR_DF_WRITE_RECORD,
                 Le3(0) + Le3(kRecordSize) + BytesOf(kRecordText)) &&
            UseFile(reader, kValueFile, kMaced, kKey0Only) &&
            Value(reader, "value before the commit", 100) &&
            Step(reader, "commit the transaction", RDR_DF_COMMIT_TRANSACTION) &&
            Value(reader, "value after the commit", 115);
  if (!ok) return false;
  UseFile(reader, kRecordFile, kPlain, kKey0Only);
  // The input is the record size 16, then offset 0, the newest record, and a count of 1.
  const Bytes record = Desfire(reader, RDR_DF_READ_RECORDS, Le3(kRecordSize) + Le3(0) + Le3(1));
  Row("newest record", Accepted(record) ? Quoted(record) : Outcome(record));
  // Compares status and text together, so a refused read fails here as well.
  if (record != Bytes{0x00} + BytesOf(kRecordText)) return false;
  // The debit is accepted but not committed. Had it taken effect, the last check would find 65
  // instead of 115.
  return UseFile(reader, kValueFile, kMaced, kKey0Only) &&
         Step(reader, "debit 50", RDR_DF_DEBIT, Le4(50)) &&
         Step(reader, "abort the transaction", RDR_DF_ABORT_TRANSACTION) &&
         Value(reader, "value after the abort", 115);
}

}  // namespace rdrtool::demo
