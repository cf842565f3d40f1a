// The serving thread: reads the host's bytes, answers them, and sends what is due.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>

#include "line_speed.h"
#include "simulator_impl.h"

namespace rdrsim {

namespace {

constexpr Clock::duration kCommandGap = std::chrono::milliseconds(kCommandGapMs);
// A stream the host does not read backs up no further than this: later lines are lost, as
// they would be on a real line.
constexpr size_t kStreamBacklog = 8;

// A deadline already past gives zero, so ppoll returns at once and never gets a negative time.
// With 1.5 s left the result is {1, 500000000}.
timespec Until(Clock::time_point deadline, Clock::time_point now) {
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::max(deadline - now, Clock::duration::zero()));
  return {static_cast<time_t>(left.count() / 1'000'000'000),
          static_cast<long>(left.count() % 1'000'000'000)};
}

void Earliest(std::optional<Clock::time_point>& deadline, Clock::time_point candidate) {
  if (!deadline || candidate < *deadline) deadline = candidate;
}

std::optional<uint8_t> FlagOf(const ReaderSettings& settings) {
  if (!settings.flagByte) return std::nullopt;
  return settings.flagValue;
}

Bytes Line(const Bytes& text) {
  Bytes line = text;
  line.push_back('\r');
  line.push_back('\n');
  return line;
}

}  // namespace

// Each pass does what the clock has made due, then sleeps until the nearest deadline, host input
// or a wake. The mutex is released only around ppoll; there the API functions get in to change the
// state.
void Simulator::Impl::Serve() {
  std::unique_lock lock(mutex);
  while (!stopping) {
    const Clock::time_point now = Clock::now();
    // After a silent gap no more bytes are expected, so the parsers are told to settle what they
    // still hold as incomplete.
    if (InputPending() && now - lastByte >= kCommandGap) {
      ParseAscii(true);
      ParseBinary(true);
    }
    TickStream(now);
    const ReaderSettings& settings = reader.settings;
    // Ten bit times per byte, in nanoseconds: 1041666 at 9600 baud. The test for a positive baud
    // also keeps zero out of the division.
    const Clock::duration byteTime =
        settings.wireTime && settings.baud > 0
            ? Clock::duration(std::chrono::nanoseconds(10'000'000'000LL / settings.baud))
            : Clock::duration::zero();
    const OutputQueue::Progress progress =
        output.Flush(pty.master, now, output.Size() > 0 && LineMatches(), byteTime);
    // The thread ends here but its handle stays joinable, so Start returns false until Stop has
    // joined it.
    if (progress.hangUp) {
      CloseMaster(pty);
      return;
    }
    // Waits for an empty queue so that answers already queued still go out under the old settings,
    // whose baud rate LineMatches compares with the host's.
    if (reader.applyRegisters && output.Size() == 0) Restart();

    std::optional<Clock::time_point> deadline = progress.wake;
    if (InputPending()) Earliest(deadline, lastByte + kCommandGap);
    if (reader.stream.active) Earliest(deadline, reader.stream.next);
    std::array<pollfd, 2> fds{{{pty.master, POLLIN, 0}, {wakeFd, POLLIN, 0}}};
    // Asked for only while output is blocked: a writable line would otherwise end every ppoll at
    // once and the loop would spin.
    if (progress.blocked) fds[0].events |= POLLOUT;
    const timespec timeout = deadline ? Until(*deadline, now) : timespec{};
    lock.unlock();
    const int ready = ppoll(fds.data(), fds.size(), deadline ? &timeout : nullptr, nullptr);
    lock.lock();
    // After a failed ppoll, such as one interrupted by a signal, revents says nothing, so the pass
    // starts over.
    if (ready < 0) continue;
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      // Reading resets the eventfd counter; left alone, it would keep ppoll from sleeping.
      if (read(wakeFd, &count, sizeof count) < 0) count = 0;
    }
    if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) && !ReadInput(Clock::now())) return;
  }
}

// Reads until EAGAIN, so the master must be non-blocking, or read would wait with the mutex held.
// False means end of file or another error, and Serve then ends.
bool Simulator::Impl::ReadInput(Clock::time_point now) {
  std::array<uint8_t, 4096> chunk;
  for (;;) {
    const ssize_t count = read(pty.master, chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) return true;
    if (count <= 0) return false;  // the line is gone
    // Bytes sent at another rate than the reader's are noise to it.
    if (!LineMatches()) {
      const uint32_t rate = ReadLineSpeed(pty.master);
      // Only a change of rate is noted: reads at 9600, 9600, 19200, 9600 leave 9600, 19200, 9600.
      if (foreignRates.empty() || foreignRates.back() != rate) foreignRates.push_back(rate);
      continue;
    }
    const uint8_t* bytes = chunk.data();
    received.insert(received.end(), bytes, bytes + count);
    lastByte = now;
    if (reader.settings.protocol == Protocol::kBinary) {
      frames.Push(bytes, static_cast<size_t>(count));
      ParseBinary(false);
      continue;
    }
    // One character at a time, as the firmware reads them, so a command ends where it does
    // whatever way the bytes were bunched on their way.
    for (ssize_t i = 0; i < count; ++i) {
      asciiPending.push_back(static_cast<char>(bytes[i]));
      ParseAscii(false);
    }
  }
}

void Simulator::Impl::ParseAscii(bool quiet) {
  while (!asciiPending.empty()) {
    const AsciiScan scan = ScanAscii(table, asciiPending, quiet);
    // The test for a zero length keeps the loop from running forever on a scan that consumes
    // nothing.
    if (scan.result == AsciiScan::Result::kNeedMore || scan.length == 0) return;
    const Bytes head(asciiPending.begin(),
                     asciiPending.begin() + static_cast<std::ptrdiff_t>(scan.length));
    asciiPending.erase(0, scan.length);
    if (scan.result == AsciiScan::Result::kCommand) HandleCommand(head, scan.entry);
    // Answered here without HandleCommand, so unknown ascii input shows up in `received` but not
    // in `commands`.
    if (scan.result == AsciiScan::Result::kUnknown) {
      QueueReply(UnknownCommandReply(Protocol::kAscii));
    }
  }
}

void Simulator::Impl::ParseBinary(bool quiet) {
  while (std::optional<HostFrame> frame = frames.Next(quiet)) {
    // The bootloader keeps no station address, so every frame is for it.
    const bool bootloader = reader.model == Model::kBootloader;
    const uint8_t station = reader.settings.station;
    if (!bootloader && frame->address != station && frame->address != kBroadcastStation) {
      continue;
    }
    // In the bootloader the payload's size alone marks a firmware chunk; its content is not looked
    // up in the table.
    const bool chunk = bootloader && frame->payload.size() == kFirmwareChunkSent;
    HandleCommand(frame->payload, chunk ? &chunkCommand : table.Longest(AsText(frame->payload)));
  }
}

// Records the command before anything else, so tests waiting on `commands` see unanswered ones
// too. A script for exactly these bytes wins over the built-in handler, and a script without an
// answer keeps the reader silent.
void Simulator::Impl::HandleCommand(const Bytes& command, const CommandEntry* entry) {
  commands.push_back(command);
  commandAdded.notify_all();
  const auto script = scripts.find(command);
  if (script != scripts.end()) {
    if (script->second) QueueReply({{*script->second}});
    return;
  }
  if (entry == nullptr || !entry->handler) {
    QueueReply(UnknownCommandReply(reader.settings.protocol));
    return;
  }
  const Bytes data(command.begin() + static_cast<std::ptrdiff_t>(entry->text.size()),
                   command.end());
  QueueReply(entry->handler(reader, data));
}

void Simulator::Impl::QueueReply(const Reply& reply) {
  const ReaderSettings& settings = reader.settings;
  const bool binary = settings.protocol == Protocol::kBinary;
  std::vector<Bytes> wire;
  for (const Bytes& unit : reply.units) {
    Bytes bytes = binary ? BuildAnswerFrame(unit, FlagOf(settings)) : unit;
    if (!bytes.empty()) wire.push_back(std::move(bytes));
  }
  if (wire.empty()) return;
  std::optional<Fault> fault;
  // A fault is used up only by a reply that puts bytes on the line; a silent one returns above and
  // leaves it for the next.
  if (!faults.empty()) {
    fault = faults.front();
    faults.pop_front();
  }
  output.Schedule(ShapeAnswer(wire, binary, fault ? &*fault : nullptr), Clock::now());
}

void Simulator::Impl::TickStream(Clock::time_point now) {
  Stream& stream = reader.stream;
  if (!stream.active || now < stream.next) return;
  const std::optional<Bytes> line = stream.cardUid ? ContinuousLine(reader) : stream.line;
  if (line && output.Size() < kStreamBacklog) {
    const ReaderSettings& settings = reader.settings;
    const bool ascii = settings.protocol == Protocol::kAscii;
    output.Send(ascii ? Line(*line) : BuildAnswerFrame(*line, FlagOf(settings)), now);
  }
  stream.next += stream.period;
  // Keeps the beat when slightly late and skips missed lines when far behind. With a period of 100
  // ms and a line due at 1000, serving it at 1030 sets 1100, but serving it at 1250 sets 1350.
  if (stream.next <= now) stream.next = now + stream.period;
}

bool Simulator::Impl::LineMatches() const {
  return ReadLineSpeed(pty.master) == reader.settings.baud;
}

bool Simulator::Impl::InputPending() const {
  return !asciiPending.empty() || frames.Pending();
}

}  // namespace rdrsim
