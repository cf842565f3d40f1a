// How the demo prints: numbered sections, aligned result rows, wire traces broken into one frame
// a line, a progress bar, and the closing summary table.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rdrtool::demo {

// Bytes as spaced upper-case hex; more than `limit` are cut with "...".
std::string Hex(const uint8_t* bytes, size_t count, size_t limit = 16);
std::string Hex(const std::vector<uint8_t>& bytes, size_t limit = 16);

void Section(int number, const std::string& title);
// A sentence of narration under a section.
void Say(const std::string& text);
// One action and its outcome, the outcomes aligned in one column.
void Row(const std::string& action, const std::string& outcome);
// The channel's trace text (">>" sent, "<<" received): one frame a line.
void Wire(const std::string& trace);

// A bar redrawn in place on a terminal; elsewhere (a pipe, a log) only its last state is printed.
class ProgressBar {
 public:
  explicit ProgressBar(int total);
  void Update(int done);
  void Finish();

 private:
  std::string Text(int done) const;

  int total_;
  bool live_;
  int last_ = 0;
  std::chrono::steady_clock::time_point start_;
};

struct StepRecord {
  std::string name;
  enum class Result { kDone, kFailed, kSkipped } result = Result::kSkipped;
  std::chrono::steady_clock::duration took{};
};
void Summary(const std::vector<StepRecord>& steps);

}  // namespace rdrtool::demo
