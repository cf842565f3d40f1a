// rdrsim: a simulated reader on a pseudo-terminal, the other side of the wire for tests,
// the demo and benchmarks. Independent of the library: nothing here includes library code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rdrsim {

using Bytes = std::vector<uint8_t>;

// A partial command (ascii) or frame (binary) is given up after this long without a byte:
// the host has stopped sending it. Ascii answers the given-up command with "?" CR LF, binary
// drops the frame silently. Commands that begin a longer known command ("m" and a scripted
// "mx") wait for the next byte or this gap before they count. A CR or LF where an ascii
// command would begin is passed over.
inline constexpr int kCommandGapMs = 100;

enum class Protocol { kAscii, kBinary };

struct ReaderSettings {
  std::string version = "Polyband 1.07";  // answer to "v" (without CR LF)
  Protocol protocol = Protocol::kBinary;
  uint32_t baud = 9600;      // the reader answers only while the host's line runs at it
  uint8_t station = 1;       // binary frames to this address or 0xFF are for this reader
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
};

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

  // Settings may change while serving; the change applies from the next byte on.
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
  // until the host sends "." (ascii) or StopStreaming.
  void StartStreaming(const Bytes& line, int periodMs);
  void StopStreaming();

  // Every byte received at the right rate, in order, and every command recognised (binary:
  // every frame for this station; ascii: every command the grammar knows, unknown ones not).
  Bytes Received() const;
  std::vector<Bytes> Commands() const;
  void ClearReceived();  // both records
  // Waits up to `timeoutMs` until at least `count` commands have been recognised.
  bool WaitForCommands(size_t count, int timeoutMs) const;

  // The host's current line speed as read from the pty (0 when unknown).
  uint32_t HostBaud() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rdrsim
