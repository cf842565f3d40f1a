// The public face of the simulated reader; the serving thread is in serve.cpp.
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "line_speed.h"
#include "simulator_impl.h"

namespace rdrsim {

// The eventfd counter holds the wake until the thread reads it, so a call made before the thread
// reaches ppoll is not lost. Before Start and after Stop there is no descriptor and no thread to
// wake.
void Simulator::Impl::Wake() {
  if (wakeFd < 0) return;
  const uint64_t one = 1;
  if (write(wakeFd, &one, sizeof one) < 0) return;  // already pending: the thread wakes anyway
}

void Simulator::Impl::ResetInput() {
  frames.Clear();
  asciiPending.clear();
}

// Starts again from the model's own commands, so entries added for scripts that are gone
// disappear. Call it after each change to `scripts` or `modelTable`.
void Simulator::Impl::RebuildTable() {
  table = modelTable;
  // An ascii script must be a command of its own, or the grammar would not know where it ends.
  for (const auto& [command, answer] : scripts) {
    const std::string text(AsText(command));
    // The entry needs no handler, because HandleCommand finds the script first. A command the
    // model already has keeps its own entry.
    if (!text.empty() && !table.Has(text)) table.Add({text, {}, {}});
  }
}

void Simulator::Impl::Restart() {
  reader.applyRegisters = false;
  const ReaderSettings next = reader.registers.Restart(reader.settings);
  // Half a command in the old protocol would be misread as the start of one in the new.
  if (next.protocol != reader.settings.protocol) ResetInput();
  reader.settings = next;
}

// Sets the model first, as the registers and commands are chosen by it. `reader.settings` is the
// caller's to set: the constructor does so before the call, Update after it.
void Simulator::Impl::TakeModel(const ReaderSettings& settings) {
  reader.model = ModelOf(settings.version);
  reader.registers.Load(reader.model, settings);
  modelTable = ModelCommands(reader.model, settings.version);
  RebuildTable();
}

Simulator::Simulator(ReaderSettings settings) : impl_(std::make_unique<Impl>()) {
  impl_->reader.settings = std::move(settings);
  impl_->TakeModel(impl_->reader.settings);
}

Simulator::~Simulator() {
  Stop();
}

// Nothing in Impl changes until both the pty pair and the eventfd exist, so a failed start leaves
// the state as it was. False is also the answer while an earlier thread has not been joined by
// Stop.
bool Simulator::Start() {
  Impl& impl = *impl_;
  std::lock_guard lock(impl.mutex);
  if (impl.thread.joinable()) return false;
  PtyPair pair;
  if (!OpenPtyPair(pair)) return false;
  const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) {
    ClosePtyPair(pair);
    return false;
  }
  impl.pty = pair;
  impl.wakeFd = wakeFd;
  impl.port = pair.slavePath;
  impl.stopping = false;
  // Only unfinished input and queued output are dropped; recorded commands, scripts and faults
  // carry over from an earlier run.
  impl.ResetInput();
  impl.output.Clear();
  // The new thread first takes the mutex, so it waits until this function has returned the lock.
  impl.thread = std::thread(&Impl::Serve, &impl);
  return true;
}

// Sets the flag under the lock but joins without it: the thread needs the mutex to come back from
// ppoll and see `stopping`, and holding it here would deadlock. The descriptors are closed only
// after the join, when nothing polls them.
void Simulator::Stop() {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.mutex);
    impl.stopping = true;
    impl.Wake();
  }
  if (impl.thread.joinable()) impl.thread.join();
  std::lock_guard lock(impl.mutex);
  for (const std::string& link : impl.links) {
    // Only our own link: someone may have put something else there since.
    std::array<char, 256> target{};
    const ssize_t size = readlink(link.c_str(), target.data(), target.size() - 1);
    // readlink writes no terminating zero, so the returned size bounds the text that is compared.
    if (size > 0 && impl.port == std::string_view(target.data(), static_cast<size_t>(size))) {
      unlink(link.c_str());
    }
  }
  impl.links.clear();
  ClosePtyPair(impl.pty);
  if (impl.wakeFd >= 0) close(impl.wakeFd);
  impl.wakeFd = -1;
  impl.reader.stream.active = false;
  impl.output.Clear();
}

const std::string& Simulator::Port() const {
  return impl_->port;
}

bool Simulator::LinkTo(const std::string& path) {
  Impl& impl = *impl_;
  std::lock_guard lock(impl.mutex);
  if (impl.pty.slave < 0 || path.empty()) return false;
  struct stat existing {};
  // lstat looks at the link itself, so a link whose target is gone is found and replaced too.
  if (lstat(path.c_str(), &existing) == 0) {
    // Replace a stale link, never a file or device someone else put there.
    if (!S_ISLNK(existing.st_mode) || unlink(path.c_str()) != 0) return false;
  }
  if (symlink(impl.port.c_str(), path.c_str()) != 0) return false;
  if (std::find(impl.links.begin(), impl.links.end(), path) == impl.links.end()) {
    impl.links.push_back(path);
  }
  return true;
}

ReaderSettings Simulator::Settings() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->reader.settings;
}

// Takes effect at once, without waiting for a restart. The old settings must stay in place until
// the end, since the comparisons and Follow need them.
void Simulator::Update(const ReaderSettings& settings) {
  Impl& impl = *impl_;
  std::lock_guard lock(impl.mutex);
  ReaderState& reader = impl.reader;
  if (settings.protocol != reader.settings.protocol) impl.ResetInput();
  // The command table also depends on whether the version has SAM slots, so a change there reloads
  // everything even when the model stays the same.
  if (ModelOf(settings.version) != reader.model ||
      HasSamSlots(reader.model, settings.version) !=
          HasSamSlots(reader.model, reader.settings.version)) {
    impl.TakeModel(settings);
  } else {
    reader.registers.Follow(reader.settings, settings);
  }
  reader.settings = settings;
  impl.Wake();
}

// A later script for the same command replaces the earlier one. No answer means silence, while the
// command is still recorded.
void Simulator::Script(const Bytes& command, std::optional<Bytes> answer) {
  Impl& impl = *impl_;
  std::lock_guard lock(impl.mutex);
  impl.scripts[command] = std::move(answer);
  impl.RebuildTable();
}

// Also drops the scripted chunk answers, which the bootloader keeps apart from `scripts`.
void Simulator::ClearScripts() {
  Impl& impl = *impl_;
  std::lock_guard lock(impl.mutex);
  impl.scripts.clear();
  impl.reader.bootloader.ClearScript();
  impl.RebuildTable();
}

// Faults wait in order, one for each reply that sends something; SendRaw and stream lines do not
// use them up.
void Simulator::Inject(const Fault& fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.push_back(fault);
}

// Goes out as given, with no frame or CR LF added.
void Simulator::SendRaw(const Bytes& bytes) {
  Impl& impl = *impl_;
  std::lock_guard lock(impl.mutex);
  impl.output.Send(bytes, Clock::now());
  impl.Wake();
}

void Simulator::StartStreaming(const Bytes& line, int periodMs) {
  Impl& impl = *impl_;
  std::lock_guard lock(impl.mutex);
  Stream& stream = impl.reader.stream;
  stream.active = true;
  stream.cardUid = false;
  stream.line = line;
  // At least 1 ms: with a period of zero the next line would always be due and the serving loop
  // would never sleep.
  stream.period = std::chrono::milliseconds(std::max(periodMs, 1));
  stream.next = Clock::now();
  impl.Wake();
}

void Simulator::StopStreaming() {
  std::lock_guard lock(impl_->mutex);
  impl_->reader.stream.active = false;
}

Bytes Simulator::Received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

std::vector<Bytes> Simulator::Commands() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->commands;
}

void Simulator::ClearReceived() {
  TakeCommands();
}

// Takes and clears under one lock, so no command can arrive in between and be lost. The clear
// after the move matters, because a moved-from vector has no guaranteed content. The received
// bytes and the bootloader's record go as well.
std::vector<Bytes> Simulator::TakeCommands() {
  std::lock_guard lock(impl_->mutex);
  std::vector<Bytes> taken = std::move(impl_->commands);
  impl_->received.clear();
  impl_->commands.clear();
  impl_->reader.bootloader.ClearRecord();
  return taken;
}

std::vector<uint32_t> Simulator::TakeForeignRates() {
  std::lock_guard lock(impl_->mutex);
  std::vector<uint32_t> taken = std::move(impl_->foreignRates);
  impl_->foreignRates.clear();
  return taken;
}

// Counts the commands not yet taken, so it returns at once if enough are there. The wait releases
// the mutex, which lets the serving thread add more; a negative timeout counts as zero.
bool Simulator::WaitForCommands(size_t count, int timeoutMs) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->commandAdded.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                      [&] { return impl_->commands.size() >= count; });
}

uint32_t Simulator::HostBaud() const {
  std::lock_guard lock(impl_->mutex);
  return ReadLineSpeed(impl_->pty.master);
}

bool Simulator::SetCard(const CardSettings& card) {
  // An unusable card is refused before anything changes, so the one in the field stays.
  if (!CardField::Usable(card)) return false;
  std::lock_guard lock(impl_->mutex);
  impl_->reader.card.Place(card);
  return true;
}

CardSettings Simulator::Card() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->reader.card.Card();
}

void Simulator::SetCardApplication(std::shared_ptr<CardApplication> application) {
  std::lock_guard lock(impl_->mutex);
  impl_->reader.card.SetApplication(std::move(application));
}

void Simulator::SetSam(int slot, std::shared_ptr<SimulatedSam> sam) {
  if (slot < 0 || static_cast<size_t>(slot) >= kSamSlots) return;
  std::lock_guard lock(impl_->mutex);
  impl_->reader.sams[static_cast<size_t>(slot)] = std::move(sam);
}

std::optional<uint8_t> Simulator::Register(uint8_t number) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->reader.registers.Read(number);
}

// Changes the register only; the settings follow when Restart runs, which needs `applyRegisters`
// to be set.
bool Simulator::SetRegister(uint8_t number, uint8_t value) {
  std::lock_guard lock(impl_->mutex);
  return impl_->reader.registers.Write(number, value);
}

void Simulator::ExpectFirmware(const std::vector<Bytes>& chunks, uint8_t rejectLetter) {
  std::lock_guard lock(impl_->mutex);
  impl_->reader.bootloader.Expect(chunks, rejectLetter);
}

void Simulator::ScriptChunkAnswer(std::optional<Bytes> answer, int times) {
  std::lock_guard lock(impl_->mutex);
  impl_->reader.bootloader.Script(answer, times);
}

FirmwareRecord Simulator::Firmware() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->reader.bootloader.Record();
}

}  // namespace rdrsim
