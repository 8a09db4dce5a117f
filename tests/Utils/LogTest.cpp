/*
 * Checks the log: stamps at line starts, raw writes, the line limit with its backlog, concurrent
 * writers, file output and forwarding. Stamping and limits are tested on fresh in-memory logs,
 * because an open line or a suspension carries over from call to call. The file test uses the
 * global g_Log instead and expects it to have no file name at the start.
 */
#include "Utils/Log.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "TestHome.h"

namespace {

class MemoryLog : public CLogFile {};

// Replaces every stamp with "[T]" so texts compare exactly.
std::string Unstamp(const std::string& s) {
  // Matches stamps such as "12:34:56:0789 - ". Static, so the pattern is compiled once.
  static const std::regex stamp("[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{4} - ");
  return std::regex_replace(s, stamp, "[T]");
}

}  // namespace

TEST(Log, StampsEveryLineAndKeepsOpenLinesOpen) {
  struct Case {
    std::vector<std::string> messages;
    std::string expected;
  };
  // "a" leaves its line open, so "b" joins it without a new stamp. A blank line gets its own
  // stamp, and even an empty message starts a line.
  const Case cases[] = {
      {{"a", "b\n"}, "[T]ab\n"},
      {{"one\n\ntwo"}, "[T]one\n[T]\n[T]two"},
      {{""}, "[T]"},
      {{"x\n", "y\n"}, "[T]x\n[T]y\n"},
      {{"\n"}, "[T]\n"},
  };
  for (const Case& c : cases) {
    MemoryLog log;
    for (const std::string& m : c.messages) LogPrintf(log, "%s", m.c_str());
    EXPECT_EQ(Unstamp(log.GetText()), c.expected);
  }
}

TEST(Log, StampFormatIsHourMinuteSecondAndFourDigitMilliseconds) {
  MemoryLog log;
  LogPrintf(log, "hello %d\n", 5);
  EXPECT_TRUE(std::regex_match(log.GetText(), std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]:0[0-9]{3} - hello 5\n")))
      << log.GetText();
}

TEST(Log, RawWriteLeavesLineStateAlone) {
  MemoryLog log;
  LogPrintf(log, "open");
  // Write adds no stamp and does not record that the line has ended, so " more" follows the line
  // break unstamped.
  log.Write("RAW\n");
  LogPrintf(log, " more\n");
  EXPECT_EQ(Unstamp(log.GetText()), "[T]openRAW\n more\n");
  // Searching from position 1 skips the stamp at the start, so a hit would be a second one.
  EXPECT_EQ(Unstamp(log.GetText()).find("[T]", 1), std::string::npos);
}

TEST(Log, LongMessageIsCutAt14997Characters) {
  MemoryLog log;
  std::string big(20000, 'x');
  LogPrintf(log, "%s", big.c_str());
  // The stamp does not count towards the limit; the remaining 5003 characters are dropped.
  EXPECT_EQ(Unstamp(log.GetText()), "[T]" + std::string(14997, 'x'));
}

TEST(Log, LineLimitSuspendsAndBacklogKeepsTheLastTen) {
  MemoryLog log;
  log.SetLineLimit(3);
  // The third line reaches the limit, and the warning follows it at once.
  for (int i = 0; i < 3; ++i) log.Write(("w" + std::to_string(i) + "\n").c_str());
  const std::string warning = "WARNING! Maximum lines count was reached. Logging was suspended.\n";
  EXPECT_EQ(warning.size(), 65u);
  EXPECT_EQ(log.GetText(), "w0\nw1\nw2\n" + warning);
  // These go to the backlog, not the text. Of s0 to s14 it keeps the last ten, s5 to s14.
  for (int i = 0; i < 15; ++i) log.Write(("s" + std::to_string(i) + "\n").c_str());
  EXPECT_EQ(log.GetText(), "w0\nw1\nw2\n" + warning);
  // Lifting the limit also writes out the backlog, oldest line first.
  log.SetLineLimit(-1);
  std::string expected = "w0\nw1\nw2\n" + warning;
  for (int i = 5; i < 15; ++i) expected += "s" + std::to_string(i) + "\n";
  EXPECT_EQ(log.GetText(), expected);
  // A limit of 0 holds back the very next line and adds no second warning.
  log.SetLineLimit(0);
  log.Write("held\n");
  EXPECT_EQ(log.GetText(), expected);
}

TEST(Log, ConcurrentWritersNeverInterleaveWithinAMessage) {
  MemoryLog log;
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i) LogPrintf(log, "thread %d line %d end\n", t, i);
    });
  // Reading only after all writers have finished makes the total predictable: 8 * 200 = 1600
  // lines.
  for (auto& th : threads) th.join();
  std::istringstream in(log.GetText());
  std::string line;
  int count = 0;
  // The stamp has ten digits and three colons, 13 characters. Mixed messages would break this
  // shape or change the count.
  std::regex shape("[0-9:]{13} - thread [0-9] line [0-9]+ end");
  while (std::getline(in, line)) {
    ASSERT_TRUE(std::regex_match(line, shape)) << line;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(Log, FileGetsOnlyWhatCameAfterOpening) {
  EXPECT_EQ(g_Log.GetFileName(), "");
  LogPrintf(g_Log, "before\n");
  std::string path = qmtest::MakeTempDir("log") + "/Quellmoor 3D Screensaver.log";
  ASSERT_TRUE(OpenLogFile(path.c_str()));
  char full[4096];
  // The log reports an absolute path, so the expected one is resolved the same way.
  ASSERT_GT(GetFullPathNameA(path.c_str(), sizeof full, full, nullptr), 0u);
  EXPECT_EQ(g_Log.GetFileName(), full);
  LogPrintf(g_Log, "after\n");
  {
    std::ifstream f(path);
    std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Unstamp(content), "[T]after\n");  // flushed at once, before any close
  }
  EXPECT_NE(g_Log.GetText().find("before"), std::string::npos);
  g_Log.Close();
  LogPrintf(g_Log, "memory only\n");
  std::ifstream f(path);
  std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content.find("memory only"), std::string::npos);
  // Opening does not create missing folders; it fails.
  EXPECT_FALSE(OpenLogFile((qmtest::HomeDir() + "/no/such/folder/x.log").c_str()));
}

TEST(Log, ExternLogForwardsTextVerbatim) {
  MemoryLog target;
  CExternLog ext(&target);
  // The percent sign shows that the text is passed on as data. Used as a format, "% d" would be
  // read as a conversion.
  ext.Print(1, 2, 3, "100% done\n");
  EXPECT_EQ(Unstamp(target.GetText()), "[T]100% done\n");
  EXPECT_EQ(ext.GetText(), "");
}

TEST(Log, FormatTempRotatesTenBuffers) {
  char* first = FormatTemp("%d", 0);
  std::vector<char*> seen{first};
  for (int i = 1; i < 10; ++i) seen.push_back(FormatTemp("%d", i));
  EXPECT_STREQ(first, "0");  // still valid after nine further calls
  // The eleventh call returns to the first buffer and overwrites "0", so a result needed for
  // longer must be copied.
  EXPECT_EQ(FormatTemp("%s", "again"), first);
  EXPECT_STREQ(seen[9], "9");
}
