/*
 * Lays out what the demo prints: sections, rows of action and outcome, wire traces, a progress bar
 * and the closing table. Wire cuts a trace at its direction markers and lets WireFrame break each
 * part into lines. ProgressBar keeps its start time and the last count between calls: Update is
 * called as the count grows and Finish once at the end.
 */
#include "demo_output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace rdrtool::demo {

namespace {

// A minimum, not a limit: a longer action is printed whole and pushes its outcome to the right.
constexpr int kActionWidth = 36;
constexpr size_t kWireBytesPerLine = 16;
constexpr int kBarWidth = 24;

using Clock = std::chrono::steady_clock;

std::string Milliseconds(Clock::duration took) {
  // The cast cuts off fractions, so 1.9 ms shows as 1 ms.
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld ms", ms);
  return text;
}

// One direction of the trace: its marker, then its hex pairs in lines of kWireBytesPerLine.
void WireFrame(const std::string& marker, const std::string& hex) {
  std::vector<std::string> pairs;
  std::string pair;
  for (char c : hex) {
    if (c == ' ') {
      if (!pair.empty()) pairs.push_back(pair);
      pair.clear();
    } else {
      pair += c;
    }
  }
  // The last pair has no blank behind it when the trace ends there.
  if (!pair.empty()) pairs.push_back(pair);
  if (pairs.empty()) return;
  // Twenty pairs make lines of 16 and 4; lines after the first get two blanks in place of the
  // marker, which keeps the columns aligned.
  for (size_t i = 0; i < pairs.size(); i += kWireBytesPerLine) {
    std::string line;
    for (size_t j = i; j < pairs.size() && j < i + kWireBytesPerLine; ++j) line += " " + pairs[j];
    std::printf("      %s%s\n", i == 0 ? marker.c_str() : "  ", line.c_str());
  }
}

}  // namespace

std::string Hex(const uint8_t* bytes, size_t count, size_t limit) {
  std::string text;
  char pair[4];
  for (size_t i = 0; i < count && i < limit; ++i) {
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += pair;
  }
  // Marks a shortened text: 20 bytes with a limit of 12 give twelve pairs and " ...".
  if (count > limit) text += " ...";
  return text;
}

std::string Hex(const std::vector<uint8_t>& bytes, size_t limit) {
  return Hex(bytes.data(), bytes.size(), limit);
}

void Section(int number, const std::string& title) {
  std::printf("\n%d. %s\n", number, title.c_str());
}

void Say(const std::string& text) {
  std::printf("   %s\n", text.c_str());
}

void Row(const std::string& action, const std::string& outcome) {
  std::printf("   %-*s %s\n", kActionWidth, action.c_str(), outcome.c_str());
}

void Wire(const std::string& trace) {
  // ">>" and "<<" start the directions; "&" (something did not fit) stays with its frame.
  size_t at = 0;
  while (at < trace.size()) {
    const size_t start = trace.find_first_of("<>", at);
    // Also stops at a single marker character at the very end, which has no second one to go with
    // it.
    if (start == std::string::npos || start + 1 >= trace.size()) break;
    const std::string marker = trace.substr(start, 2);
    size_t next = trace.find(">>", start + 2);
    // npos is the largest value, so the minimum is the nearer marker, or npos when neither
    // follows. In ">> 26 << 04 00" the first frame ends at 6.
    next = std::min(next, trace.find("<<", start + 2));
    const size_t end = next == std::string::npos ? trace.size() : next;
    WireFrame(marker, trace.substr(start + 2, end - start - 2));
    // `end` lies at least two characters past `start`, so the loop moves on every time.
    at = end;
  }
}

// A total below 1 becomes 1, because Text divides by it. Redrawing is limited to a terminal; in a
// file or pipe the carriage returns would pile up.
ProgressBar::ProgressBar(int total)
    : total_(total > 0 ? total : 1), live_(isatty(STDOUT_FILENO) == 1), start_(Clock::now()) {}

// `done` must lie between 0 and the total, or the lengths of the two parts go negative before
// their casts. 5 of 16 gives 5 * 24 / 16 = 7 marks and 17 dots.
std::string ProgressBar::Text(int done) const {
  const int filled = done * kBarWidth / total_;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '.');
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  // Average time per chunk so far, times the chunks left: 4 of 16 in 2 s leaves 0.5 * 12 = 6 s. At
  // 0 there is no average yet.
  const double left = done > 0 ? elapsed / done * (total_ - done) : 0.0;
  char text[96];
  std::snprintf(text, sizeof text, "   [%s] %3d/%d chunks, %.1f s left", bar.c_str(), done, total_,
                left);
  return text;
}

void ProgressBar::Update(int done) {
  // Kept even without a terminal, because Finish prints it.
  last_ = done;
  if (!live_) return;
  std::printf("\r%s", Text(done).c_str());
  // The line has no newline yet, so without the flush it could stay in the buffer.
  std::fflush(stdout);
}

// On a terminal this overwrites the live line and ends it; elsewhere it prints the bar for the
// first time.
void ProgressBar::Finish() {
  if (live_) std::printf("\r");
  std::printf("%s\n", Text(last_).c_str());
}

void Summary(const std::vector<StepRecord>& steps) {
  std::printf("\nSummary\n");
  std::printf("   %-28s %-8s %9s\n", "step", "result", "time");
  std::printf("   %-28s %-8s %9s\n", "----------------------------", "--------", "---------");
  // The braces start the sum at zero; a plain declaration would leave it unset.
  Clock::duration total{};
  for (const StepRecord& step : steps) {
    const char* result = step.result == StepRecord::Result::kDone     ? "done"
                         : step.result == StepRecord::Result::kFailed ? "FAILED"
                                                                      : "skipped";
    const std::string took =
        step.result == StepRecord::Result::kSkipped ? "-" : Milliseconds(step.took);
    std::printf("   %-28s %-8s %9s\n", step.name.c_str(), result, took.c_str());
    total += step.took;
  }
  // Summed before rounding, so it can exceed the times shown: two steps of 1.6 ms print as 1 ms
  // each but total 3 ms.
  std::printf("   %-28s %-8s %9s\n", "total", "", Milliseconds(total).c_str());
}

}  // namespace rdrtool::demo
