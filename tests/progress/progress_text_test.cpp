// The text of the progress line.
#include <gtest/gtest.h>

#include "tool/progress.h"

namespace {

// One call of progressText, always for the program name tabcatlg, and the exact line it must give.
struct TextCase {
  long line, lines, seconds;
  const char* text;
};

TEST(progressText, TellsTheLineTheCountAndTheTimeSoFar) {
  // Below an hour the time reads minutes:seconds, from 3600 seconds on hours:minutes:seconds.
  // Hours never turn into days: 360000 seconds give 100:00:00.
  const TextCase cases[] = {
      {1, 400, 0, "tabcatlg: line 1 of 400, 0:00"},
      {12, 400, 7, "tabcatlg: line 12 of 400, 0:07"},
      {999, 50000, 59, "tabcatlg: line 999 of 50000, 0:59"},
      {1000, 50000, 60, "tabcatlg: line 1000 of 50000, 1:00"},
      {49999, 50000, 3599, "tabcatlg: line 49999 of 50000, 59:59"},
      {50000, 50000, 3600, "tabcatlg: line 50000 of 50000, 1:00:00"},
      {7, 301, 3723, "tabcatlg: line 7 of 301, 1:02:03"},
      {3, 1000000, 360000, "tabcatlg: line 3 of 1000000, 100:00:00"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(tabcat::progressText("tabcatlg", c.line, c.lines, c.seconds), c.text) << c.line << " " << c.seconds;
}

}  // namespace
