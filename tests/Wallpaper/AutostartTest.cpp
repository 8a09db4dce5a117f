// The autostart entry: the Run value the wallpaper writes and reads, and the
// XDG autostart file the layer keeps beside it, read back by the
// desktop-entry rules.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "TestSaverApp.h"
#include "win32/kernel/Autostart.h"

namespace {

// The per-user key whose values the layer mirrors as autostart files.
const char kRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// ---- A reader of desktop entries, written from their rules ----

// String value: "\\" is a backslash (other escapes do not occur here).
std::string UnescapeValue(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (v[i] == '\\' && i + 1 < v.size()) ++i;
    out += v[i];
  }
  return out;
}

// Exec: quoted arguments with \" \` \$ \\ inside, %% for a percent sign.
std::vector<std::string> ParseExec(const std::string& value) {
  // Two levels of escaping are undone in order, first the string value and then the quoting. A
  // literal backslash inside a quoted argument is therefore written as four: the first pass leaves
  // two, the second leaves one.
  std::string exec = UnescapeValue(value);
  std::vector<std::string> args;
  std::string current;
  bool quoted = false, have = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted && c == '\\' && i + 1 < exec.size()) {
      // The escaped character is taken here without a look at what it is, so \" adds a quote and
      // does not close the argument.
      current += exec[++i];
    } else if (c == '"') {
      quoted = !quoted;
      // Set by the quote itself, so a pair of quotes with nothing between them still gives an
      // empty argument.
      have = true;
    } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
      current += '%';
      ++i;
    } else if (c == ' ' && !quoted) {
      // Leading or repeated spaces leave have false and add no empty arguments.
      if (have) args.push_back(current);
      current.clear();
      have = false;
    } else {
      current += c;
      have = true;
    }
  }
  if (have) args.push_back(current);
  return args;
}

std::map<std::string, std::string> ReadEntry(const std::string& file) {
  std::map<std::string, std::string> keys;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    // Splits at the first equals sign, so a value may hold more of them. Lines without one, such
    // as the group header, are skipped, and a repeated key keeps its last value.
    if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

std::string EntryFile(const std::string& name) { return qmk::AutostartFolder() + "/" + name + ".desktop"; }

void SetRunValue(const char* name, const std::string& text, const char* subKey = kRun) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The length leaves out the terminating NUL, so an empty text is stored as zero bytes.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), (DWORD)text.size());
  RegCloseKey(key);
}

// The two bracketed results keep a missing key and a missing value apart from a value that exists
// but is empty.
std::string GetRunValue(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "<no key>";
  char data[2048] = {};
  // One zero byte is held back, so data stored without its NUL still ends inside the buffer.
  DWORD size = sizeof(data) - 1;
  LSTATUS s = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return s == ERROR_SUCCESS ? std::string(data) : "<none>";
}

TEST(AutostartEntry, ExecGivesBackTheProgramAndItsArguments) {
  // The drive letter goes and backslashes become slashes. In the third case the backslash before
  // the closing quote is a path separator and does not escape the quote. In the second and fourth,
  // characters a shell would act on must come back as plain text.
  const struct {
    const char* command;
    std::vector<std::string> args;
  } cases[] = {
      {"\"C:\\Games\\qmplayer\" /w", {"/Games/qmplayer", "/w"}},
      {"\"C:\\My Games\\it's $HOME `x`\\qm\" /w", {"/My Games/it's $HOME `x`/qm", "/w"}},
      {"\"C:\\100%\\a\\\" /w /a", {"/100%/a/", "/w", "/a"}},
      {"\"\\work\\q;rm -rf ~\\qm\" /w", {"/work/q;rm -rf ~/qm", "/w"}},
  };
  for (const auto& c : cases) {
    std::string exec = qmk::DesktopEntryExec(c.command);
    EXPECT_EQ(ParseExec(exec), c.args) << c.command << " -> " << exec;
  }
  // An entry holds one key per line, so a command with a line break gives no Exec text at all.
  EXPECT_EQ(qmk::DesktopEntryExec("\"C:\\a\nb\" /w"), "");
  EXPECT_EQ(qmk::DesktopEntryExec(""), "");
}

TEST(AutostartEntry, RunValuesBecomeEntriesAndGoAway) {
  const std::string file = EntryFile("QmTestEntry");
  SetRunValue("QmTestEntry", "\"C:\\a b\\qm\" /w");
  ASSERT_TRUE(std::filesystem::exists(file));
  auto keys = ReadEntry(file);
  EXPECT_EQ(keys["Type"], "Application");
  EXPECT_EQ(keys["X-GNOME-Autostart-Delay"], "5");
  EXPECT_EQ(ParseExec(keys["Exec"]), (std::vector<std::string>{"/a b/qm", "/w"}));
  // The value still exists but is empty, and that alone must remove the file.
  SetRunValue("QmTestEntry", "");
  EXPECT_FALSE(std::filesystem::exists(file));
  // Brings the file back, so that its removal below can only come from deleting the value.
  SetRunValue("QmTestEntry", "\"C:\\qm\" /w");
  ASSERT_TRUE(std::filesystem::exists(file));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "QmTestEntry"), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(AutostartEntry, OtherKeysAndUnsafeNamesWriteNothing) {
  SetRunValue("QmOther", "\"C:\\qm\" /w", "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
  EXPECT_FALSE(std::filesystem::exists(EntryFile("QmOther")));
  // As a path, this name would climb two folders and the next one a single folder; the checks look
  // in both places.
  SetRunValue("..\\..\\escape", "\"C:\\qm\" /w");
  SetRunValue("../escape", "\"C:\\qm\" /w");
  EXPECT_FALSE(std::filesystem::exists(qmk::AutostartFolder() + "/../escape.desktop"));
  EXPECT_FALSE(std::filesystem::exists(qmk::AutostartFolder() + "/../../escape.desktop"));
}

TEST(AutostartEntry, FolderMovesWithTheHome) {
  const char* home = std::getenv("QUELLMOOR_HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(qmk::AutostartFolder(), std::string(home) + "/config/autostart");
}

TEST(WallpaperAutostart, SwitchWritesItAndTheMenuFlagTurnsItOff) {
  const std::string file = EntryFile("BrimwickAnimatedWallpaper");
  CTestSaverApp app("/w /a");
  const std::string stored = GetRunValue("BrimwickAnimatedWallpaper");
  char module[1024] = {};
  GetModuleFileNameA(nullptr, module, 1023);
  // Only /w is stored; the /a that caused the write is not carried into the entry.
  EXPECT_EQ(stored, std::string("\"") + module + "\" /w");
  ASSERT_TRUE(std::filesystem::exists(file));
  std::vector<std::string> args = ParseExec(ReadEntry(file)["Exec"]);
  ASSERT_EQ(args.size(), 2u);
  // Compares the files themselves, since the same program can be reached by differently spelled
  // paths.
  EXPECT_TRUE(std::filesystem::equivalent(args[0], "/proc/self/exe")) << args[0];
  EXPECT_EQ(args[1], "/w");

  EXPECT_FALSE(app.IsAutostartEnabled());  // the switch only writes
  app.ReadAutostartState();
  EXPECT_TRUE(app.IsAutostartEnabled());

  // "Run at Windows startup" unchecked: the value stays, empty.
  app.SetAutostartEnabled(false);
  // WriteAutostartEntry acts only after this mark; the last test shows the call without it.
  app.MarkAutostartChanged();
  app.WriteAutostartEntry();
  EXPECT_EQ(GetRunValue("BrimwickAnimatedWallpaper"), "");
  EXPECT_FALSE(std::filesystem::exists(file));
  // Set to true first, so the false below must come from reading the empty value.
  app.SetAutostartEnabled(true);
  app.ReadAutostartState();
  EXPECT_FALSE(app.IsAutostartEnabled());
}

TEST(WallpaperAutostart, ForeignOrUnreadableValues) {
  CTestSaverApp app("/w");
  app.SetAutostartEnabled(true);
  app.ReadAutostartState();  // no value: the flag keeps its state
  EXPECT_TRUE(app.IsAutostartEnabled());
  SetRunValue("BrimwickAnimatedWallpaper", "\"C:\\elsewhere\\qmplayer\" /w");
  app.ReadAutostartState();
  // A value that starts a program at another path does not count as this wallpaper's own entry.
  EXPECT_FALSE(app.IsAutostartEnabled());
  // Without the changed mark nothing is written.
  app.SetAutostartEnabled(true);
  app.WriteAutostartEntry();
  EXPECT_EQ(GetRunValue("BrimwickAnimatedWallpaper"), "\"C:\\elsewhere\\qmplayer\" /w");
}

}  // namespace
