// The registry: one text file per hive in the user's configuration folder.
//
// File format, one record per line:
//   QMREG 1
//   K <key path>                     a key, "\"-separated from the hive root
//   V :<name> <type> =<hex data>     a value of the key above
//   END
// Names are escaped (%XX for blanks, controls, bytes above 126, "%" and "\"),
// so data and names come back byte for byte. Writers take an flock on
// "<hive>.lock", re-read the file when another process changed it, and
// replace it atomically (temp file, fsync, rename). Readers compare the
// file's identity (inode, size, mtime) on every call, so a change made by
// another process is seen at once, also through a key that is already open.
//
// Sections: Text form; Files; Handles; Change notification.
#include "Internal.h"
#include "Autostart.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace qmk {

// Running total of comparisons made by the value index. Nothing here sets it back, so a
// measurement has to take the difference between two readings or zero it first.
size_t g_RegistryNameCompares = 0;

namespace {

// What one hive may hold; a larger file or value, or a deeper key, is treated as damaged.
constexpr size_t kMaxHiveBytes = 64u << 20;
// RegSetValueExA and Parse apply the same limit, so a value accepted by a call can be read back
// after the next reload.
constexpr size_t kMaxValueBytes = 1u << 20;
// Besides limiting what a file may ask for, this bounds stack use: Describe and the destruction of
// nested Key objects both recurse once per level.
constexpr size_t kMaxKeyDepth = 256;

// One named value. The data is kept as raw bytes whatever the type, including a terminating zero
// if the caller's size counted it.
struct Value {
  std::string name;
  DWORD type;
  std::string data;
};

// Counts the name comparisons of value lookups, so tests can bound the parse cost.
struct CountedEqual {
  bool operator()(const std::string& a, const std::string& b) const {
    ++g_RegistryNameCompares;
    return a == b;
  }
};

// One key with its values and subkeys. Lookups ignore case while the stored names keep their first
// spelling. Each entry of valueIndex must point at the right place in values, so changes to the
// list of values go through the methods below.
struct Key {
  std::string name;
  std::vector<Value> values;  // in the order they were first set
  std::unordered_map<std::string, size_t, std::hash<std::string>, CountedEqual> valueIndex;  // lower-case name -> place in values
  std::map<std::string, std::unique_ptr<Key>> children;  // by lower-case name

  // The pointer is good until a value is added or removed or the hive is reloaded, because it
  // points into the vector.
  Value* FindValue(const std::string& n) {
    auto it = valueIndex.find(Lower(n));
    return it == valueIndex.end() ? nullptr : &values[it->second];
  }
  // For a name known to be absent. If the name were already indexed, emplace would keep the old
  // entry and the new value could not be found by name.
  void AddValue(Value v) {
    valueIndex.emplace(Lower(v.name), values.size());
    values.push_back(std::move(v));
  }
  // One hash lookup for a value that is new or replaces one of that name.
  void SetValue(Value v) {
    // The index is offered the place the value would take at the end. If the name exists, the
    // offer is ignored and the old place is overwritten, so a duplicate in a file replaces the
    // earlier value but keeps its position.
    auto [it, added] = valueIndex.try_emplace(Lower(v.name), values.size());
    if (added)
      values.push_back(std::move(v));
    else
      values[it->second] = std::move(v);
  }
  bool RemoveValue(const std::string& n) {
    auto it = valueIndex.find(Lower(n));
    if (it == valueIndex.end()) return false;
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(it->second));
    // Removing from the middle moves the later values down by one, so their stored places would be
    // wrong; with A, B, C, removing A turns B from 1 into 0. The whole index is rebuilt.
    valueIndex.clear();
    for (size_t i = 0; i < values.size(); ++i) valueIndex.emplace(Lower(values[i].name), i);
    return true;
  }
  Key* Child(const std::string& n) {
    auto it = children.find(Lower(n));
    return it == children.end() ? nullptr : it->second.get();
  }
};

// The in-memory tree of one file plus the identity of the file it came from. The tree can be
// replaced on any refresh, so Key pointers must not be held across calls.
struct Hive {
  explicit Hive(const char* name) : fileName(name) {}
  const char* fileName;
  std::string file;
  std::unique_ptr<Key> root = std::make_unique<Key>();
  // True when the four identity fields below describe the file that root matches. While it is
  // false, SameIdentity fails and an existing file is read again.
  bool known = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{};
  // Cleared when a damaged file could not be moved aside; Save then refuses to write, so that file
  // is not overwritten.
  bool writable = true;
  bool swept = false;  // stale temp files of dead writers removed
};

// Guards the hives, the live handles and the watches. It is recursive, so a thread already holding
// it may enter again, and it is deliberately not freed, so the detached watcher thread can still
// lock it while static objects are destroyed at exit.
std::recursive_mutex& RegMutex() {
  static auto* m = new std::recursive_mutex();
  return *m;
}

Hive g_machine("HKEY_LOCAL_MACHINE.reg");
Hive g_user("HKEY_CURRENT_USER.reg");

// What an HKEY points to. It stores a path rather than a Key pointer because a reload replaces the
// whole tree; the path is looked up afresh on each use.
struct KeyHandle {
  uint32_t magic = 0x4B455948;  // "HYEK"
  Hive* hive;
  std::vector<std::string> path;
  REGSAM access;
};
// Handles that are open now. A handle is checked by looking up its pointer value here before it is
// dereferenced, so a closed or made-up one is refused without touching its memory.
std::set<KeyHandle*>& LiveKeys() {
  static auto* s = new std::set<KeyHandle*>();
  return *s;
}

// ---- Text form ---------------------------------------------------------------

std::string Escape(const std::string& s) {
  std::string out;
  // The unsigned type matters: as plain char, bytes from 0x80 up could be negative and would
  // format wrongly. Blanks must be escaped because they separate fields, and "\" because it
  // separates keys; "a b\c" becomes "a%20b%5Cc".
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7F || c == '%' || c == '\\') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unescape(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out->push_back(s[i]);
      continue;
    }
    // Two digits must follow the "%". For "%41" the size is 3 and 0 + 2 passes; for "%4" the size
    // is 2 and the name is refused.
    if (i + 2 >= s.size()) return false;
    int a = HexDigit(s[i + 1]), b = HexDigit(s[i + 2]);
    if (a < 0 || b < 0) return false;
    out->push_back(static_cast<char>(a * 16 + b));
    i += 2;
  }
  return true;
}

// Two digits make one byte, so an odd length is refused; an empty string is valid and gives an
// empty value. On failure the output may hold a partial result.
bool FromHex(const std::string& s, std::string* out) {
  if (s.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    int a = HexDigit(s[i]), b = HexDigit(s[i + 1]);
    if (a < 0 || b < 0) return false;
    out->push_back(static_cast<char>(a * 16 + b));
  }
  return true;
}

// Writes a "K" line only for keys with values and for leaves: the keys above
// them come back from their paths, so each key's path is written at most once
// and the text is never longer than the one it was read from (three bytes
// per escaped byte). Iterative, one path buffer.
void Serialize(const Key& root, std::string* out) {
  static const char* digits = "0123456789abcdef";
  struct Level {
    const Key* key;
    std::map<std::string, std::unique_ptr<Key>>::const_iterator next;
    size_t pathLength;  // of the path above this key
  };
  std::string path;
  std::vector<Level> stack;
  auto enter = [&](const Key& key) {
    // The root is exempt from the leaf rule because it exists without a record. If it has values,
    // its path is empty, and Parse maps that empty path back to the root.
    if (!key.values.empty() || (key.children.empty() && &key != &root)) {
      *out += "K ";
      *out += path;
      *out += '\n';
    }
    for (const Value& v : key.values) {
      *out += "V :";
      *out += Escape(v.name);
      *out += ' ';
      *out += std::to_string(v.type);
      *out += " =";
      for (unsigned char c : v.data) {
        *out += digits[c >> 4];
        *out += digits[c & 15];
      }
      *out += '\n';
    }
  };
  enter(root);
  stack.push_back({&root, root.children.begin(), 0});
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.key->children.end()) {
      // Cuts the path back to what it was before this key's name was added, so the next sibling
      // starts from the parent's path.
      path.resize(top.pathLength);
      stack.pop_back();
      continue;
    }
    const Key& child = *top.next->second;
    // The iterator is moved on before the push below, because push_back may reallocate the stack
    // and leave the reference top dangling.
    ++top.next;
    size_t above = path.size();
    if (!path.empty()) path += '\\';
    path += Escape(child.name);
    enter(child);
    stack.push_back({&child, child.children.begin(), above});
  }
}

// Empty parts are dropped, so leading, trailing and doubled backslashes do not matter: "\A\\B\"
// gives A and B. An empty path gives no parts, which callers take as the key itself.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('\\', pos);
    std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return parts;
}

// Walks down from root and creates what is missing, including the keys in between. An existing key
// keeps its spelling. The created flag is only ever set, so the caller must clear it first.
Key* MakePath(Key* root, const std::vector<std::string>& parts, bool* created = nullptr) {
  Key* k = root;
  for (const std::string& p : parts) {
    auto& slot = k->children[Lower(p)];
    if (!slot) {
      slot = std::make_unique<Key>();
      slot->name = p;
      if (created) *created = true;
    }
    k = slot.get();
  }
  return k;
}

// Reads what it can; returns the first problem in *problem (empty when none).
std::unique_ptr<Key> Parse(const std::string& text, std::string* problem) {
  auto root = std::make_unique<Key>();
  Key* current = nullptr;
  size_t pos = 0;
  int lineNo = 0;
  bool header = false, end = false;
  auto note = [&](const char* what) {
    if (problem->empty()) *problem = std::string(what) + " at line " + std::to_string(lineNo);
  };
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    bool complete = nl != std::string::npos;
    std::string line = text.substr(pos, complete ? nl - pos : std::string::npos);
    pos = complete ? nl + 1 : text.size();
    ++lineNo;
    // Save ends each line with a newline, so a line without one means the file was cut. It is
    // dropped even if it looks valid, because its data could be shortened.
    if (!complete) {
      note("an unfinished last line");
      break;
    }
    if (end) {
      note("text after the end mark");
      break;
    }
    if (lineNo == 1) {
      if (line == "QMREG 1") {
        header = true;
        continue;
      }
      // There is no continue here: the line is still tried as a record, so a file that lost just
      // its header keeps its first key.
      note("no header");
    }
    if (line == "END") {
      end = true;
      continue;
    }
    if (line.rfind("K ", 0) == 0) {
      std::vector<std::string> parts;
      bool ok = true;
      for (const std::string& p : SplitPath(line.substr(2))) {
        std::string name;
        if (!Unescape(p, &name) || name.empty()) ok = false;
        parts.push_back(name);
      }
      if (!ok) {
        note("a bad key name");
        // Without a current key the following "V" lines are skipped too. Otherwise they would be
        // stored under the key before the bad one.
        current = nullptr;
        continue;
      }
      if (parts.size() > kMaxKeyDepth) {
        note("a key deeper than 256 levels");
        current = nullptr;
        continue;
      }
      current = MakePath(root.get(), parts);
      continue;
    }
    if (line.rfind("V :", 0) == 0 && current) {
      // In "V :Name 1 =6162" the name starts at 3, sp1 is 7 and sp2 is 9, so the name is "Name",
      // the type "1", and the data starts at 11 and decodes to "ab". For an unnamed value sp1 is 3
      // and the name is empty.
      size_t sp1 = line.find(' ', 3);
      size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
      Value v;
      char* endp = nullptr;
      if (sp2 == std::string::npos || line.compare(sp2 + 1, 1, "=") != 0 ||
          !Unescape(line.substr(3, sp1 - 3), &v.name)) {
        note("a bad value line");
        continue;
      }
      std::string type = line.substr(sp1 + 1, sp2 - sp1 - 1);
      unsigned long t = std::strtoul(type.c_str(), &endp, 10);
      if (type.empty() || *endp || t > 0xFFFFFFFFul || !FromHex(line.substr(sp2 + 2), &v.data)) {
        note("bad value data");
        continue;
      }
      v.type = static_cast<DWORD>(t);
      if (v.data.size() > kMaxValueBytes) {
        note("a value larger than 1 MiB");
        continue;
      }
      current->SetValue(std::move(v));
      continue;
    }
    note("an unknown line");
  }
  // These two apply when no line was at fault. An empty file has neither header nor end mark and
  // is reported as having no header.
  if (problem->empty() && !header) *problem = "no header";
  if (problem->empty() && !end) *problem = "no end mark (the file was cut short)";
  return root;
}

// ---- Files -----------------------------------------------------------------------

std::string HiveFile(Hive* h) {
  if (h->file.empty()) h->file = RegistryFolder() + "/" + h->fileName;
  return h->file;
}

// Holds the writer lock of one hive until destruction. A separate lock file is needed because Save
// replaces the hive file: a lock on the hive itself would stay with the old inode while the next
// writer locked the new one.
class FileLock {
 public:
  // Without `wait`, ok() is false when another holder has the lock.
  explicit FileLock(Hive* h, bool wait = true) {
    fd_ = open((HiveFile(h) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && !wait) {
      if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        close(fd_);
        fd_ = -1;
      }
    } else if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    // Closing the descriptor gives up the flock. O_CLOEXEC above keeps a program started meanwhile
    // from inheriting the descriptor and holding the lock on.
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A save by rename brings a new inode, while an edit in place shows in the size or the
// modification time. Nanoseconds are compared so that two changes within one second can be told
// apart.
bool SameIdentity(const Hive* h, const struct stat& st) {
  return h->known && h->dev == st.st_dev && h->ino == st.st_ino && h->size == st.st_size &&
         h->mtime.tv_sec == st.st_mtim.tv_sec && h->mtime.tv_nsec == st.st_mtim.tv_nsec;
}

void Remember(Hive* h, const struct stat& st) {
  h->known = true;
  h->dev = st.st_dev;
  h->ino = st.st_ino;
  h->size = st.st_size;
  h->mtime = st.st_mtim;
}

bool Save(Hive* h);

// Removes "<hive>.tmp.<pid>" files that writers killed during a save left
// behind; once per process and hive, with the file lock held (a live writer
// of another process holds it while its temp file exists).
void SweepStaleTemps(Hive* h) {
  if (h->swept) return;
  // Set before the folder is opened, so a folder that cannot be read is not tried again on later
  // calls.
  h->swept = true;
  std::string file = HiveFile(h);
  DIR* d = opendir(file.substr(0, file.rfind('/')).c_str());
  if (!d) return;
  const std::string prefix = std::string(h->fileName) + ".tmp.";
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string digits = name.substr(prefix.size());
    // The name must end in digits alone, and nine digits at most keep the number within pid_t:
    // 999999999 is below 2147483647.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(digits));
    // This process saves only under the registry mutex, which its caller holds.
    if (pid != getpid() && (kill(pid, 0) == 0 || errno != ESRCH)) continue;
    unlinkat(dirfd(d), name.c_str(), 0);
  }
  closedir(d);
}

std::string BackupName(const std::string& file) {
  char stamp[32];
  time_t now = time(nullptr);
  tm t;
  localtime_r(&now, &t);
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &t);
  std::string base = file + ".damaged-" + stamp;
  std::string name = base;
  struct stat st;
  // Several damaged files within one second get "-1", "-2" and so on. lstat also counts a dangling
  // symbolic link as a taken name, so the rename does not replace it.
  for (int i = 1; lstat(name.c_str(), &st) == 0; ++i) name = base + "-" + std::to_string(i);
  return name;
}

// A damaged file is reported, kept aside, and replaced by what was read.
void SetAside(Hive* h, const std::string& why) {
  std::string backup = BackupName(h->file);
  if (__real_rename(h->file.c_str(), backup.c_str()) == 0) {
    std::fprintf(stderr,
                 "quellmoor: registry file %s is damaged (%s); kept what could be read, the damaged file is "
                 "saved as %s\n",
                 h->file.c_str(), why.c_str(), backup.c_str());
    h->writable = true;
    // The old identity belongs to the file just moved away. If the save succeeds, it records the
    // new one.
    h->known = false;
    Save(h);
  } else {
    std::fprintf(stderr, "quellmoor: registry file %s is damaged (%s) and cannot be moved aside (%s); changes stay "
                 "in memory\n", h->file.c_str(), why.c_str(), std::strerror(errno));
    h->writable = false;
  }
}

// Replaces the whole tree with the file's content, so Key pointers taken earlier become invalid. A
// missing file is a normal empty hive, while an unusable one goes through SetAside.
void Load(Hive* h) {
  std::string file = HiveFile(h);
  if (!h->swept) {
    // Reading must not wait for a writer. If the lock is busy, swept stays false and the cleanup
    // is tried again on a later load.
    FileLock lock(h, false);
    if (lock.ok()) SweepStaleTemps(h);
  }
  struct stat st;
  if (lstat(file.c_str(), &st) != 0) {
    h->root = std::make_unique<Key>();
    h->known = false;
    h->writable = true;
    return;
  }
  // lstat does not follow links, so a symbolic link ends up here as well. O_NOFOLLOW below covers
  // a link put in place between this check and the open.
  if (!S_ISREG(st.st_mode)) {
    h->root = std::make_unique<Key>();
    SetAside(h, "not a regular file");
    return;
  }
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    h->root = std::make_unique<Key>();
    SetAside(h, std::string("unreadable: ") + std::strerror(errno));
    return;
  }
  if (static_cast<unsigned long long>(st.st_size) > kMaxHiveBytes) {
    close(fd);
    h->root = std::make_unique<Key>();
    SetAside(h, "larger than 64 MiB");
    return;
  }
  std::string text;
  char buf[65536];
  ssize_t n;
  bool failed = false;
  while ((n = read(fd, buf, sizeof buf)) != 0) {
    if (text.size() > kMaxHiveBytes) break;  // grew while being read
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  struct stat now;
  // The identity is taken from the open descriptor, not from the path. If a writer renamed a new
  // file into place during the read, the old inode is remembered and the next Refresh sees the
  // difference.
  fstat(fd, &now);
  close(fd);
  std::string problem;
  if (text.size() > kMaxHiveBytes) {
    h->root = std::make_unique<Key>();
    SetAside(h, "larger than 64 MiB");
    return;
  }
  h->root = Parse(text, &problem);
  if (failed) problem = std::string("read error: ") + std::strerror(errno);
  if (!problem.empty()) {
    SetAside(h, problem);
    return;
  }
  Remember(h, now);
  h->writable = true;
}

// Brings the tree up to date before use; in the unchanged case this costs one lstat and no
// parsing.
void Refresh(Hive* h) {
  struct stat st;
  std::string file = HiveFile(h);
  if (lstat(file.c_str(), &st) != 0) {
    // A known file has been deleted, so its content goes too. An unknown hive keeps its tree,
    // which preserves what SetAside rescued when the new file could not be written.
    if (h->known) {
      h->root = std::make_unique<Key>();
      h->known = false;
    }
    return;
  }
  if (!SameIdentity(h, st)) Load(h);
}

// Writes the whole hive, whatever the size of the change. Until the rename succeeds the old file
// is untouched, so a false result means the disk still holds the previous state.
bool Save(Hive* h) {
  if (!h->writable) return false;
  std::string text = "QMREG 1\n";
  Serialize(*h->root, &text);
  text += "END\n";
  std::string file = HiveFile(h);
  // The temp file lies in the same folder, since a rename is atomic only within one file system.
  // The process id in the name is what SweepStaleTemps uses to tell whether the writer still
  // lives.
  std::string tmp = file + ".tmp." + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    // A write may be interrupted or take just part of the text; the loop continues from done until
    // the rest is out.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      unlink(tmp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename. In the other order a crash could leave the
  // hive's name on an incomplete file.
  if (fsync(fd) != 0) {
    close(fd);
    unlink(tmp.c_str());
    return false;
  }
  close(fd);
  if (__real_rename(tmp.c_str(), file.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  std::string folder = file.substr(0, file.rfind('/'));
  int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    // The rename is an entry in the folder, so the folder is synced as well to make it last
    // through a crash. The new file is already in place, so a failure here does not fail the save.
    fsync(dfd);
    close(dfd);
  }
  struct stat st;
  // Recording the new file as known keeps the next Refresh from parsing what this process has just
  // written.
  if (__real_stat(file.c_str(), &st) == 0) Remember(h, st);
  return true;
}

// ---- Handles -----------------------------------------------------------------------

// Resolves a handle to its hive and path; predefined roots are handles too.
bool Resolve(HKEY key, Hive** hive, std::vector<std::string>* path, REGSAM* access) {
  if (key == HKEY_LOCAL_MACHINE) {
    *hive = &g_machine;
    path->clear();
    *access = KEY_ALL_ACCESS;
    return true;
  }
  if (key == HKEY_CURRENT_USER) {
    *hive = &g_user;
    path->clear();
    *access = KEY_ALL_ACCESS;
    return true;
  }
  auto* k = reinterpret_cast<KeyHandle*>(key);
  // The pointer is only compared here, and is read after it was found among the live handles.
  if (!LiveKeys().count(k)) return false;
  *hive = k->hive;
  *path = k->path;
  *access = k->access;
  return true;
}

// An empty path gives the root itself. The result points into the current tree and ends with the
// next reload.
Key* Find(Hive* h, const std::vector<std::string>& path) {
  Key* k = h->root.get();
  for (const std::string& p : path) {
    k = k->Child(p);
    if (!k) return nullptr;
  }
  return k;
}

HKEY NewKeyHandle(Hive* h, std::vector<std::string> path, REGSAM access) {
  auto* k = new KeyHandle{0x4B455948, h, std::move(path), access};
  LiveKeys().insert(k);
  return reinterpret_cast<HKEY>(k);
}

void SignalWatches();

// Shared start of every call: the handle's key, refreshed from disk.
struct Target {
  LSTATUS status = ERROR_SUCCESS;
  Hive* hive = nullptr;
  std::vector<std::string> path;
  REGSAM access = 0;
  Key* key = nullptr;
};

// The checks run in a fixed order: handle, access rights, then the file. A handle whose key has
// been deleted, here or by another process, gets ERROR_KEY_DELETED. The caller must hold RegMutex
// for as long as it uses the key pointer.
Target Open(HKEY handle, REGSAM need) {
  Target t;
  if (!Resolve(handle, &t.hive, &t.path, &t.access)) {
    t.status = ERROR_INVALID_HANDLE;
    return t;
  }
  if (need && (t.access & need) != need) {
    t.status = ERROR_ACCESS_DENIED;
    return t;
  }
  Refresh(t.hive);
  t.key = Find(t.hive, t.path);
  if (!t.key) t.status = ERROR_KEY_DELETED;
  return t;
}

// A change: under the file lock, on the newest state, then written out.
template <class F>
LSTATUS Mutate(HKEY handle, REGSAM need, F change) {
  Hive* hive;
  std::vector<std::string> path;
  REGSAM access;
  if (!Resolve(handle, &hive, &path, &access)) return ERROR_INVALID_HANDLE;
  if (need && (access & need) != need) return ERROR_ACCESS_DENIED;
  FileLock lock(hive);
  if (!lock.ok()) return ERROR_CANTWRITE;
  // This comes before Refresh so that Load finds swept set. Otherwise Load would try the lock
  // through a second descriptor, which flock refuses even within one process.
  SweepStaleTemps(hive);
  Refresh(hive);
  Key* key = Find(hive, path);
  if (!key) return ERROR_KEY_DELETED;
  bool changed = false;
  LSTATUS r = change(key, &changed);
  if (r == ERROR_SUCCESS && changed && !Save(hive)) {
    Load(hive);  // back to what the file holds
    return ERROR_CANTWRITE;
  }
  // Local watches are checked right after the save, without waiting for the watcher thread to
  // notice the new file.
  if (changed) SignalWatches();
  return r;
}

// Values of the user's hive that the layer mirrors elsewhere (autostart).
void NoteUserValue(HKEY handle, const std::string& name, const std::string* data) {
  Hive* hive;
  std::vector<std::string> path;
  REGSAM access;
  if (!Resolve(handle, &hive, &path, &access) || hive != &g_user) return;
  std::string joined;
  for (const std::string& part : path) joined += (joined.empty() ? "" : "\\") + part;
  qmk::OnUserRegistryValue(joined, name, data);
}

// ---- Change notification ------------------------------------------------------------

struct Watch {
  KeyHandle* key;
  bool subtree;
  DWORD filter;
  HANDLE event;
  Ref<Object> keepAlive;
  // The description from StateOf at the time of the request; a different description later counts
  // as a change.
  std::string state;
};
std::vector<std::unique_ptr<Watch>>& Watches() {
  static auto* w = new std::vector<std::unique_ptr<Watch>>();
  return *w;
}

// Turns the watched part of a key into text that can be compared. The filter picks what goes in:
// values with type and data, subkey names, or both. Zero bytes end the fields, so type 1 with data
// "2" differs from type 12 with no data.
void Describe(const Key& k, bool subtree, DWORD filter, std::string* out) {
  if (filter & (REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_ATTRIBUTES)) {
    for (const Value& v : k.values) *out += "V" + v.name + '\0' + std::to_string(v.type) + '\0' + v.data + '\0';
  }
  for (const auto& [lower, child] : k.children) {
    if (filter & REG_NOTIFY_CHANGE_NAME) *out += "K" + child->name + '\0';
    if (subtree) {
      *out += '{';
      // The braces tie content to its subkey. Without them, a value moving from the first subkey
      // to the second could leave the text unchanged when names are filtered out.
      Describe(*child, true, filter, out);
      *out += '}';
    }
  }
}

std::string StateOf(Watch& w) {
  Refresh(w.key->hive);
  Key* k = Find(w.key->hive, w.key->path);
  // A deleted key needs a text of its own, since an existing empty key is described by an empty
  // string. Descriptions begin with "V", "K" or "{", so the leading byte 1 cannot clash.
  if (!k) return std::string("\x01gone", 5);
  std::string s;
  Describe(*k, w.subtree, w.filter, &s);
  return s;
}

void SignalWatches() {
  auto& all = Watches();
  for (size_t i = 0; i < all.size();) {
    if (StateOf(*all[i]) != all[i]->state) {
      SetEvent(all[i]->event);
      // The index stays where it is after an erase, because the next watch has moved into this
      // place.
      all.erase(all.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

// Finds changes made by other processes. The inotify events serve just as a wake-up; what changed
// is worked out by comparing states.
void WatcherMain() {
  int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd >= 0) inotify_add_watch(fd, RegistryFolder().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_CREATE);
  for (;;) {
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      // The timeout makes the loop check about twice a second even without events, for instance
      // when the folder could not be watched.
      poll(&p, 1, 500);
      char buf[4096];
      // Empties the queue so that the next poll waits again. The descriptor is non-blocking, so
      // the read fails when nothing is left and ends the loop.
      while (read(fd, buf, sizeof buf) > 0) {
      }
    } else {
      usleep(200000);
    }
    std::lock_guard<std::recursive_mutex> lock(RegMutex());
    if (!Watches().empty()) SignalWatches();
  }
}

}  // namespace

void CheckRegistryWatches() {
  std::lock_guard<std::recursive_mutex> lock(RegMutex());
  if (!Watches().empty()) SignalWatches();
}

// Works on the given text alone and touches neither a hive nor the disk. When saved is not null it
// receives the text that a save would write, also for damaged input, where it holds the records
// that could be read.
bool ParseHiveText(const std::string& text, std::string* problem, std::string* saved) {
  problem->clear();
  std::unique_ptr<Key> root = Parse(text, problem);
  if (saved) {
    *saved = "QMREG 1\n";
    Serialize(*root, saved);
    *saved += "END\n";
  }
  return problem->empty();
}

}  // namespace qmk

using namespace qmk;

// A null or empty subKey gives a second, independent handle to the same key. The requested rights
// are stored with the handle and checked when it is used.
LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard<std::recursive_mutex> lock(RegMutex());
  Target t = Open(key, 0);
  if (t.status != ERROR_SUCCESS) return t.status;
  std::vector<std::string> path = t.path;
  for (const std::string& p : SplitPath(subKey ? subKey : "")) path.push_back(p);
  if (!Find(t.hive, path)) return ERROR_FILE_NOT_FOUND;
  *result = NewKeyHandle(t.hive, path, access & ~static_cast<REGSAM>(KEY_WOW64_64KEY | KEY_WOW64_32KEY));
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                               PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard<std::recursive_mutex> lock(RegMutex());
  std::vector<std::string> parts = SplitPath(subKey ? subKey : "");
  for (const std::string& p : parts)
    if (p.size() > 255) return ERROR_INVALID_PARAMETER;
  {
    // A hive never holds a key deeper than its reader takes.
    Hive* hive;
    std::vector<std::string> above;
    REGSAM parentAccess;
    // A parent at level 250 takes six more levels but not seven, as 257 is over 256. A bad handle
    // passes this test and is refused by Mutate.
    if (Resolve(key, &hive, &above, &parentAccess) && above.size() + parts.size() > kMaxKeyDepth)
      return ERROR_INVALID_PARAMETER;
  }
  bool created = false;
  LSTATUS r = Mutate(key, 0, [&](Key* k, bool* changed) {
    // Missing keys along the way are created too. If the whole path exists, created stays false,
    // the file is not written, and the disposition reports an existing key.
    MakePath(k, parts, &created);
    *changed = created;
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
  if (r != ERROR_SUCCESS) return r;
  Hive* hive;
  std::vector<std::string> path;
  REGSAM parentAccess;
  // This cannot fail: Mutate has just accepted the same handle, and the mutex has been held since.
  Resolve(key, &hive, &path, &parentAccess);
  for (const std::string& p : parts) path.push_back(p);
  *result = NewKeyHandle(hive, path, access & ~static_cast<REGSAM>(KEY_WOW64_64KEY | KEY_WOW64_32KEY));
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  // Null data is accepted with a size of 0 and stores an empty value.
  if (!data && size) return ERROR_NOACCESS;
  std::string n = name ? name : "";
  if (n.size() > 16383) return ERROR_INVALID_PARAMETER;
  // A hive never holds what its reader would refuse.
  if (size > kMaxValueBytes) return ERROR_INVALID_PARAMETER;
  std::string bytes(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const BYTE*>("")), size);
  std::lock_guard<std::recursive_mutex> lock(RegMutex());
  LSTATUS r = Mutate(key, KEY_SET_VALUE, [&](Key* k, bool* changed) {
    Value* v = k->FindValue(n);
    // Setting what is already there succeeds without a write, so programs that store their
    // settings over and over cause no disk syncs or notifications.
    if (v && v->type == type && v->data == bytes) return static_cast<LSTATUS>(ERROR_SUCCESS);
    if (v) {
      // Changing the value in place keeps its position and the spelling of its name, so
      // enumeration order does not shift.
      v->type = type;
      v->data = bytes;
    } else {
      k->AddValue(Value{n, type, bytes});
    }
    *changed = true;
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
  if (r == ERROR_SUCCESS) NoteUserValue(key, n, &bytes);
  return r;
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(RegMutex());
  Target t = Open(key, KEY_QUERY_VALUE);
  if (t.status != ERROR_SUCCESS) return t.status;
  Value* v = t.key->FindValue(name ? name : "");
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  DWORD need = static_cast<DWORD>(v->data.size());
  if (data) {
    // For a 5-byte value and a 4-byte buffer, *size becomes 5 and nothing is copied, so the caller
    // can try again with enough room. With null data the call succeeds and just reports the size.
    if (*size < need) {
      *size = need;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, v->data.data(), need);
  }
  if (size) *size = need;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD, LPDWORD subKeys,
                                LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                                LPDWORD maxValueLen, LPDWORD securityDescriptor, PFILETIME lastWriteTime) {
  std::lock_guard<std::recursive_mutex> lock(RegMutex());
  Target t = Open(key, 0);
  if (t.status != ERROR_SUCCESS) return t.status;
  if (keyClass && classSize && *classSize) keyClass[0] = 0;
  if (classSize) *classSize = 0;
  if (subKeys) *subKeys = static_cast<DWORD>(t.key->children.size());
  // Name lengths are reported without the terminating zero, so a buffer for RegEnumKeyExA needs
  // one byte more.
  if (maxSubKeyLen) {
    *maxSubKeyLen = 0;
    for (auto& [l, c] : t.key->children) *maxSubKeyLen = std::max<DWORD>(*maxSubKeyLen, static_cast<DWORD>(c->name.size()));
  }
  if (maxClassLen) *maxClassLen = 0;
  if (values) *values = static_cast<DWORD>(t.key->values.size());
  if (maxValueNameLen || maxValueLen) {
    DWORD n = 0, d = 0;
    for (const Value& v : t.key->values) {
      n = std::max<DWORD>(n, static_cast<DWORD>(v.name.size()));
      d = std::max<DWORD>(d, static_cast<DWORD>(v.data.size()));
    }
    if (maxValueNameLen) *maxValueNameLen = n;
    if (maxValueLen) *maxValueLen = d;
  }
  if (securityDescriptor) *securityDescriptor = 0;
  if (lastWriteTime) GetSystemTimeAsFileTime(lastWriteTime);
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass,
                             LPDWORD classSize, PFILETIME lastWriteTime) {
  if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(RegMutex());
  Target t = Open(key, 0);
  if (t.status != ERROR_SUCCESS) return t.status;
  if (index >= t.key->children.size()) return ERROR_NO_MORE_ITEMS;
  // Subkeys come in the order of their lower-case names. The index is a position in the current
  // state: after subkey 0 is deleted, the former subkey 1 is at 0.
  auto it = t.key->children.begin();
  std::advance(it, index);
  const std::string& n = it->second->name;
  // The room must include the terminating zero: a name of 3 bytes needs a size of 4, while the
  // size handed back is 3.
  if (*nameSize <= n.size()) return ERROR_MORE_DATA;
  std::memcpy(name, n.c_str(), n.size() + 1);
  *nameSize = static_cast<DWORD>(n.size());
  if (keyClass && classSize && *classSize) keyClass[0] = 0;
  if (classSize) *classSize = 0;
  if (lastWriteTime) GetSystemTimeAsFileTime(lastWriteTime);
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize) {
  // RegEnumKeyExA writes the name's length back through its pointer, so it gets a local copy that
  // is then dropped.
  DWORD size = nameSize;
  return RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                             LPDWORD dataSize) {
  if (!name || !nameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(RegMutex());
  Target t = Open(key, KEY_QUERY_VALUE);
  if (t.status != ERROR_SUCCESS) return t.status;
  if (index >= t.key->values.size()) return ERROR_NO_MORE_ITEMS;
  // Values come in the order they were first set, unlike subkeys, which are sorted.
  const Value& v = t.key->values[index];
  if (*nameSize <= v.name.size()) return ERROR_MORE_DATA;
  std::memcpy(name, v.name.c_str(), v.name.size() + 1);
  *nameSize = static_cast<DWORD>(v.name.size());
  if (type) *type = v.type;
  DWORD need = static_cast<DWORD>(v.data.size());
  if (data) {
    // By now the name, its length and the type have been handed out, so after this failure they
    // are valid and only the data is missing.
    if (*dataSize < need) {
      *dataSize = need;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, v.data.data(), need);
  }
  if (dataSize) *dataSize = need;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR name) {
  std::string n = name ? name : "";
  std::lock_guard<std::recursive_mutex> lock(RegMutex());
  LSTATUS r = Mutate(key, KEY_SET_VALUE, [&](Key* k, bool* changed) {
    // A missing value is an error that leaves the tree alone, so Mutate writes nothing.
    if (!k->RemoveValue(n)) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    *changed = true;
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
  if (r == ERROR_SUCCESS) NoteUserValue(key, n, nullptr);
  return r;
}

// Deletes a subkey together with its values. The key of the handle itself cannot be deleted this
// way, since an empty subKey is refused. Handles still open on the deleted key get
// ERROR_KEY_DELETED until a key with the same path exists again.
LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  std::vector<std::string> parts = SplitPath(subKey ? subKey : "");
  if (parts.empty()) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(RegMutex());
  return Mutate(key, 0, [&](Key* k, bool* changed) {
    Key* parent = k;
    // Stops one part short of the end, at the parent, because the entry is erased from the
    // parent's map. For A\B\C it walks A and B.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      parent = parent->Child(parts[i]);
      if (!parent) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    }
    Key* victim = parent->Child(parts.back());
    if (!victim) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    if (!victim->children.empty()) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);  // subkeys first
    parent->children.erase(Lower(parts.back()));
    *changed = true;
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
}

LSTATUS WINAPI RegFlushKey(HKEY key) {
  std::lock_guard<std::recursive_mutex> lock(RegMutex());
  Hive* hive;
  std::vector<std::string> path;
  REGSAM access;
  // The handle is still checked, so a closed one is reported as it is by the other calls.
  if (!Resolve(key, &hive, &path, &access)) return ERROR_INVALID_HANDLE;
  return ERROR_SUCCESS;  // every change is already on disk
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  std::lock_guard<std::recursive_mutex> lock(RegMutex());
  auto* k = reinterpret_cast<KeyHandle*>(key);
  // Erasing also tests the handle: a second close finds nothing and returns an error instead of
  // freeing the memory twice.
  if (!LiveKeys().erase(k)) return ERROR_INVALID_HANDLE;
  auto& all = Watches();
  for (size_t i = 0; i < all.size();) {
    if (all[i]->key == k) {
      SetEvent(all[i]->event);  // as on Windows, closing the key ends its watch
      all.erase(all.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  delete k;
  return ERROR_SUCCESS;
}

// Registers a watch that fires once; a caller that wants further changes must call again. Without
// the asynchronous flag the call creates its own event and waits on it.
LSTATUS WINAPI RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD filter, HANDLE event, BOOL asynchronous) {
  HANDLE own = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(RegMutex());
    auto* k = reinterpret_cast<KeyHandle*>(key);
    if (!LiveKeys().count(k)) return ERROR_INVALID_HANDLE;  // the roots cannot be watched here
    if (asynchronous && !event) return ERROR_INVALID_PARAMETER;
    // A manual-reset event stays set, so a change that comes between releasing the mutex and
    // starting to wait is not lost.
    if (!asynchronous) event = own = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Ref<Object> target = Lookup(event);
    if (!target || target->kind() != Object::kEvent) return ERROR_INVALID_HANDLE;
    auto w = std::make_unique<Watch>(Watch{k, watchSubtree != FALSE, filter, event, std::move(target), ""});
    // The starting state is taken under the same lock that queues the watch, so no change made
    // through this process can slip in between.
    w->state = StateOf(*w);
    Watches().push_back(std::move(w));
    // The thread starts with the first watch, so a process that watches nothing has no extra
    // thread. The mutex guards the flag.
    static bool started = false;
    if (!started) {
      started = true;
      std::thread(WatcherMain).detach();
    }
  }
  if (own) {
    // The wait happens outside the block above, with the mutex released; otherwise no thread could
    // make the change being waited for. Closing the key from another thread ends the wait as well.
    WaitForSingleObject(own, INFINITE);
    CloseHandle(own);
  }
  return ERROR_SUCCESS;
}
