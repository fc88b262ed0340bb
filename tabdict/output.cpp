// What tabdict writes: lines on standard output, reason lines and the
// progress line on standard error.
#include <chrono>
#include <string>

#include "platform/platform.h"
#include "tabdict/dict.h"

namespace tabdict {

namespace {

using Clock = std::chrono::steady_clock;

// A terminal is redrawn at most this often: more would only cost time.
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

void writeError(const std::string& text) {
  plat::write(plat::stdErr(), text.data(), text.size());
  plat::flush(plat::stdErr());
}

class ProgressLine {
 public:
  void start(const char* command, uint64_t rows) {
    end();
    shown_ = rows >= kLargeDictionaryRows && plat::isTerminal(plat::stdErr());
    command_ = command;
    began_ = Clock::now();
  }
  void step(const std::string& what, uint64_t done, uint64_t total) {
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    // A new step is shown at once, counts within it at the redraw pace.
    if (what == what_ && width_ > 0 && now - drawn_ < kRedrawEvery) return;
    what_ = what;
    drawn_ = now;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - began_).count();
    std::string text = "tabdict " + command_ + ": " + what;
    if (total > 0) {
      text += ' ';
      text += std::to_string(done);
      text += " of ";
      text += std::to_string(total);
    }
    text += ", " + std::to_string(seconds) + " s";
    // The new text covers the old one, blanks where it is shorter.
    const size_t width = text.size();
    if (width < width_) text += std::string(width_ - width, ' ');
    width_ = width;
    // Lines written to standard output since the line was cleared go out
    // first, where it stood.
    plat::flush(plat::stdOut());
    writeError("\r" + text);
  }
  void clear() {
    if (width_ == 0) return;
    std::string blanks = "\r";
    blanks.append(width_, ' ');
    writeError(blanks + '\r');
    width_ = 0;
  }
  void end() {
    clear();
    shown_ = false;
    what_.clear();
  }

 private:
  bool shown_ = false;
  std::string command_, what_;
  Clock::time_point began_, drawn_;
  size_t width_ = 0;  // of the text on the terminal now; 0 when none is
};

ProgressLine& line() {
  static ProgressLine l;
  return l;
}

}  // namespace

void out(const std::string& line) {
  progressClear();
  const std::string text = line + "\n";
  plat::write(plat::stdOut(), text.data(), text.size());
}

void reason(const std::string& file, const std::string& why) {
  progressClear();
  // Whatever went to standard output before stays in front of it.
  plat::flush(plat::stdOut());
  writeError("tabdict: " + (file.empty() ? why : file + ": " + why) + "\n");
}

void Problems::add(const std::string& file, const std::string& what) {
  out(file + ": " + what);
  ++count_;
}

void progressStart(const char* command, uint64_t rows) { line().start(command, rows); }
void progress(const std::string& what, uint64_t done, uint64_t total) { line().step(what, done, total); }
void progressClear() { line().clear(); }
void progressEnd() { line().end(); }

}  // namespace tabdict
