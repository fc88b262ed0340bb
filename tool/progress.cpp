// The progress line of a long script (see progress.h).
#include "tool/progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/platform.h"
#include "tool/tool.h"

namespace tabcat {

namespace {

// How often the line is rewritten at most: often enough to look alive,
// seldom enough to cost nothing beside the commands.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr long kSecondsPerMinute = 60;
constexpr long kSecondsPerHour = 3600;
constexpr size_t kCountChunk = 64 * 1024;

// The characters of the line on the screen now; 0 when none shows.
size_t shownWidth = 0;

// The lines of the script as the reader takes them (the last one may lack
// its line feed); 0 when it is no regular file or cannot be read.
long countLines(const char* name) {
  plat::OpenOptions options;
  options.regularOnly = true;  // a FIFO or device would be consumed or block
  const plat::OwnedStream s(plat::open(name, "r", options));
  if (!s) return 0;
  static char chunk[kCountChunk];
  long lines = 0;
  char last = '\n';
  for (size_t n; (n = plat::read(s.get(), chunk, sizeof chunk)) > 0;) {
    lines += static_cast<long>(std::count(chunk, chunk + n, '\n'));
    last = chunk[n - 1];
  }
  return last == '\n' ? lines : lines + 1;
}

void show(const std::string& text) {
  // Messages written to a terminal before stay in front of the line.
  plat::flush(plat::stdOut());
  std::string out = "\r" + text;
  // Blanks over what a longer line left.
  if (shownWidth > text.size()) out += std::string(shownWidth - text.size(), ' ') + "\r" + text;
  plat::write(plat::stdErr(), out.data(), out.size());
  plat::flush(plat::stdErr());
  shownWidth = text.size();
}

}  // namespace

std::string progressText(const char* program, long line, long lines, long seconds) {
  char clock[32];
  if (seconds >= kSecondsPerHour)
    std::snprintf(clock, sizeof clock, "%ld:%02ld:%02ld", seconds / kSecondsPerHour,
                  seconds % kSecondsPerHour / kSecondsPerMinute, seconds % kSecondsPerMinute);
  else std::snprintf(clock, sizeof clock, "%ld:%02ld", seconds / kSecondsPerMinute, seconds % kSecondsPerMinute);
  return std::string(program) + ": line " + std::to_string(line) + " of " + std::to_string(lines) + ", " + clock;
}

void clearProgress() {
  if (shownWidth == 0) return;
  // Blanks over the line, between returns to its start.
  std::string out(shownWidth + 2, ' ');
  out.front() = out.back() = '\r';
  plat::write(plat::stdErr(), out.data(), out.size());
  plat::flush(plat::stdErr());
  shownWidth = 0;
}

ScriptProgress::ScriptProgress(const char* scriptName) {
  if (!plat::isTerminal(plat::stdErr())) return;
  const long lines = countLines(scriptName);
  if (lines > kProgressFromLines) lines_ = lines;
  start_ = std::chrono::steady_clock::now();
}

ScriptProgress::~ScriptProgress() { clearProgress(); }

void ScriptProgress::line(long number) {
  if (lines_ == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawnOnce_ && now - drawn_ < kRedrawInterval) return;
  drawnOnce_ = true;
  drawn_ = now;
  const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - start_).count());
  // A script that grew while it ran has more lines than were counted.
  show(progressText(state().programName, number, std::max(number, lines_), seconds));
}

}  // namespace tabcat
