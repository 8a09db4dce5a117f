/*
 * Feeds a table of whole command lines to ParseSaverCommandLine and compares the mode and number
 * it returns with the expected ones. The rows don't depend on each other, so a new case needs only
 * a new row.
 */
#include <gtest/gtest.h>

#include "SaverCommandLine.h"

namespace {
struct Case {
  const char* line;
  SaverMode mode;
  // 0 where no number follows the switch.
  uint32_t number;
};

// One letter after "/" or "-" decides, in either case: "/sabc" is Run and "/cfoo" is Settings. An
// unknown letter or a bare "/" means Run.
const Case kCases[] = {
    {"qmsaver", SaverMode::Settings, 0},
    {"qmsaver ", SaverMode::Settings, 0},
    {"qmsaver /c:1234", SaverMode::Settings, 1234},
    {"qmsaver /c", SaverMode::Settings, 0},
    {"qmsaver /C 99", SaverMode::Settings, 99},
    {"qmsaver /c=77", SaverMode::Settings, 77},
    {"qmsaver /cfoo", SaverMode::Settings, 0},
    {"qmsaver /p 5678", SaverMode::Preview, 5678},
    {"qmsaver -P:5678", SaverMode::Preview, 5678},
    {"qmsaver /s", SaverMode::Run, 0},
    {"qmsaver /S", SaverMode::Run, 0},
    {"qmsaver /x", SaverMode::Run, 0},
    {"qmsaver /", SaverMode::Run, 0},
    {"qmsaver /sabc", SaverMode::Run, 0},
    {"qmsaver -root", SaverMode::Run, 0},
    {"qmsaver /t", SaverMode::End, 0},
    {"qmsaver /a 12", SaverMode::Password, 12},
    {"qmsaver keine Schalter", SaverMode::Settings, 0},
    // Quoted program names are skipped whole, switch characters inside included.
    {"\"C:\\Program Files\\qm-saver\\qmsaver.scr\" /p 42", SaverMode::Preview, 42},
    {"\"C:\\Program Files\\qm-saver\\qmsaver.scr\"", SaverMode::Settings, 0},
    // Unquoted: only the first blank ends the name, so a "-" further on is the switch.
    {"C:\\Program Files\\qm-saver\\qmsaver.scr /c:5", SaverMode::Run, 0},
    {"C:\\Program Files\\qmsaver.scr /c:5", SaverMode::Settings, 5},
};
}  // namespace

TEST(SaverCommandLine, Table) {
  for (const Case& c : kCases) {
    SaverCommandLine parsed = ParseSaverCommandLine(c.line);
    // Cast to int so that a failure prints readable numbers.
    EXPECT_EQ(static_cast<int>(parsed.mode), static_cast<int>(c.mode)) << c.line;
    EXPECT_EQ(parsed.number, c.number) << c.line;
  }
}
