/*
 * Turns the command line into Options in two passes. CLI11 first fills the bound variables and
 * checks names and ranges; what it cannot judge alone (hex strings, fault specifications, whether
 * the model has SAM slots) goes into local strings or waits, and is checked after the parse. The
 * three small parsers report only true or false, and ParseOptions prints the message and picks the
 * exit code. Since options are written as they are read, the contents of Options count only when
 * the result is -1.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <map>

#include "../hex.h"
#include "../model_commands.h"

namespace rdrsim::program {

namespace {

// Help text only: the keys, file contents and limits are typed in by hand, so a change to the demo
// card has to be repeated here.
constexpr char kDescription[] =
    "rdr-sim: a simulated contactless card reader on a pseudo-terminal.\n\n"
    "It prints the port to open (the --link path, or the pty's slave) on one line and serves\n"
    "it until it is stopped (Ctrl-C, SIGTERM). The reader answers only while the host's line\n"
    "runs at its rate, so a host that probes finds the rate and protocol for real.\n\n"
    "The default card holds a personalised DESFire application (AID 010203): key 0 two-key\n"
    "Triple DES 00112233445566778899AABBCCDDEEFF, key 1 single DES 0123456789ABCDEF; files\n"
    "1 standard 32 bytes plain (\"Hello from the rdr simulator\"), 2 backup 32 bytes MACed,\n"
    "3 value enciphered (100, limits 0..1000), 4 linear records 16 bytes x 8 plain, 5 cyclic\n"
    "records 8 bytes x 5 MACed. These are development keys of the simulator, never a card's.\n\n"
    "--card desfire-ev1 holds the same application with AES keys (EV1: ISO and AES\n"
    "authentication, CMAC and CRC32 secure messaging): key 0 00112233445566778899AABBCCDDEEFF,\n"
    "key 1 000102030405060708090A0B0C0D0E0F, under an AES PICC master key of 16 zero bytes.\n"
    "--card desfire-blank is a card as it leaves the factory: a DES PICC master key of zeros,\n"
    "no applications; it speaks EV1 too.";

// The 500 ms of "delay" and the two bytes of "stray" repeat what ParseFault sets; keep them in
// step.
constexpr char kFooter[] =
    "Examples:\n"
    "  rdr-sim --link /tmp/rdr0 --baud 115200\n"
    "  rdr-sim --model \"Brio 2.03 Vanta\" --protocol ascii --baud 57600 --sam\n"
    "  rdr-sim --model \"Bootloader 1.00\"   (accepts every firmware chunk)\n"
    "  rdr-sim --make-firmware fw.bin --firmware-key 000102030405060708090A0B0C0D0E0F\n"
    "  rdr-sim --card iso --uid 04A1B2C3D4E5F6A7B8C9   (a card with a 10-byte UID)\n"
    "  rdr-sim --link /tmp/rdr0 --card desfire-ev1   (a DESFire EV1 card with AES keys)\n"
    "  rdr-sim --card-cycle 2000   (the card leaves and comes back every 2 s)\n\n"
    "--sam key entries (position A, version 0): 0 and 1 the card's keys 0 and 1,\n"
    "5 the host's key 404142434445464748494A4B4C4D4E4F.\n\n"
    "Faults (--fault KIND[:COUNT], applied to the next answers in order):\n"
    "  drop     the answer is not sent\n"
    "  corrupt  binary frames arrive with a wrong check byte\n"
    "  stray    two stray bytes arrive before the answer\n"
    "  split    the answer arrives in three pieces 20 ms apart\n"
    "  delay    the answer arrives 500 ms late\n"
    "  hangup   the line hangs up instead, and stays down until rdr-sim is restarted\n\n"
    "Signals: SIGUSR1 takes the card out of the field or puts it back, SIGUSR2 puts it back\n"
    "(fresh, idle).\n\n"
    "--sam needs a model with SAM slots: every Polyband, and a Brio, Cobalt or Tav whose\n"
    "version text holds \"Vanta\". A --link path that a running simulator holds is left to\n"
    "it unless --force is given.\n\n"
    "Exit codes: 0 stopped, 1 the pseudo-terminal could not be opened or linked, 2 usage\n"
    "error.";

// Reads KIND or KIND:COUNT: "delay:3" gives a 500 ms pause and a count of 3, while plain "delay"
// keeps the count of 1 that FaultRequest starts with.
bool ParseFault(const std::string& text, FaultRequest& request) {
  static const std::map<std::string, Fault::Kind> kinds = {
      {"drop", Fault::Kind::kDrop},   {"corrupt", Fault::Kind::kCorruptBcc},
      {"stray", Fault::Kind::kStray}, {"split", Fault::Kind::kSplit},
      {"delay", Fault::Kind::kDelay}, {"hangup", Fault::Kind::kHangUp}};
  const size_t colon = text.find(':');
  // Without a colon find gives npos, and substr(0, npos) is the whole text, so both forms share
  // this lookup.
  const auto kind = kinds.find(text.substr(0, colon));
  if (kind == kinds.end()) return false;
  request.fault.kind = kind->second;
  // Only these two kinds need parameters of their own; the others keep the defaults of Fault, such
  // as the number of pieces for a split.
  if (kind->second == Fault::Kind::kStray) request.fault.bytes = {0x5A, 0xA5};
  if (kind->second == Fault::Kind::kDelay) request.fault.pauseMs = 500;
  if (colon != std::string::npos) {
    const std::string count = text.substr(colon + 1);
    // Six digits at most keep the number at or below 999999, so std::stoi cannot throw for being
    // out of range. "drop:" with nothing after the colon is refused here too.
    if (count.empty() || count.size() > 6) return false;
    for (char c : count) {
      // Signs and spaces are refused as well, so "drop:-1" fails here. The cast is needed because
      // isdigit is undefined for negative char values.
      if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    request.count = std::stoi(count);
  }
  // Refuses "drop:0", which would otherwise be accepted and inject nothing.
  return request.count > 0;
}

// Exactly two hex digits a byte of the key.
bool ParseKey(const std::string& text, std::array<uint8_t, 16>& key) {
  // For a 16-byte key this means 32 characters, so an empty text fails as well. It also keeps
  // every substr below within the text.
  if (text.size() != 2 * key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const std::optional<uint8_t> byte = ParseHexByte(std::string_view(text).substr(2 * i, 2));
    // Bytes before the bad pair are already in the key by now, so a caller must not use it after
    // false.
    if (!byte) return false;
    key[i] = *byte;
  }
  return true;
}

// Hex digits, two a byte.
bool ParseBytes(const std::string& text, Bytes& bytes) {
  // An even length guarantees two characters for each step of the loop. An empty text passes and
  // gives no bytes; callers that need a certain length check it themselves.
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t at = 0; at < text.size(); at += 2) {
    const std::optional<uint8_t> byte = ParseHexByte(std::string_view(text).substr(at, 2));
    if (!byte) return false;
    bytes.push_back(*byte);
  }
  return true;
}

}  // namespace

int ParseOptions(int argc, char** argv, Options& options) {
  CLI::App app{kDescription, "rdr-sim"};
  app.footer(kFooter);
  app.get_formatter()->column_width(34);

  ReaderSettings& reader = options.reader;
  // These texts serve as the defaults shown in the help, and are turned into enum values after the
  // parse.
  std::string protocol = "binary";
  std::string card = "desfire";
  std::vector<std::string> faults;
  // Starts from the reader's own default, so the help shows it and leaving the option out changes
  // nothing.
  int station = reader.station;
  app.add_option("--model", reader.version,
                 "version text; picks the model (Polyband, Brio, Cobalt, Tav, Bootloader)")
      ->capture_default_str();
  app.add_option("--protocol", protocol, "wire protocol")
      ->check(CLI::IsMember({"ascii", "binary"}))
      ->capture_default_str();
  app.add_option("--baud", reader.baud, "line rate the reader answers at")
      ->check(CLI::Range(50u, 4000000u))
      ->capture_default_str();
  app.add_option("--station", station, "binary station address")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  app.add_flag("--flag-byte", reader.flagByte, "binary answers carry a flag byte after LEN");
  app.add_option("--card", card, "what lies in the field")
      ->check(CLI::IsMember({"none", "iso", "desfire", "desfire-ev1", "desfire-blank"}))
      ->capture_default_str();
  // Kept as text during the parse; an empty string afterwards means the option was not given.
  std::string uid;
  std::string atqa;
  std::string sak;
  app.add_option("--uid", uid, "the card's UID: 4, 7 or 10 bytes in hex");
  app.add_option("--atqa", atqa, "the card's ATQA: 2 bytes in hex");
  app.add_option("--sak", sak, "the SAK of the card's last cascade level: 1 byte in hex");
  app.add_option("--card-cycle", options.cardCycleMs,
                 "the card leaves the field and comes back every MS milliseconds")
      ->check(CLI::Range(1, 3600000));
  app.add_flag("--activated", options.activated, "the card is already activated (ISO 14443-4)");
  std::string ats;
  app.add_option("--ats", ats, "the card's ATS in hex digits (TL first)");
  app.add_option("--wtx", options.waitExtensions,
                 "the card asks this many waiting time extensions before every answer")
      ->check(CLI::Range(0, 255));
  app.add_option("--lose-every", options.loseEveryAnswer,
                 "every n-th ISO 14443-4 block the card sends is lost on the way");
  app.add_option("--leave-after", options.leaveAfterBlocks,
                 "the card leaves the field after answering this many I-blocks");
  app.add_flag("--sam", options.sam, "a simulated SAM in every SAM slot");
  app.add_flag("--wire-time", reader.wireTime, "pace answers at the line rate");
  app.add_option("--fault", faults, "inject faults into the next answers: KIND[:COUNT]");
  app.add_option("--continuous-ms", reader.continuousMs, "period of a continuous read's lines")
      ->check(CLI::Range(1, 60000))
      ->capture_default_str();
  app.add_option("--link", options.link, "make this path a symlink to the port");
  app.add_flag("--force", options.force, "take over a --link path that a running simulator holds");
  app.add_flag("--verbose", options.verbose, "log every command received on stderr");
  app.add_flag("--own-session", options.ownSession,
               "hold the port as the controlling terminal of a session of its own");
  // The pointer is kept for two uses: other options are tied to it with needs, and its count tells
  // later whether an image was asked for.
  auto* make = app.add_option("--make-firmware", options.firmwareFile,
                              "write an enciphered test firmware image to FILE and exit");
  std::string firmwareKey;
  // needs works one way only: a key without --make-firmware is refused by the parser, while
  // --make-firmware without a key is caught after the parse.
  app.add_option("--firmware-key", firmwareKey, "the image's key: 32 hex digits")->needs(make);
  app.add_option("--chunks", options.firmwareChunks, "256-byte chunks in the image")
      ->check(CLI::Range(1, 1000))
      ->needs(make)
      ->capture_default_str();

  // CLI11 throws for --help too. exit prints the help or the error and returns 0 for help; its
  // various error codes are all folded into 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  // Can only be judged now, since the model follows from the version text and --model may stand
  // after --sam.
  if (options.sam && !HasSamSlots(ModelOf(reader.version), reader.version)) {
    std::fprintf(stderr,
                 "rdr-sim: --sam: \"%s\" has no SAM slots; the models that have them are every "
                 "Polyband (\"Polyband 1.07\") and a Brio, Cobalt or Tav whose version text "
                 "holds \"Vanta\" (\"Brio 2.03 Vanta\")\n",
                 reader.version.c_str());
    return 2;
  }
  reader.protocol = protocol == "ascii" ? Protocol::kAscii : Protocol::kBinary;
  // The range check on --station has limited it to 0..255, so the cast loses nothing.
  reader.station = static_cast<uint8_t>(station);
  // IsMember has already refused unknown names, so the last branch is reached by "desfire" alone.
  options.card = card == "none"            ? CardKind::kNone
                 : card == "iso"           ? CardKind::kIso
                 : card == "desfire-ev1"   ? CardKind::kDesfireEv1
                 : card == "desfire-blank" ? CardKind::kDesfireBlank
                                           : CardKind::kDesfire;
  // Needs no test for an empty text: without --ats, ParseBytes succeeds and leaves the ATS empty.
  if (!ParseBytes(ats, options.ats)) {
    std::fprintf(stderr, "rdr-sim: --ats takes hex digits, two a byte\n");
    return 2;
  }
  // The test for an empty text comes first, because no bytes would fail the length check when
  // --uid is left out. "04A1B2C3" passes with 4 bytes; five bytes are refused.
  if (!uid.empty() &&
      (!ParseBytes(uid, options.uid) ||
       (options.uid.size() != 4 && options.uid.size() != 7 && options.uid.size() != 10))) {
    std::fprintf(stderr, "rdr-sim: --uid takes 4, 7 or 10 bytes in hex\n");
    return 2;
  }
  if (!atqa.empty() && (!ParseBytes(atqa, options.atqa) || options.atqa.size() != 2)) {
    std::fprintf(stderr, "rdr-sim: --atqa takes 2 bytes in hex\n");
    return 2;
  }
  if (!sak.empty()) {
    Bytes byte;
    if (!ParseBytes(sak, byte) || byte.size() != 1) {
      std::fprintf(stderr, "rdr-sim: --sak takes 1 byte in hex\n");
      return 2;
    }
    // Set only when given, so an explicit SAK of 00 stays distinct from none.
    options.sak = byte[0];
  }
  // The order on the command line is kept, as the faults are applied in that order. The first bad
  // one ends the parse.
  for (const std::string& text : faults) {
    FaultRequest request;
    if (!ParseFault(text, request)) {
      std::fprintf(stderr, "rdr-sim: --fault %s: not KIND[:COUNT] (see --help)\n", text.c_str());
      return 2;
    }
    options.faults.push_back(request);
  }
  if (make->count() > 0) {
    // A missing key is an empty text, which fails ParseKey's length check, so one message covers
    // both a missing and a malformed key.
    if (!ParseKey(firmwareKey, options.firmwareKey)) {
      std::fprintf(stderr, "rdr-sim: --make-firmware needs --firmware-key with 32 hex digits\n");
      return 2;
    }
  }
  return -1;
}

}  // namespace rdrsim::program
