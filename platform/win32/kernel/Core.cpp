// Handles, last error, per-user folders and the mapping of Windows paths.
#include "Internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <unordered_set>

namespace qmk {

namespace {
std::mutex& HandleMutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<Object*>& LiveHandles() {
  static auto* s = new std::unordered_set<Object*>();
  return *s;
}
thread_local DWORD t_lastError = 0;
thread_local bool t_inCrashHandler = false;

// The handle lock as the fatal-signal handler takes it: it never waits for a
// thread that may itself wait on the crashed one (a lock held inside malloc),
// and gives up after about 100 ms.
bool LockForCrashHandler() {
  for (int i = 0; i < 100; ++i) {
    if (HandleMutex().try_lock()) return true;
    struct timespec ms {0, 1000000};
    nanosleep(&ms, nullptr);
  }
  return false;
}
}  // namespace

bool InCrashHandler() { return t_inCrashHandler; }

DWORD Object::Wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

HANDLE NewHandle(Object* object) {
  std::lock_guard<std::mutex> lock(HandleMutex());
  LiveHandles().insert(object);
  return static_cast<HANDLE>(object);
}

Ref<Object> Lookup(HANDLE handle) {
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return Ref<Object>();
  }
  std::unique_lock<std::mutex> lock(HandleMutex(), std::defer_lock);
  if (!t_inCrashHandler) {
    lock.lock();
  } else if (LockForCrashHandler()) {
    lock = std::unique_lock<std::mutex>(HandleMutex(), std::adopt_lock);
  } else {
    SetLastError(ERROR_BUSY);
    return Ref<Object>();
  }
  auto* o = static_cast<Object*>(handle);
  if (LiveHandles().count(o) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return Ref<Object>();
  }
  o->AddRef();
  return Ref<Object>(o);
}

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
    case ENOSPC: return ERROR_DISK_FULL;
    case ENOTEMPTY: return 145;     // ERROR_DIR_NOT_EMPTY
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ELOOP: return 1921;  // ERROR_CANT_RESOLVE_FILENAME
    default: return ERROR_INVALID_FUNCTION;
  }
}

BOOL FailErrno() {
  SetLastError(ErrorFromErrno(errno));
  return FALSE;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
  if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// ---- Paths -------------------------------------------------------------------

namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Finds a name in a folder without regard to case; exact matches were tried
// before. The first match in byte order wins, so the choice is stable.
bool FindNoCase(const std::string& folder, const std::string& name, std::string* found) {
  DIR* d = opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0 && (!ok || std::strcmp(e->d_name, found->c_str()) < 0)) {
      *found = e->d_name;
      ok = true;
    }
  }
  closedir(d);
  return ok;
}

std::string FixCase(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  bool absolute = path[0] == '/';
  std::string out = absolute ? "/" : "";
  size_t pos = absolute ? 1 : 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    bool last = slash == std::string::npos;
    if (!part.empty()) {
      std::string candidate = out + part;
      std::string found;
      if (part == "." || part == ".." || Exists(candidate)) {
        out = candidate;
      } else if (FindNoCase(out.empty() ? "." : out, part, &found)) {
        out += found;
      } else {
        // Not there in any case: the rest stays as written (a new file).
        out += path.substr(pos);
        return out;
      }
    }
    if (last) break;
    out += "/";
    pos = slash + 1;
  }
  return out;
}

}  // namespace

std::string MapPath(const char* path) {
  if (!path) return std::string();
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  if (s.rfind("//?/", 0) == 0) s.erase(0, 4);
  if (s.size() >= 2 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) && s[1] == ':') {
    s.erase(0, 2);
  }
  std::string collapsed;
  collapsed.reserve(s.size());
  for (char c : s) {
    if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
    collapsed += c;
  }
  return FixCase(collapsed);
}

std::string ToWindowsPath(const std::string& native) {
  std::string s = native;
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

std::string ExecutablePath() {
  static const std::string path = [] {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }();
  return path;
}

std::string ExecutableFolder() {
  std::string p = ExecutablePath();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : p.substr(0, slash));
}

bool MakeFolders(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  std::string cur;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    cur = path.substr(0, slash);
    if (!cur.empty() && mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  struct stat st;
  return __real_stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsUnder(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string();
}

std::string UserHome() {
  std::string h = Env("HOME");
  if (!h.empty()) return h;
  if (passwd* pw = getpwuid(getuid())) return pw->pw_dir;
  return "/tmp";
}

// A private folder: created 0700 and, when it already exists, required to
// be a real folder of this user (never a symbolic link planted by another)
// that this user may write. One that is not is not used: the path handed
// out instead lies below /dev/null, where nothing can be read or made, so
// the folder's service (logs, registry writes, named objects) is off just as
// on a folder that cannot be written. Each such folder is named once.
std::string PrivateFolder(const std::string& path) {
  MakeFolders(path, 0700);
  struct stat st;
  const char* why = nullptr;
  if (lstat(path.c_str(), &st) != 0) {
    why = "it cannot be made";
  } else if (!S_ISDIR(st.st_mode)) {
    why = "it is not a folder";
  } else if (st.st_uid != geteuid()) {
    why = "it belongs to another user";
  } else if (!(st.st_mode & S_IWUSR) || access(path.c_str(), W_OK) != 0) {
    why = "it is read-only";
  }
  if (!why) {
    if ((st.st_mode & 077) != 0) chmod(path.c_str(), 0700);
    return path;
  }
  static std::mutex mutex;
  static std::set<std::string> told;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (told.insert(path).second)
      std::fprintf(stderr, "quellmoor: the folder %s is not used (%s); the program runs without it\n", path.c_str(),
                   why);
  }
  return "/dev/null" + path;
}

std::string XdgFolder(const char* var, const char* fallback) {
  std::string v = Env(var);
  return v.empty() ? UserHome() + "/" + fallback : v;
}

}  // namespace

std::string RegistryFolder() {
  std::string home = Env("QUELLMOOR_HOME");
  return PrivateFolder(home.empty() ? XdgFolder("XDG_CONFIG_HOME", ".config") + "/quellmoor/registry"
                                    : home + "/config/registry");
}

std::string SystemFolder() {
  std::string home = Env("QUELLMOOR_HOME");
  return PrivateFolder(home.empty() ? XdgFolder("XDG_STATE_HOME", ".local/state") + "/quellmoor" : home + "/state");
}

std::string DataFolder() {
  std::string home = Env("QUELLMOOR_HOME");
  return PrivateFolder(home.empty() ? XdgFolder("XDG_DATA_HOME", ".local/share") + "/quellmoor" : home + "/data");
}

std::string RuntimeFolder() {
  std::string home = Env("QUELLMOOR_HOME");
  if (!home.empty()) return PrivateFolder(home + "/run");
  std::string rt = Env("XDG_RUNTIME_DIR");
  if (!rt.empty()) return PrivateFolder(rt + "/quellmoor");
  // Never a shared folder such as /tmp, where another user could plant it.
  return PrivateFolder(XdgFolder("XDG_CACHE_HOME", ".cache") + "/quellmoor/run");
}

std::string TempFolder() {
  std::string home = Env("QUELLMOOR_HOME");
  if (!home.empty()) return PrivateFolder(home + "/tmp");
  std::string rt = Env("XDG_RUNTIME_DIR");
  if (!rt.empty()) return PrivateFolder(rt + "/quellmoor/tmp");
  return PrivateFolder(XdgFolder("XDG_CACHE_HOME", ".cache") + "/quellmoor/tmp");
}

std::string PicturesFolder() {
  std::string home = Env("QUELLMOOR_HOME");
  if (!home.empty()) return home + "/pictures";
  std::string dir = Env("XDG_PICTURES_DIR");
  if (dir.empty()) {
    // user-dirs.dirs: XDG_PICTURES_DIR="$HOME/Pictures"
    std::ifstream in(XdgFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("XDG_PICTURES_DIR=", 0) != 0) continue;
      std::string v = line.substr(17);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      if (v.rfind("$HOME", 0) == 0) v = UserHome() + v.substr(5);
      if (!v.empty() && v[0] == '/') dir = v;
    }
  }
  return dir.empty() ? UserHome() + "/Pictures" : dir;
}

bool ReadProcFile(const char* path, std::string* text) {
  text->clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      text->append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // A process that has just ended answers ESRCH here.
      close(fd);
      text->clear();
      return false;
    }
  }
  close(fd);
  return true;
}

unsigned long long ProcessStartTime(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  std::string text;
  if (!ReadProcFile(path, &text)) return 0;
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // Field 22 (starttime); fields after the name start at 3.
  const char* p = text.c_str() + close + 2;
  for (int field = 3; field < 22 && *p; ++field) {
    p = std::strchr(p, ' ');
    if (!p) return 0;
    ++p;
  }
  return std::strtoull(p, nullptr, 10);
}

}  // namespace qmk

DWORD WINAPI GetLastError() { return qmk::t_lastError; }
void WINAPI SetLastError(DWORD error) { qmk::t_lastError = error; }
void QmSetCrashHandlerThread(bool inHandler) { qmk::t_inCrashHandler = inHandler; }

BOOL WINAPI CloseHandle(HANDLE handle) {
  qmk::Object* o = static_cast<qmk::Object*>(handle);
  // The pseudo handles of the current process and thread close as a no-op.
  if (handle == (HANDLE)(LONG_PTR)-1 || handle == (HANDLE)(LONG_PTR)-2) return TRUE;
  if (!handle) return qmk::Fail(ERROR_INVALID_HANDLE);
  // Freeing needs the heap: the crash handler's handles stay until the end.
  if (qmk::t_inCrashHandler) return TRUE;
  {
    std::lock_guard<std::mutex> lock(qmk::HandleMutex());
    if (!handle || qmk::LiveHandles().erase(o) == 0) return qmk::Fail(ERROR_INVALID_HANDLE);
  }
  o->OnClose();
  o->Release();
  return TRUE;
}
