// The ndxcheck command: exit status 0 for sound indexes, 1 otherwise.
#include <gtest/gtest.h>

#include "programs.h"
#include "tests/xbase/xbase_util.h"
#include "xbase/xbase.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace xbt;

namespace {

#ifndef _WIN32

// Runs the built program args[0] with the other words as its arguments.
int run(const std::vector<std::string>& args) {
  std::vector<std::string> words = testcommon::programCommand(args[0]);
  words.insert(words.end(), args.begin() + 1, args.end());
  std::vector<char*> argv;
  for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    // The emulator of a cross build is named, not given by its path.
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(xbaseNdxcheck, ExitStatusTellsSoundFromDamaged) {
  TempDir dir;
  {
    xb::CODE4 cb;
    xb::Table* t = cb.createTable(dir.file("small").c_str(), kSmallFields, kSmallTags);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 100; ++i) appendSmall(*t, "N" + std::to_string(i), i, true, "20000101");
  }
  const std::string tool = std::string(TCL_BIN_DIR) + "/ndxcheck";
  EXPECT_EQ(run({tool, dir.file("SMALL.DBF"), dir.file("BYNAME.NDX"), dir.file("BYQTY.NDX"), dir.file("BYBORN.NDX")}),
            0);
  EXPECT_EQ(run({tool}), 2);
  // A row whose name changed no longer matches its key in BYNAME.
  std::vector<uint8_t> dbf = readFile(dir.file("SMALL.DBF"));
  dbf[32 + 32 * 4 + 1 + 1] = 'Z';  // first byte of NAME in row 1
  writeFile(dir.file("SMALL.DBF"), dbf);
  EXPECT_EQ(run({tool, dir.file("SMALL.DBF"), dir.file("BYNAME.NDX")}), 1);
  EXPECT_EQ(run({tool, dir.file("SMALL.DBF"), dir.file("BYQTY.NDX")}), 0);
}

#endif

}  // namespace
