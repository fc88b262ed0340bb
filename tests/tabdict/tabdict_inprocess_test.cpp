// tabdict's commands run inside the test process: its CSV quoting on
// values tabcatlg stores, and repair under injected faults (a repair that
// reports a failure has changed nothing; one that gets through leaves what
// an undisturbed one leaves).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "inprocess.h"
#include "platform/platform.h"
#include "tabdict/tabdict.h"
#include "tabdict_harness.h"

using namespace tabdicttest;
using tooltest::joinPath;

namespace {

constexpr long kMaxCalls = 2000;  // far more than a repair makes

struct Outcome {
  int status = -1;
  std::string out, err;
};

// tabdict -C DIR ARGS..., in-process; the current directory is kept.
Outcome inProcess(const std::string& dir, std::vector<std::string> args) {
  std::vector<std::string> words{"tabdict", "-C", dir};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must be complete before this loop and stay
  // unchanged until the call returns.
  for (std::string& w : words) argv.push_back(w.data());
  // The closing null follows the convention for main and is not counted in the argument count
  // passed below.
  argv.push_back(nullptr);
  const std::string cwd = plat::currentDirectory();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Outcome r;
  r.status = tabdict::tabdictMain(static_cast<int>(words.size()), argv.data());
  r.err = ::testing::internal::GetCapturedStderr();
  r.out = ::testing::internal::GetCapturedStdout();
  // The current directory belongs to the whole process, so the change made by -C would otherwise
  // outlast this call.
  plat::changeDirectory(cwd.c_str());
  return r;
}

TEST(tabdictCsv, QuotesValuesWithCommasQuotesAndLineBreaks) {
  struct Case {
    const char* value;
    const char* csv;
  };
  const Case cases[] = {{"PARTS", "PARTS"},
                        {"", ""},
                        {"A,B", "\"A,B\""},
                        {"say \"hi\"", "\"say \"\"hi\"\"\""},
                        {"two\nlines", "\"two\nlines\""},
                        {"cr\rhere", "\"cr\rhere\""},
                        {"\"", "\"\"\"\""},
                        {" GOOD", "\" GOOD\""},
                        {"GOOD ", "\"GOOD \""},
                        {"A B", "A B"}};
  for (const Case& c : cases) EXPECT_EQ(tabdict::csvValue(c.value), c.csv) << c.value;
}

TEST(tabdictJson, EachByteIsOneCharacterOfTheString) {
  const std::pair<std::string, std::string> cases[] = {
      {"PARTS", "\"PARTS\""},
      {"", "\"\""},
      {" a \"b\" \\c", "\" a \\\"b\\\" \\\\c\""},
      {std::string("\0\x01\n\x1f", 4), "\"\\u0000\\u0001\\u000a\\u001f\""},
      {"\x7f\x80\xe9\xff", "\"\\u007f\\u0080\\u00e9\\u00ff\""}};
  for (const auto& [value, json] : cases) EXPECT_EQ(tabdict::jsonString(value), json) << value;
}

TEST(tabdictCsv, ListQuotesANameAndAnExpressionTabcatlgStored) {
  tooltest::InProcessTool tool;
  TempDir d;
  tooltest::writePartsTable(d.file("parts.dbf"));
  // An index on an expression with commas, its keys those of the rows.
  ASSERT_TRUE(tooltest::writeNdx(d.file("descr.ndx"), "SUBSTR(DESCR,1,4)", 4, {{"Bolt", 1}, {"Nut", 2}, {"Wash", 3}}));
  ASSERT_EQ(tool.run(d.path(), {"-INIT"}), 0);
  ASSERT_EQ(tool.run(d.path(), {"-TA", "parts.dbf", "pa\"rt,s"}), 0);
  ASSERT_EQ(tool.run(d.path(), {"-IA", "descr.ndx", "pa\"rt,s"}), 0);
  // The name was registered in lower case and is asked for and listed in upper case. Its quote and
  // comma must survive storing, lookup and output.
  const Outcome r = inProcess(d.path(), {"list", "--csv", "PA\"RT,S"});
  EXPECT_EQ(r.status, tabdict::kExitSound) << r.err;
  EXPECT_EQ(r.out,
            "table,\"PA\"\"RT,S\",parts,4\n"
            "column,\"PA\"\"RT,S\",PARTNO,C,8,0,1\n"
            "column,\"PA\"\"RT,S\",DESCR,C,20,0,2\n"
            "column,\"PA\"\"RT,S\",QTY,N,6,0,3\n"
            "column,\"PA\"\"RT,S\",PRICE,N,8,2,4\n"
            "index,\"PA\"\"RT,S\",DESCR.NDX,DESCR,\"SUBSTR(DESCR,1,4)\"\n");
  EXPECT_EQ(inProcess(d.path(), {"check"}).out, "");
}

// Files a failed removal may leave behind: the next repair replaces them.
tooltest::Snapshot withoutLitter(tooltest::Snapshot s) {
  // erase returns the next position, so the iterator is advanced by hand just for entries that
  // stay. A file named .NEW and nothing more is kept.
  for (auto it = s.begin(); it != s.end();)
    it = it->first.size() > 4 && it->first.compare(it->first.size() - 4, 4, ".NEW") == 0 ? s.erase(it) : ++it;
  return s;
}

// A damaged dictionary: a key spoilt in CRTB.NDX, a group file that lacks
// an index; with `orphans` also the index row TD leaves.
void damagedSample(const std::string& dir, bool orphans) {
  makeSampleDictionary(dir);
  if (orphans) tabcatlg(dir, {"-TD", "parts"});
  const std::string crtb = joinPath(dir, "CRTB.NDX");
  std::string b = tooltest::readFile(crtb);
  const size_t at = b.find("PUBLIC  BINS", 512);
  ASSERT_NE(at, std::string::npos);
  ASSERT_TRUE(patchFile(crtb, at, "Q"));
  ASSERT_TRUE(writeGroupFile(joinPath(dir, "SQLINDEX.CGP"), {"OWNTB"}));
}

// Each write-class operation of a repair fails in turn, once or for good: a
// repair that reports a failure has changed nothing; one that gets through
// (or past its commit point) leaves what an undisturbed one leaves, and its
// status and output say so.
void sweepFaults(const std::vector<std::string>& args, bool orphans) {
  tooltest::Snapshot before, after;
  std::string listed;
  {
    TempDir d;
    damagedSample(d.path(), orphans);
    before = tooltest::snapshot(d.path());
    const Outcome r = inProcess(d.path(), args);
    ASSERT_EQ(r.status, tabdict::kExitSound) << r.out << r.err;
    listed = r.out;
    after = tooltest::snapshot(d.path());
    ASSERT_NE(tooltest::difference(before, after), "");
  }
  int failures = 0, runs = 0;
  for (plat::Op op : {plat::Op::Write, plat::Op::Sync, plat::Op::Rename, plat::Op::Remove, plat::Op::Reserve})
    for (bool sticky : {false, true}) {
      bool through = false;
      for (long n = 0; n < kMaxCalls && !through; ++n) {
        SCOPED_TRACE(std::string(tooltest::opName(op)) + (sticky ? " sticky" : " once") + " after " +
                     std::to_string(n));
        TempDir d;
        tooltest::restore(d.path(), before);
        ++runs;
        plat::injectFault(op, n, EIO, sticky);
        const Outcome r = inProcess(d.path(), args);
        plat::clearFaults();
        tooltest::recoverDictionary(d.path());
        const tooltest::Snapshot now = tooltest::snapshot(d.path());
        // A commit past its commit point stands: the next open finishes it,
        // and the status says the repair is done.
        const bool pending = r.err.find("the change is made") != std::string::npos;
        const bool stands = r.status == tabdict::kExitSound || pending;
        if (stands) {
          through = true;
          EXPECT_EQ(r.status, tabdict::kExitSound) << r.out << r.err;
          EXPECT_EQ(r.out, listed);
          EXPECT_EQ(tooltest::difference(after, withoutLitter(now)), "") << r.err;
        } else {
          ++failures;
          EXPECT_EQ(tooltest::difference(before, op == plat::Op::Remove ? withoutLitter(now) : now), "") << r.err;
          EXPECT_NE(r.err, "");
          EXPECT_EQ(r.out.find("removed"), std::string::npos) << r.out;
        }
      }
      EXPECT_TRUE(through);
    }
  EXPECT_GT(failures, 0);
  std::printf("%s: %d runs, %d reported a failure\n", args.back().c_str(), runs, failures);
}

// A repair that could not be made has not done its work: status 1, even
// where the dictionary it leaves is sound.
TEST(tabdictFaults, ARepairThatCannotBeMadeFailsOnASoundDictionary) {
  TempDir d;
  makeSampleDictionary(d.path());
  const tooltest::Snapshot before = tooltest::snapshot(d.path());
  plat::injectFault(plat::Op::Write, 0, ENOSPC, true);
  const Outcome r = inProcess(d.path(), {"repair"});
  plat::clearFaults();
  EXPECT_EQ(r.status, tabdict::kExitProblems);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
  EXPECT_EQ(tooltest::difference(before, withoutLitter(tooltest::snapshot(d.path()))), "");
  EXPECT_EQ(inProcess(d.path(), {"check"}).status, tabdict::kExitSound);
}

TEST(tabdictFaults, ARepairThatFailsChangesNothing) { sweepFaults({"repair"}, false); }

TEST(tabdictFaults, ARepairDroppingOrphansThatFailsChangesNothing) { sweepFaults({"repair", "--drop-orphans"}, true); }

}  // namespace
