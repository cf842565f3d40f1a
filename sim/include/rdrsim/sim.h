// rdrsim: a simulated reader on a pseudo-terminal, the other side of the wire for tests,
// the demo and benchmarks. Independent of the library: nothing here includes library code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rdrsim/sam.h"

namespace rdrsim {

using Bytes = std::vector<uint8_t>;

// A partial command (ascii) or frame (binary) is given up after this long without a byte: the host
// has stopped sending it. Ascii answers the given-up command with "?" CR LF, binary drops the frame
// silently. Commands that begin a longer known command (such as "v" before a scripted "vx") wait
// for the next byte or this gap before they count. A CR or LF where an ascii command would begin is
// passed over.
inline constexpr int kCommandGapMs = 100;

enum class Protocol { kAscii, kBinary };

struct ReaderSettings {
  std::string version = "Polyband 1.07";  // answer to "v" (without CR LF)
  Protocol protocol = Protocol::kBinary;
  uint32_t baud = 9600;      // the reader answers only while the host's line runs at it
  uint8_t station = 1;       // binary frames to this address or 0xFF are for this reader
                             // (the bootloader keeps no address and takes every frame)
  bool flagByte = false;     // binary answers carry a flag byte after LEN
  uint8_t flagValue = 0x01;  // the flag byte it sends
  // Answer to "g" (0x67): binary, a one-byte payload; ascii, two hex digits and CR LF.
  uint8_t detectByte = 0x05;
  // Binary: answer "g" with a payload 00 frame first, then the detectByte frame.
  bool detectTwoFrames = false;
  // Answer to "pr" (read userport): ascii, this text and CR LF; binary, these bytes.
  std::string userportText = "0001";
  Bytes userportBytes = {0x01};  // one byte: a two-byte answer reads as flag-byte mode
  bool answersProbes = true;     // false: a reader that ignores "pr" and "g"
  bool wireTime = false;         // pace answers at the baud rate (10 bits a byte)
  // The device identification in the registers from 0x00 on (five; Cobalt four).
  Bytes identification = {0x12, 0x34, 0x56, 0x78, 0x9A};
  // Answer to "ox" (Polyband, Brio), without CR LF. A text that begins with "?" asks the host
  // for a reset "x"; any other text tells that the registers have taken effect at once.
  std::string oxAnswer = "?reset";
  int continuousMs = 50;  // period of the lines of a continuous read "c"
};

// The model follows from the version text, by the rule the host uses to pick its reader class:
// the part before the first "." is a beginning of "Bootloader 0", "Bootloader 1", "Brio 2" or
// "Tav 1", or the text begins with "Cobalt 1" or "Polyband 1"; anything else is unknown.
enum class Model { kPolyband, kBrio, kCobalt, kTav, kBootloader, kUnknown };
Model ModelOf(const std::string& version);

// Every model answers "v", "x", "pr", "g" and "." as above. Beyond those, each answers the
// commands the host's translation tables produce for it, and a command it lacks gets the
// unknown-command answer ("?" CR LF / the byte '?'):
//
//   command  data (ascii hex digits / binary bytes)    models   answer
//   s h      -                                         P B C T  the UID / N   (h: P B only)
//   pon poff -                                         P B C T  OK; poff powers the card down
//   oa ob ot os                                        P B      OK
//   k        block                                     P B      OK / N (locks nothing)
//   ov oe oi od                                        P        OK
//   pw       1 byte                                    P B C T  OK
//   rp wp    register / register, value                P B T    value / OK
//   re we    the same                                  C        value / OK
//   ox       -                                         P B      ReaderSettings::oxAnswer
//   wm       key number, 6 key bytes                   B C      OK
//   m        UID, or nothing, then CR                  P B C    the UID / N
//   c        -                                         P B C T  the UID every continuousMs
//   t        transfer block                            P B C    see "Transfer block"
//   l        sector, 6 key bytes                       P B C T  OK / N
//   rb wb    block / block, 16 bytes                   P B C T  16 bytes / OK, or N
//   rv wv    block / block, 4-byte value               P B C    value / OK, or N
//   + -      block, 4-byte amount                      P B C    OK / N
//   =        source block, destination block           P B C    OK / N
//   dg dr dn -                                         P B T    OK
//   e        n, control, time-out, speed, n bytes      P V      see "SAM slots"
//
// P Polyband, B Brio, C Cobalt, T Tav, V any of them whose version text holds "vanta" in any
// letter case (a marker reader). The bootloader answers only the common five and firmware
// chunks; an unknown model only the common five. Ascii data is hex digits, two a byte, and as
// many as the table says (m: up to the CR); binary data is the bytes, of exactly that count.
// Answers: ascii a text and CR LF, binary the bytes as the payload:
//   OK       "OK" / the byte 0x00
//   data     upper-case hex digits / the bytes (UID, block, register value, value MSB first)
//   N        "N" / 'N': no card answers (none in the field, field off, halted, UID not found)
//   F        "F" / 'F': data the command cannot use (not hex, wrong length, no such block)
// The card commands work on CardSettings::memory, 16 bytes a block; a value is the first four
// bytes of its block, most significant first, and + and - wrap around. Login checks nothing.
//
// Registers (P B T; Cobalt in brackets; the bootloader and unknown readers have none): station
// address 0x0A [0x04], protocol 0x0B [0x05] bit 1 (set: binary), baud rate 0x0C bits 0-2 [0x06 bits
// 0-1] with the codes 9600:0 19200:1 38400:2 57600:3 115200:4 230400:5 460800:6 (Tav up to 4,
// Cobalt up to 3; any other code means 9600), identification 0x00-0x04 [0x00-0x03]. All other
// registers (0x00-0xFF) hold 0 until written. Writes change only the register file; the reset "x"
// (and "ox" with an answer that does not begin with "?") then restarts the reader at the registered
// station, protocol and rate, once what it has still to send is out. A register that still holds
// what the settings put there leaves that setting alone, so a rate without a code (such as 968571)
// survives a reset. Update writes the settings it changes into the registers.
//
// Transfer block "t": count, option byte, then `count` bytes for the card (the option byte is
// not checked). The reader answers 0x00 followed by the card's answer, or N when the card
// keeps quiet, or F for a block whose count does not match. HLTA (50 00) is never answered by
// a card, so the reader answers the 0x00 alone; Polyband and Brio also take their fixed halt
// 00 02 00 0F 00 63 63 50 00 as HLTA. The card is ISO 14443-3 type A:
//   26 REQA        ATQA, unless halted               52 WUPA    ATQA, halted or not
//   93/95/97 20    the cascade level's CT/UID bytes and BCC (also 30-60 with that many known)
//   93/95/97 70 + the five bytes: SAK 04 while levels follow, then CardSettings::sak
//   E0 xx RATS     the ATS; the card enters ISO 14443-4 with block number 1
//   Dx 11 yy / Dx 01   PPS: Dx                       C2 DESELECT   C2, the card halts
//   02/03 + INF    I-block: the card toggles its block number and answers 02/03 (its block
//                  number) and the CardApplication's answer; silent without an application
//   12/13 + INF    chained I-block: R(ACK) A2/A3; the command is the INF of the whole chain
//   A2/A3, B2/B3   R(ACK), R(NAK): the last block again when the number is the card's own; an
//                  ACK with the other number takes the next part of a chained answer, a NAK
//                  with it is answered with R(ACK) (a presence check)
//   F2 xx          S(WTX) response to the card's own request (see CardSettings)
// The card chains answers longer than the reader's frame size (FSDI, high half of the RATS
// parameter) and does not hear I-blocks longer than its own (FSCI, low half of the ATS's T0).
// Frames a state does not expect, type B frames (REQB, WUPB, ATTRIB, HLTB, slot markers) and
// blocks with a CID or NAD go unanswered. REQA and WUPA restart the activation from any
// state. The reader's own select (s, h, m, c and the block commands) is a REQA and the whole
// cascade: it finds no halted card and leaves the card selected. A reset leaves the field and
// the card as they are.
//
// SAM slots "e" (P V): kSamSlots slots, each empty or holding a SimulatedSam (SetSam). The "e"
// data has no slot field: the reader addresses the slot that the low two bits of the class byte
// of the host's last T=1 I-block named (slot 0 until one arrives); activation, deactivation, PPS
// and the other T=1 blocks go there too. SamSlotCommand (sam.h) decides the answer: the SAM's
// bytes as data (ascii upper-case hex digits and CR LF, binary the bytes), OK, or the reader's
// letter "C", "F" or "N" (ascii with CR LF). A reset leaves the SAMs as they are.

// The ISO 14443-4 application on the card, e.g. a simulated DESFire. Called on the serving
// thread with the simulator's lock held: it must not call back into the Simulator.
class CardApplication {
 public:
  virtual ~CardApplication() = default;
  // The INF field of an I-block (command and data); the answer's INF (status and data).
  // Nothing: the card does not answer.
  virtual Bytes OnApdu(const Bytes& inf) = 0;
  // The card has been activated afresh (RATS) or placed activated: any session ends.
  virtual void Reset() {}
};

inline constexpr size_t kCardBlockSize = 16;
inline constexpr size_t kSamSlots = 4;

struct CardSettings {
  bool present = true;                                     // in the field
  Bytes uid = {0x04, 0x52, 0x1C, 0x7A, 0x2B, 0x3D, 0x80};  // 4, 7 or 10 bytes
  Bytes atqa = {0x44, 0x03};
  uint8_t sak = 0x20;  // SAK of the last cascade level: ISO 14443-4 compliant
  Bytes ats = {0x06, 0x75, 0x77, 0x81, 0x02, 0x80};
  Bytes memory = Bytes(64 * kCardBlockSize, 0x00);  // blocks for rb, wb and the values
  bool activated = false;  // placed already through REQA, the cascade and RATS
  // Faults of the card's ISO 14443-4 side, counted from when the card is placed:
  uint8_t waitExtensions = 0;     // S(WTX) requests before the answer to every command
  uint32_t loseEveryAnswer = 0;   // every n-th block the card sends is lost on the way (0 none)
  int32_t leaveAfterBlocks = -1;  // leaves the field after answering this many I-blocks
                                  // (-1 never)
};

// Firmware chunks as the bootloader receives them: the first 249 deciphered bytes of each 256.
inline constexpr size_t kFirmwareChunkSize = 256;
inline constexpr size_t kFirmwareChunkSent = 249;

struct FirmwareRecord {
  std::vector<Bytes> chunks;  // every 249-byte payload the bootloader received, in order
  size_t accepted = 0;        // chunks of the expected image accepted in the present pass
};

// An enciphered firmware image: the 8-byte header block enciphered with two-key Triple DES
// (E_K1 D_K2 E_K1) under `key`, then every block of the 256-byte chunks under the rolling key
// (it starts at `key`; after each plaintext block P, for k in 0..7: t = K2[k], K1[k] ^= t,
// K2[k] = P[k] ^ t), then the whole blocks of `remainder` the same way and its last partial
// block as it is. Empty when a size is wrong (header not 8, a chunk not 256, remainder 256 or
// more).
Bytes PackFirmware(const Bytes& header, const std::vector<Bytes>& chunks, const Bytes& remainder,
                   const uint8_t key[16]);
// The chunks as a host sends them: the first 249 bytes of each, the first chunk's byte 0
// replaced by 7 when bit 0 of `options` is set, else 6. Chunks shorter than 249 bytes are left
// out.
std::vector<Bytes> FirmwareChunksAsSent(const std::vector<Bytes>& chunks, uint8_t options);

// A fault applied to the next answers the reader sends (one per answer, in order). Only
// answers to commands take a fault: a command the reader does not answer, SendRaw and streamed
// lines leave the queue of faults as it is.
struct Fault {
  enum class Kind {
    kDrop,        // send nothing
    kCorruptBcc,  // binary: flip the check byte of every frame of the answer; ascii: no effect
    kStray,       // send `bytes` before the answer
    kSplit,       // send the answer in `pieces` pieces, `pauseMs` apart
    kDelay,       // wait `pauseMs` before answering
    kHangUp,      // close the line (the host sees a hang-up) instead of answering; the
                  // simulator then stays stopped until Stop and Start
  };
  Kind kind = Kind::kDrop;
  Bytes bytes;
  int pieces = 3;
  int pauseMs = 20;
};

class Simulator {
 public:
  explicit Simulator(ReaderSettings settings = {});
  ~Simulator();  // stops serving and closes the pty
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Opens the pty pair (slave held open, raw), starts the serving thread. False on failure
  // and while a previous run has not been stopped.
  bool Start();
  void Stop();
  // Path of the pty slave, e.g. /dev/pts/7: the port the library opens.
  const std::string& Port() const;
  // Optional: a symlink to the slave at `path` (replaced if present); removed on Stop.
  bool LinkTo(const std::string& path);

  // Settings may change while serving; the change applies from the next byte on. A version
  // text of another model brings that model's commands and fresh registers; otherwise the
  // registers take up whatever Update changes. Settings shows where a reset has moved the
  // reader.
  ReaderSettings Settings() const;
  void Update(const ReaderSettings& settings);

  // Scripted answers. When a command arrives whose bytes equal `command` (ascii: the
  // command text with its data; binary: the frame's payload), answer `answer` instead of
  // the built-in behaviour: ascii, the text as given (add "\r\n" yourself); binary, framed
  // as a payload. std::nullopt: stay silent. A script stays until ClearScripts; scripting
  // the same command again replaces it. Binary payloads that cannot be framed (none at all
  // without a flag byte, or more than 512 bytes) are not sent.
  void Script(const Bytes& command, std::optional<Bytes> answer);
  void ClearScripts();

  // Faults for the next answers, applied in order, one per answer.
  void Inject(const Fault& fault);

  // Nothing the reader sends reaches a host whose line runs at another rate than `baud`: it
  // is lost on the way, as the host could not read it.

  // Writes raw bytes to the host now, as a reader that talks by itself.
  void SendRaw(const Bytes& bytes);
  // Starts streaming `line` (ascii: plus CR LF; binary: framed payload) every `periodMs`
  // until the host sends "." (ascii), a reset "x", or StopStreaming.
  void StartStreaming(const Bytes& line, int periodMs);
  void StopStreaming();

  // Every byte received at the right rate, in order, and every command recognised (binary:
  // every frame for this station; ascii: every command the grammar knows, unknown ones not).
  Bytes Received() const;
  std::vector<Bytes> Commands() const;
  void ClearReceived();  // both records, and the firmware chunks received
  // The commands recognised since the last clear, clearing as ClearReceived does: a long run
  // keeps no record.
  std::vector<Bytes> TakeCommands();
  // The rates at which bytes came that the reader ignored (a host probing other rates), in
  // order, each run of one rate once; taking them clears the record.
  std::vector<uint32_t> TakeForeignRates();
  // Waits up to `timeoutMs` until at least `count` commands have been recognised.
  bool WaitForCommands(size_t count, int timeoutMs) const;

  // The host's current line speed as read from the pty (0 when unknown).
  uint32_t HostBaud() const;

  // Places the card in the field (or takes it out: present false), powered and idle unless
  // `activated`. False, and nothing changes, when the UID is not 4, 7 or 10 bytes long or the
  // memory is not whole blocks. The default is the CardSettings default.
  bool SetCard(const CardSettings& card);
  // The card as it is now, its memory as the host has left it.
  CardSettings Card() const;
  // The application behind the card's I-blocks; null: none.
  void SetCardApplication(std::shared_ptr<CardApplication> application);

  // Puts `sam` into SAM slot `slot` (0 to kSamSlots - 1; others are ignored); null empties it.
  // The same SAM may sit in several slots. The serving thread uses it with the simulator's lock
  // held: leave it alone while it is in a slot.
  void SetSam(int slot, std::shared_ptr<SimulatedSam> sam);

  // The register file, as the host reads and writes it; nothing (false) for a model without
  // registers. SetRegister acts as a write by the host: it takes effect at the next reset.
  std::optional<uint8_t> Register(uint8_t number) const;
  bool SetRegister(uint8_t number, uint8_t value);

  // Bootloader. Binary frames whose payload is exactly 249 bytes are firmware chunks. Each is
  // compared with the next of `chunks` (as sent, see FirmwareChunksAsSent) and answered "R"
  // when it is equal, after which the next is expected; otherwise `rejectLetter`, and the
  // bootloader expects the first chunk again. A chunk equal to the first always starts a new
  // pass. Without expected chunks every chunk is accepted. Clears the record.
  void ExpectFirmware(const std::vector<Bytes>& chunks, uint8_t rejectLetter = 'E');
  // Answers the next `times` chunks with `answer` (e.g. "W", "E", "F", "X", or two bytes)
  // instead of the comparison, or with silence (std::nullopt). The queue is kept in order and
  // emptied by ClearScripts. A scripted "R" accepts the chunk, another answer starts the
  // expected image over, silence leaves the position as it is (the host sends it again).
  void ScriptChunkAnswer(std::optional<Bytes> answer, int times = 1);
  // Chunks received (ClearReceived empties the list) and the position in the expected image.
  FirmwareRecord Firmware() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rdrsim
