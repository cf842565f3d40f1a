// The state behind rdrsim::Simulator, shared by its API and its serving thread. Everything
// but the thread handle is guarded by `mutex`; the thread holds it except while it polls.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "builtin_commands.h"
#include "frame.h"
#include "model_commands.h"
#include "output_queue.h"
#include "pty_pair.h"
#include "rdrsim/sim.h"

namespace rdrsim {

struct Simulator::Impl {
  void Serve();
  void Wake();
  void ResetInput();
  void RebuildTable();
  void TakeModel(const ReaderSettings& settings);  // its commands and fresh registers
  void Restart();                                  // at the registered settings

  // Serving thread, with `mutex` held.
  bool ReadInput(Clock::time_point now);
  void ParseAscii(bool quiet);
  void ParseBinary(bool quiet);
  void HandleCommand(const Bytes& command, const CommandEntry* entry);
  void QueueReply(const Reply& reply);
  void TickStream(Clock::time_point now);
  bool LineMatches() const;
  bool InputPending() const;

  mutable std::mutex mutex;
  mutable std::condition_variable commandAdded;

  ReaderState reader;
  CommandTable modelTable;  // the commands of the reader's model
  CommandTable table;       // those and the scripted commands
  const CommandEntry chunkCommand = ChunkCommand();
  std::map<Bytes, std::optional<Bytes>> scripts;
  std::deque<Fault> faults;
  OutputQueue output;

  FrameAssembler frames;
  std::string asciiPending;
  Clock::time_point lastByte{};

  Bytes received;
  std::vector<Bytes> commands;
  std::vector<uint32_t> foreignRates;

  PtyPair pty;
  int wakeFd = -1;
  bool stopping = false;
  std::thread thread;
  std::string port;
  std::vector<std::string> links;
};

}  // namespace rdrsim
