// Resource embedder.
//
// Manifest lines (blank lines and lines starting with "#" are skipped):
//   version <a>.<b>[.<c>.<d>]        the file version of the program
//   <type> <name> <file>             one resource
// <type> is RCDATA, ICON, BITMAP, DIALOG, STRING, GROUP_ICON, VERSION,
// MANIFEST, CURSOR, MENU, ACCELERATOR, MESSAGETABLE, GROUP_CURSOR, a number,
// or any other word, which becomes a string type (as "CONTROLFILE"). <name>
// is a number (an integer id) or a string name. String types and names are
// stored in upper case, as the resource compiler does. <file> is relative to
// the manifest's folder, or to the build folder when it starts with
// "build:". Fields holding blanks are written in double quotes.
//
// resgen --manifest m --build-dir d --prefix p --cpp out.cpp --asm out.S
//        --depfile out.d --include dir
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Turns a manifest into an assembly file that embeds each resource's bytes, a C++ table that
// points at them and a make dependency file. The main function parses lines into Items, sorts
// them, rejects duplicates and then builds all three texts in memory, so an error found up to then
// leaves earlier outputs untouched. An item's position after sorting numbers its symbol, which
// ties the assembly labels to the table entries. In an Item, typeIsId and nameIsId tell whether
// the number or the string counts; the unused one stays 0 or empty, which the comparisons rely on.
struct Item {
  bool typeIsId;
  unsigned typeId;
  std::string typeName;
  bool nameIsId;
  unsigned id;
  std::string name;
  std::string file;
  int line;
};

// Changes ASCII letters only, so the result doesn't depend on the locale and other bytes pass
// through.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Accepts 0 to 65535 and leaves *out alone on failure. The five-character cap keeps v at 99999 or
// less, so it can't overflow. "0101" gives 101, while "70000" and "000001" are refused and, as
// resource names, become strings.
bool ParseNumber(const std::string& s, unsigned* out) {
  if (s.empty() || s.size() > 5) return false;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 65535) return false;
  *out = v;
  return true;
}

// Appends the fields of a line to out; false means a quote was not closed. A quote counts only at
// the start of a field and has no escape, so a"b stays one field with its quote. A carriage return
// is a blank, which lets manifests with CRLF line ends work.
bool Tokens(const std::string& line, std::vector<std::string>* out) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    std::string t;
    if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      t = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t += line[i++];
    }
    out->push_back(t);
  }
  return true;
}

// Looked up with upper-case keys, so callers pass the type through Upper first.
const std::map<std::string, unsigned>& TypeNames() {
  static const std::map<std::string, unsigned> m = {
      {"CURSOR", 1},         {"BITMAP", 2},  {"ICON", 3},          {"MENU", 4},         {"DIALOG", 5},
      {"STRING", 6},         {"FONTDIR", 7}, {"FONT", 8},          {"ACCELERATOR", 9},  {"RCDATA", 10},
      {"MESSAGETABLE", 11},  {"GROUP_CURSOR", 12}, {"GROUP_ICON", 14}, {"VERSION", 16}, {"MANIFEST", 24},
  };
  return m;
}

// Named entries first in name order, then ids in ascending order.
bool Before(bool aIsId, unsigned aId, const std::string& aName, bool bIsId, unsigned bId, const std::string& bName) {
  // The kinds differ, so a comes first exactly when it is the named one.
  if (aIsId != bIsId) return !aIsId;
  return aIsId ? aId < bId : aName < bName;
}

// Makes a C string literal. The unsigned loop variable keeps bytes from 0x80 up positive for the
// octal form.
std::string CString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char b[8];
      // Always three octal digits, the most an escape can take, so a digit that follows is not
      // swallowed: a newline before "7" gives \0127.
      std::snprintf(b, sizeof b, "\\%03o", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string DepEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

int Fail(const std::string& msg) {
  std::fprintf(stderr, "resgen: %s\n", msg.c_str());
  return 1;
}

bool WriteIfChanged(const std::string& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened leaves the stream failed, so a missing output is written even
  // when the text is empty.
  if (in && old == text) return true;
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  // Takes arguments in pairs; a repeated option keeps its last value.
  for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
  for (const char* need : {"--manifest", "--build-dir", "--prefix", "--cpp", "--asm", "--depfile", "--include"})
    if (!opt.count(need)) return Fail(std::string("missing ") + need);
  fs::path manifest = fs::absolute(opt["--manifest"]);
  fs::path buildDir = fs::absolute(opt["--build-dir"]);
  std::ifstream in(manifest);
  if (!in) return Fail("cannot read " + manifest.string());
  std::vector<Item> items;
  unsigned versionMS = 0, versionLS = 0;
  bool hasVersion = false;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::vector<std::string> t;
    if (!Tokens(line, &t)) return Fail(manifest.string() + ":" + std::to_string(lineNo) + ": unclosed quote");
    // The empty test must come first, since t[0] doesn't exist on a blank line.
    if (t.empty() || t[0][0] == '#') continue;
    std::string where = manifest.string() + ":" + std::to_string(lineNo) + ": ";
    // Case matters here: "VERSION" in capitals goes on to be read as a resource type. A later
    // version line replaces an earlier one.
    if (t[0] == "version") {
      unsigned p[4] = {0, 0, 0, 0};
      if (t.size() != 2 || std::sscanf(t[1].c_str(), "%u.%u.%u.%u", &p[0], &p[1], &p[2], &p[3]) < 2)
        return Fail(where + "version wants a.b or a.b.c.d");
      versionMS = (p[0] << 16) | (p[1] & 0xffff);
      versionLS = (p[2] << 16) | (p[3] & 0xffff);
      hasVersion = true;
      continue;
    }
    if (t.size() != 3) return Fail(where + "wants <type> <name> <file>");
    Item it{};
    it.line = lineNo;
    std::string type = Upper(t[0]);
    // Known words are tried first, then numbers, and what remains is a string type. "RCDATA" and
    // "10" both end as type id 10, so they count as the same type.
    auto known = TypeNames().find(type);
    if (known != TypeNames().end()) {
      it.typeIsId = true;
      it.typeId = known->second;
    } else if (ParseNumber(t[0], &it.typeId)) {
      it.typeIsId = true;
    } else {
      it.typeName = type;
    }
    if (ParseNumber(t[1], &it.id)) {
      it.nameIsId = true;
    } else {
      it.name = Upper(t[1]);
    }
    // The rfind from position 0 is a prefix test, and substr(6) drops "build:". With build folder
    // /b, "build:x/a.ico" gives /b/x/a.ico.
    fs::path file = t[2].rfind("build:", 0) == 0 ? buildDir / t[2].substr(6) : manifest.parent_path() / t[2];
    it.file = fs::absolute(file).lexically_normal().string();
    // The path is put unescaped between quotes in the .incbin line, where these characters would
    // end or alter the string.
    if (it.file.find_first_of("\"\n\\") != std::string::npos) return Fail(where + "unusable file name " + it.file);
    items.push_back(it);
  }
  // Orders by type and, within one type, by name.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.typeIsId != b.typeIsId || a.typeId != b.typeId || a.typeName != b.typeName)
      return Before(a.typeIsId, a.typeId, a.typeName, b.typeIsId, b.typeId, b.typeName);
    return Before(a.nameIsId, a.id, a.name, b.nameIsId, b.id, b.name);
  });
  // Sorting has put equal keys side by side, so comparing neighbours finds every duplicate.
  for (size_t i = 1; i < items.size(); ++i) {
    const Item& a = items[i - 1];
    const Item& b = items[i];
    if (a.typeIsId == b.typeIsId && a.typeId == b.typeId && a.typeName == b.typeName && a.nameIsId == b.nameIsId &&
        a.id == b.id && a.name == b.name)
      return Fail(manifest.string() + ":" + std::to_string(b.line) + ": the same resource twice");
  }
  // Characters that can't stand in a symbol become underscores: "my-app" gives qm_res_my_app.
  std::string prefix = "qm_res_";
  for (char c : opt["--prefix"]) prefix += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';

  std::ostringstream s;
  s << "# Generated by resgen from " << manifest.string() << "\n";
  s << "  .section .rodata." << prefix << ",\"a\"\n";
  std::ostringstream c;
  c << "// Generated by resgen from " << manifest.string() << "\n";
  c << "#include \"" << (fs::path(opt["--include"]) / "win32/kernel.h").string() << "\"\n\n";
  std::ostringstream dep;
  // One rule with two targets: both generated sources depend on the manifest and on each resource
  // file.
  dep << DepEscape(opt["--cpp"]) << " " << DepEscape(opt["--asm"]) << ": " << DepEscape(manifest.string());
  for (size_t i = 0; i < items.size(); ++i) {
    if (!fs::is_regular_file(items[i].file))
      return Fail(manifest.string() + ":" + std::to_string(items[i].line) + ": no file " + items[i].file);
    std::string sym = prefix + std::to_string(i);
    // The end label directly follows the data, so end minus start is the file's size; the zero
    // byte after it isn't counted. A 20-byte file ends at offset 20 and the next one starts at 32.
    // Hidden symbols stay inside the linked module.
    s << "  .balign 16\n  .globl " << sym << "\n  .hidden " << sym << "\n" << sym << ":\n  .incbin \"" << items[i].file
      << "\"\n  .globl " << sym << "_end\n  .hidden " << sym << "_end\n" << sym << "_end:\n  .byte 0\n";
    // C linkage keeps the names unmangled, so they match the assembly labels.
    c << "extern \"C\" const unsigned char " << sym << "[], " << sym << "_end[];\n";
    dep << " \\\n  " << DepEscape(items[i].file);
  }
  // Tells the linker that this object needs no executable stack.
  s << "  .section .note.GNU-stack,\"\",@progbits\n";
  dep << "\n";
  // C++ has no zero-length arrays, so without items the table gets nullptr and a count of 0.
  if (!items.empty()) {
    c << "\nstatic const QmResourceEntry kEntries[] = {\n";
    for (size_t i = 0; i < items.size(); ++i) {
      const Item& it = items[i];
      std::string sym = prefix + std::to_string(i);
      // RCDATA 5 comes out as nullptr, 10u, nullptr, 5u and its two symbols.
      c << "    {" << (it.typeIsId ? "nullptr" : CString(it.typeName)) << ", " << it.typeId << "u, "
        << (it.nameIsId ? "nullptr" : CString(it.name)) << ", " << it.id << "u, " << sym << ", " << sym << "_end},\n";
    }
    c << "};\n";
  }
  // The last field tells a version of 0.0 from no version line at all.
  c << "\nstatic const QmResourceTable kTable = {" << (items.empty() ? "nullptr" : "kEntries") << ", "
    << items.size() << "u, " << versionMS << "u, " << versionLS << "u, " << (hasVersion ? 1 : 0) << "};\n";
  // This name doesn't carry the prefix, so a module can link only one such table.
  c << "extern \"C\" {\nconst QmResourceTable* qm_resource_table = &kTable;\n}\n";
  if (!WriteIfChanged(opt["--asm"], s.str()) || !WriteIfChanged(opt["--cpp"], c.str()) ||
      !WriteIfChanged(opt["--depfile"], dep.str()))
    return Fail("cannot write the outputs");
  // The data itself may have changed while the texts did not: the outputs
  // count as new, so the assembly is rebuilt all the same.
  for (const char* o : {"--asm", "--cpp"}) fs::last_write_time(opt[o], fs::file_time_type::clock::now());
  return 0;
}
