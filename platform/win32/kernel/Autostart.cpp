// Run-key values of the user become XDG autostart entries
// (<folder>/<value name>.desktop); an empty or deleted value removes the entry.
#include "Autostart.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "Internal.h"

namespace qmk {
namespace {

// Kept in lower case because it is compared with the output of LowerRunKey; a capital letter here
// would stop every match.
const char kRunKey[] = "software\\microsoft\\windows\\currentversion\\run";

std::string LowerRunKey(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Splits a command line: a leading double-quoted program, then blank-separated
// arguments (quotes group blanks).
std::vector<std::string> SplitRunCommand(const std::string& command) {
  std::vector<std::string> parts;
  std::string current;
  bool inQuotes = false, have = false;
  for (char c : command) {
    if (c == '"') {
      inQuotes = !inQuotes;
      have = true;
    } else if (c == ' ' && !inQuotes) {
      // have, not the length of current, decides whether an argument exists. So "" gives an empty
      // argument, while a run of blanks gives none.
      if (have) parts.push_back(current);
      current.clear();
      have = false;
    } else {
      current += c;
      have = true;
    }
  }
  if (have) parts.push_back(current);
  return parts;
}

// One argument in double quotes: ", `, $ and \ get a backslash, % is doubled.
std::string QuoteExecArgument(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// A desktop-entry string value: the backslash is itself escaped.
std::string EscapeEntryValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The value name becomes a file name, so separators and the dot names are refused to keep the
// entry inside the folder. Control characters would break the Name line. The unsigned type lets
// bytes from 0x80 up pass; as signed chars they would count as below 0x20.
bool SafeEntryName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == '/' || c == '\\') return false;
  return true;
}

}  // namespace

std::string AutostartFolder() {
  if (const char* home = std::getenv("QUELLMOOR_HOME"); home && *home) return std::string(home) + "/config/autostart";
  // A relative path is ignored, as the XDG base directory rules require.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return std::string(config) + "/autostart";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/autostart";
}

// Returns an empty string when there is nothing to run. Only the program goes through MapPath; the
// arguments keep their text. Two escaping layers apply, first for the quoted argument, then for
// the entry value: $ becomes \$ and then \\$, and one backslash ends up as four.
std::string DesktopEntryExec(const std::string& command) {
  for (unsigned char c : command)
    if (c < 0x20) return std::string();  // no control characters in one line
  std::vector<std::string> parts = SplitRunCommand(command);
  if (parts.empty()) return std::string();
  std::string exec = QuoteExecArgument(MapPath(parts[0].c_str()));
  for (size_t i = 1; i < parts.size(); ++i) exec += " " + QuoteExecArgument(parts[i]);
  return EscapeEntryValue(exec);
}

void OnUserRegistryValue(const std::string& keyPath, const std::string& name, const std::string* data) {
  if (LowerRunKey(keyPath) != kRunKey || !SafeEntryName(name)) return;
  const std::string folder = AutostartFolder();
  const std::string file = folder + "/" + name + ".desktop";
  // Registry strings may carry their terminating zeros. Left in place, they would count as control
  // characters in DesktopEntryExec, and the entry would be removed instead of written.
  std::string command = data ? *data : std::string();
  while (!command.empty() && command.back() == '\0') command.pop_back();
  std::string exec = command.empty() ? std::string() : DesktopEntryExec(command);
  if (exec.empty()) {
    __real_remove(file.c_str());
    return;
  }
  if (!MakeFolders(folder, 0700)) {
    std::fprintf(stderr, "autostart: cannot create %s\n", folder.c_str());
    return;
  }
  // The text goes to a neighbouring file that is then renamed over the entry, so a reader does not
  // meet a half-written one. The inner block closes the stream, and so flushes it, before the
  // rename.
  const std::string temp = file + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=" << EscapeEntryValue(name) << "\nExec=" << exec
        << "\nX-GNOME-Autostart-Delay=5\n";
    if (!out) {
      std::fprintf(stderr, "autostart: cannot write %s\n", temp.c_str());
      __real_remove(temp.c_str());
      return;
    }
  }
  __real_rename(temp.c_str(), file.c_str());
}

}  // namespace qmk
