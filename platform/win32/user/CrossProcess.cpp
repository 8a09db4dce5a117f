// Windows of other processes of the user. Each process with top-level windows
// binds a Unix datagram socket in the per-user runtime folder (0700) and
// publishes its windows (handle, class, title) in a list file beside it.
// FindWindowA/FindWindowExA read the lists; PostMessageA and broadcasts to
// such a window go out as fixed-size datagrams carrying integers only, which
// PeekMessageA drains without blocking. The sender's uid comes from the
// kernel (SO_PASSCRED), never from the datagram.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>

#include "win32/kernel/Internal.h"
#include "win32/user/DesktopWindows.h"
#include "win32/user/WindowInternal.h"
#include "win32/user/WindowProvider.h"

namespace qmuser {
namespace {

// On a little-endian machine the bytes in memory read Q, M, W, M. CheckDatagram compares it as an
// integer, so sender and receiver must share a byte order.
constexpr uint32_t kMagic = 0x4D574D51;  // "QMWM"
constexpr uint16_t kVersion = 1;

// Sent and received as raw memory, so the field order matters: 4+2+2+8+4+4+8+8 bytes fill 40 with
// no padding. A change of layout needs a new kVersion, or processes still running the old layout
// would misread the fields.
struct Datagram {
  uint32_t magic;
  uint16_t version;
  uint16_t reserved;
  uint64_t target;  // the receiver's own handle value, or HWND_BROADCAST
  uint32_t message;
  // Informational: DrainForeignMessages names a sender by the pid in the kernel's credentials, not
  // by this field.
  uint32_t senderPid;
  uint64_t wParam;
  int64_t lParam;
};
static_assert(sizeof(Datagram) == 40, "the datagram layout is part of the protocol");

// One window of another process as its list last described it. The address of the copy held in
// Proxies() serves as the window's HWND in this process.
struct Foreign {
  int pid = 0;
  // Together with pid this identifies the process even after the system has given the same pid to
  // a new one.
  unsigned long long start = 0;
  // The handle value as the owner knows it. Here it is only a number to compare and to send back,
  // not a pointer to follow.
  uint64_t remote = 0;
  std::string className;
  std::string title;
};

// Guards the socket state and the proxy map. FindWindowExA and GetClassNameA reach it while
// holding WindowLock, so the order is WindowLock first; taking WindowLock under g_lock could
// deadlock. It is not recursive.
std::mutex g_lock;
// Stays -1 until bind has succeeded. Until then DrainForeignMessages has nothing to read and
// SendDatagram opens a temporary socket for each message.
int g_socket = -1;
// Set by the first attempt, successful or not, so a failed bind is not retried. PublishWindows
// also reads it to decide whether an empty list is still worth writing.
bool g_bindTried = false;
std::string g_folder;
// Kept for the process, so a handle stays the same for the same window (map
// nodes do not move).
std::map<std::pair<int, uint64_t>, Foreign>& Proxies() {
  static std::map<std::pair<int, uint64_t>, Foreign> proxies;
  return proxies;
}

std::string Folder() {
  if (g_folder.empty()) {
    g_folder = qmk::RuntimeFolder() + "/windows";
    qmk::MakeFolders(g_folder, 0700);
  }
  return g_folder;
}

std::string SocketPath(int pid) { return Folder() + "/" + std::to_string(pid) + ".sock"; }
std::string ListPath(int pid) { return Folder() + "/" + std::to_string(pid) + ".list"; }

bool MakeAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // Leaves room for the terminator, which the memset above has already written: with Linux's
  // 108-byte sun_path the longest accepted path has 107 bytes.
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size());
  return true;
}

unsigned long long SelfStart() {
  static const unsigned long long start = qmk::ProcessStartTime(getpid());
  return start;
}

// Binds this process's socket once (lock held).
void EnsureSocketLocked() {
  if (g_bindTried) return;
  g_bindTried = true;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  int on = 1;
  // Without this option recvmsg delivers no credentials, and CheckDatagram would refuse each
  // datagram as coming from another user. It is set before bind so that it holds from the first
  // datagram on.
  setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  sockaddr_un addr;
  std::string path = SocketPath(getpid());
  if (!MakeAddress(path, &addr)) {
    std::fprintf(stderr, "user32: the runtime folder's path is too long for a message socket\n");
    close(fd);
    return;
  }
  // bind fails with EADDRINUSE on an existing path even when no process has that socket open any
  // more.
  unlink(path.c_str());  // a leftover of a dead process with our id
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::fprintf(stderr, "user32: cannot bind the message socket: %s\n", std::strerror(errno));
    close(fd);
    return;
  }
  g_socket = fd;
}

// Tabs separate the fields of a list line and newlines separate the windows, so neither may appear
// inside a text. Other processes see and search the replaced form: a title "a<tab>b" is found as
// "a b".
std::string Clean(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return r;
}

void RemoveEntries(int pid) {
  unlink(ListPath(pid).c_str());
  unlink(SocketPath(pid).c_str());
}

// Comparing start times catches a reused pid: if a list says 812 started at 1000 and the present
// 812 started at 2000, the publisher is gone. A start of 0 counts as unknown and thus as dead.
bool Alive(int pid, unsigned long long start) {
  return pid > 0 && start != 0 && qmk::ProcessStartTime(pid) == start;
}

// Another process's published windows, in its z order; false (entries
// removed) when that process is gone.
bool ReadList(int pid, std::vector<Foreign>* out) {
  std::ifstream in(ListPath(pid));
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned long long start = 0;
  std::vector<ForeignListEntry> entries;
  // A list that cannot be decoded is passed over but left in place; entries are removed only once
  // the process is known to be dead.
  if (!DecodeWindowList(text, pid, &start, &entries)) return false;
  if (!Alive(pid, start)) {
    RemoveEntries(pid);
    return false;
  }
  for (ForeignListEntry& e : entries) {
    Foreign f;
    f.pid = pid;
    f.start = start;
    f.remote = e.remote;
    f.className = std::move(e.className);
    f.title = std::move(e.title);
    out->push_back(std::move(f));
  }
  return true;
}

std::vector<int> OtherPids() {
  std::vector<int> pids;
  DIR* d = opendir(Folder().c_str());
  if (!d) return pids;
  while (dirent* e = readdir(d)) {
    const char* dot = std::strrchr(e->d_name, '.');
    // strrchr finds the last dot, so "812.list.new", a list still being written by PublishWindows,
    // has the suffix ".new" and is skipped.
    if (!dot || std::strcmp(dot, ".list") != 0) continue;
    int pid = std::atoi(e->d_name);
    if (pid > 0 && pid != getpid()) pids.push_back(pid);
  }
  closedir(d);
  // readdir promises no order. FindForeignWindow resumes after a given handle in a separate call,
  // so the processes must come in the same sequence each time.
  std::sort(pids.begin(), pids.end());
  return pids;
}

// Finds or creates the entry for this process and window, then refreshes its class and title. The
// node's address is unaffected by the refresh, so a repeated search returns the same HWND.
HWND ProxyFor(const Foreign& f) {
  std::lock_guard<std::mutex> lock(g_lock);
  Foreign& p = Proxies()[{f.pid, f.remote}];
  p = f;
  return reinterpret_cast<HWND>(&p);
}

// Compares addresses and never follows hwnd, so a handle of another kind or a stale value can be
// passed. Nothing here erases a proxy, so the returned pointer stays valid.
const Foreign* AsForeign(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_lock);
  for (auto& [key, p] : Proxies())
    if (reinterpret_cast<HWND>(&p) == hwnd) return &p;
  return nullptr;
}

bool EqualNoCase(const std::string& a, const char* b) {
  // A null pattern matches any text, as a null class or title does in FindWindowA. An empty
  // pattern matches only an empty text.
  if (!b) return true;
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

// True means the kernel queued the whole datagram at the receiver, not that the receiver has read
// it. A full queue gives false at once instead of blocking the caller.
bool SendDatagram(int pid, const Datagram& d) {
  sockaddr_un addr;
  if (!MakeAddress(SocketPath(pid), &addr)) return false;
  int fd;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    EnsureSocketLocked();
    fd = g_socket;
  }
  bool own = fd >= 0;
  // A sender needs no bound address, so a process whose own bind failed can still post.
  if (!own) fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t n = sendto(fd, &d, sizeof d, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // close below may overwrite errno, so it is saved first.
  int err = errno;
  if (!own) close(fd);
  if (n == (ssize_t)sizeof d) return true;
  // Either no process has the socket file open or the file is missing, so the entries are stale.
  // Other errors, such as a full queue, leave them alone.
  if (err == ECONNREFUSED || err == ENOENT) RemoveEntries(pid);
  return false;
}

void Drop(const char* why, int pid) {
  std::fprintf(stderr, "user32: dropped a message datagram from process %d: %s\n", pid, why);
}

}  // namespace

// Example: "QMWIN 1 812 55123" followed by "1f40<tab>Notepad<tab>Untitled" gives start 55123 and
// one entry with remote 8000 (0x1f40), when pid is 812. A header that names another pid fails the
// whole list.
bool DecodeWindowList(const std::string& text, int pid, unsigned long long* start, std::vector<ForeignListEntry>* out) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line)) return false;
  int filePid = 0;
  if (std::sscanf(line.c_str(), "QMWIN 1 %d %llu", &filePid, start) != 2 || filePid != pid) return false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string handle, cls, title;
    if (!std::getline(fields, handle, '\t') || !std::getline(fields, cls, '\t')) continue;
    // The title is the rest of the line. It may be empty or absent, and the window is still kept.
    std::getline(fields, title);
    uint64_t remote = std::strtoull(handle.c_str(), nullptr, 16);
    // strtoull gives 0 for a field that is not hexadecimal, so such lines drop out together with
    // null handles.
    if (remote) out->push_back({remote, cls, title});
  }
  return true;
}

// Returns null when the datagram is accepted, otherwise the reason for the log. The output
// parameters are written only on acceptance.
const char* CheckDatagram(const void* data, size_t size, bool truncated, bool sameUser, UINT* message, uint64_t* target,
                          WPARAM* wParam, LPARAM* lParam) {
  Datagram d;
  // The size must be checked before the memcpy below, which reads a full Datagram from data.
  if (size != sizeof d || truncated) return "wrong size";
  if (!sameUser) return "another user";
  std::memcpy(&d, data, sizeof d);
  if (d.magic != kMagic || d.version != kVersion) return "unknown version";
  // WM_SETTINGCHANGE passes only with a zero lParam, the form BroadcastForeign sends.
  if (CarriesPointer(d.message) && !(d.message == WM_SETTINGCHANGE && d.lParam == 0))
    return "a message that carries a pointer";
  *message = d.message;
  *target = d.target;
  *wParam = (WPARAM)d.wParam;
  *lParam = (LPARAM)d.lParam;
  return nullptr;
}

// A pointer means something only in the address space it came from. PostForeign and
// BroadcastForeign check before sending, and CheckDatagram checks again because a datagram need
// not have come through them.
bool CarriesPointer(UINT message) {
  switch (message) {
    case WM_CREATE: case WM_NCCREATE: case WM_SETTEXT: case WM_GETTEXT: case WM_GETMINMAXINFO:
    case WM_WINDOWPOSCHANGING: case WM_WINDOWPOSCHANGED: case WM_NCCALCSIZE: case WM_SETTINGCHANGE:
    case WM_TIMER: case WM_POWERBROADCAST: case 0x004A /* WM_COPYDATA */: case 0x004E /* WM_NOTIFY */:
    case 0x002B /* WM_DRAWITEM */: case 0x002C /* WM_MEASUREITEM */: case 0x002D /* WM_DELETEITEM */:
    case 0x0039 /* WM_COMPAREITEM */:
      return true;
    default:
      return false;
  }
}

void PublishWindows() {
  std::vector<std::string> lines;
  {
    // The windows are copied to text under WindowLock, and the lock is released before g_lock is
    // taken and any file is written.
    std::lock_guard<std::recursive_mutex> lock(WindowLock());
    std::vector<HWND> shown;
    ScreenTopLevels(&shown);
    for (HWND h : shown) {
      Window* w = FromHwnd(h);
      char handle[32];
      // Other processes send this value back as Datagram::target, and DrainForeignMessages turns
      // it into a handle again.
      std::snprintf(handle, sizeof handle, "%llx", (unsigned long long)reinterpret_cast<uintptr_t>(w));
      lines.push_back(std::string(handle) + "\t" + Clean(w->className) + "\t" + Clean(w->text));
    }
  }
  std::lock_guard<std::mutex> lock(g_lock);
  if (lines.empty() && !g_bindTried) return;  // never had a window: publish nothing
  // The bind comes before the list is published, so a process that finds a window in the list can
  // already reach its socket.
  EnsureSocketLocked();
  std::string path = ListPath(getpid());
  // Readers take no lock. Writing beside the list and renaming over it lets them see either the
  // old list or the new one, never half of one.
  std::string temp = path + ".new";
  {
    // The inner scope closes the stream, and so flushes it, before the rename.
    std::ofstream out(temp, std::ios::trunc);
    out << "QMWIN 1 " << getpid() << " " << SelfStart() << "\n";
    for (const std::string& l : lines) out << l << "\n";
  }
  if (rename(temp.c_str(), path.c_str()) != 0) unlink(temp.c_str());
}

void DrainForeignMessages() {
  int fd;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    fd = g_socket;
  }
  if (fd < 0) return;
  bool registryChecked = false;
  for (;;) {
    Datagram d;
    char control[CMSG_SPACE(sizeof(ucred))];
    iovec iov{&d, sizeof d};
    // recvmsg overwrites the control length and flags, so the header is built afresh for each
    // datagram.
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    // A longer datagram shows as MSG_TRUNC, a shorter one by its size.
    ssize_t n = recvmsg(fd, &mh, MSG_DONTWAIT);
    if (n < 0) return;
    int senderPid = 0;
    // Stays false when no credentials arrive, which makes CheckDatagram refuse the datagram.
    bool uidOk = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        senderPid = cred.pid;
        uidOk = cred.uid == geteuid() || cred.uid == getuid();
      }
    }
    UINT message = 0;
    uint64_t target = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    if (const char* why = CheckDatagram(&d, n < 0 ? 0 : (size_t)n, (mh.msg_flags & MSG_TRUNC) != 0, uidOk, &message,
                                        &target, &wParam, &lParam)) {
      Drop(why, senderPid);
      continue;
    }
    std::vector<HWND> targets;
    {
      std::lock_guard<std::recursive_mutex> lock(WindowLock());
      if (target == (uint64_t)(uintptr_t)HWND_BROADCAST) {
        ScreenTopLevels(&targets);
      } else {
        HWND h = reinterpret_cast<HWND>((uintptr_t)target);
        Window* w = FromHwnd(h);
        // An ordinary child is refused. A child with an SDL window of its own sits on the desktop
        // and is published like a top-level window.
        if (w && (!w->parent || w->sdl)) targets.push_back(h);
      }
    }
    // A broadcast that finds no window here is normal and goes unreported; a single handle that no
    // longer fits is logged.
    if (targets.empty() && target != (uint64_t)(uintptr_t)HWND_BROADCAST) {
      Drop("no such window", senderPid);
      continue;
    }
    // What the sender wrote to the registry before it sent (a new desktop
    // picture and its WM_SETTINGCHANGE) reaches the watches first.
    if (!registryChecked) {
      qmk::CheckRegistryWatches();
      registryChecked = true;
    }
    // WindowLock is released by now, so posting does not happen under it.
    for (HWND h : targets) {
      MSG m{};
      m.hwnd = h;
      m.message = message;
      m.wParam = wParam;
      m.lParam = lParam;
      m.time = GetTickCount();
      PostToWindowThread(m);
    }
  }
}

bool IsForeignWindow(HWND hwnd) { return AsForeign(hwnd) != nullptr; }

// A proxy outlives its window, so the owner's list is read again: the process must still run and
// still publish this handle.
bool IsLiveForeignWindow(HWND hwnd) {
  const Foreign* f = AsForeign(hwnd);
  if (!f) return false;
  std::vector<Foreign> list;
  if (!ReadList(f->pid, &list)) return false;
  return std::any_of(list.begin(), list.end(), [&](const Foreign& g) { return g.remote == f->remote; });
}

// Answers from the proxy as the last search left it, without reading the list again. Null outputs
// are skipped.
bool ForeignInfo(HWND hwnd, std::string* className, std::string* title, DWORD* pid) {
  const Foreign* f = AsForeign(hwnd);
  if (!f) return false;
  if (className) *className = f->className;
  if (title) *title = f->title;
  if (pid) *pid = (DWORD)f->pid;
  return true;
}

BOOL PostForeign(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (CarriesPointer(message)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Foreign f;
  if (const Foreign* p = AsForeign(hwnd)) f = *p;
  else {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The socket path contains only the pid, so without this check a message could reach a new
  // process that has taken over the id.
  if (!Alive(f.pid, f.start)) {
    RemoveEntries(f.pid);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Datagram d{kMagic, kVersion, 0, f.remote, message, (uint32_t)getpid(), (uint64_t)wParam, (int64_t)lParam};
  if (!SendDatagram(f.pid, d)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL BroadcastForeign(UINT message, WPARAM wParam, LPARAM lParam) {
  // A setting change goes out without its section text (a pointer of ours):
  // the receivers' re-checks need only wParam.
  if (message == WM_SETTINGCHANGE) lParam = 0;
  else if (CarriesPointer(message)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Datagram d{kMagic, kVersion, 0, (uint64_t)(uintptr_t)HWND_BROADCAST, message, (uint32_t)getpid(),
             (uint64_t)wParam, (int64_t)lParam};
  for (int pid : OtherPids()) {
    std::vector<Foreign> list;
    // One unreachable receiver does not stop the others, and the result stays TRUE. A process
    // whose list is empty has no window to receive anything.
    if (ReadList(pid, &list) && !list.empty()) SendDatagram(pid, d);
  }
  return TRUE;
}

HWND FindForeignWindow(HWND after, const char* className, const char* title) {
  bool passed = after == nullptr;
  for (int pid : OtherPids()) {
    std::vector<Foreign> list;
    if (!ReadList(pid, &list)) continue;
    for (const Foreign& f : list) {
      // The proxy is needed even for windows being skipped, since `after` can only be recognised
      // by its proxy's address. With windows A, B, C and after = B, the first candidate is C.
      HWND h = ProxyFor(f);
      if (!passed) {
        passed = h == after;
        continue;
      }
      if (EqualNoCase(f.className, className) && EqualNoCase(f.title, title)) return h;
    }
  }
  return nullptr;
}

// Tests send raw datagrams to prove what is dropped.
std::string MessageSocketPath(int pid) { return SocketPath(pid); }

}  // namespace qmuser

using namespace qmuser;

UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // FNV-1a of the lower-case name: the same number in every process.
  uint32_t h = 2166136261u;
  for (const char* p = name; *p; ++p) {
    h ^= (uint8_t)std::tolower((unsigned char)*p);
    h *= 16777619u;
  }
  // Maps the hash into 0xC000 to 0xFFFF, the range Windows uses for registered messages. "a" and
  // "A" both hash to 0xE40C292C, whose remainder is 0x292C, giving 0xE92C.
  return 0xC000u + (h % 0x4000u);
}

namespace {

bool LocalMatches(Window* w, LPCSTR className, LPCSTR title) {
  // An atom is a small number in a pointer's place, so it must be turned away before EqualNoCase
  // reads it as a string.
  if (className && reinterpret_cast<uintptr_t>(className) <= 0xFFFF) return false;  // atoms: not kept per window
  return EqualNoCase(w->className, className) && EqualNoCase(w->text, title);
}

}  // namespace

namespace {

// The provider's windows among the candidates: the children of one of its
// windows, or its top-level windows after ours. Sets *passed once childAfter
// (null: at once) has gone by.
HWND FindProvided(HWND parent, bool topLevel, HWND* childAfter, LPCSTR className, LPCSTR title) {
  const WindowProvider* p = topLevel ? CurrentProvider() : ProviderOf(parent);
  if (!p) return nullptr;
  std::vector<HWND> list;
  if (topLevel) p->topLevels(&list);
  else p->children(parent, &list);
  bool passed = *childAfter == nullptr;
  for (HWND h : list) {
    if (!passed) {
      passed = h == *childAfter;
      continue;
    }
    if ((!className || reinterpret_cast<uintptr_t>(className) > 0xFFFF) && EqualNoCase(p->className(h), className) &&
        EqualNoCase(p->text(h), title))
      return h;
  }
  // Null tells the caller that the next source starts at its first window; otherwise childAfter
  // was not among these.
  if (passed) *childAfter = nullptr;
  return nullptr;
}

}  // namespace

// Top-level windows are searched in a fixed order: ours, the provider's, then other processes'.
// childAfter shows which source to resume in, and the sources before it are skipped.
HWND WINAPI FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR title) {
  bool topLevel = !parent || parent == GetDesktopWindow();
  EnsureDesktopWindows(topLevel ? nullptr : parent, className);
  if (!topLevel && ProviderOf(parent)) return FindProvided(parent, false, &childAfter, className, title);
  if (topLevel && childAfter && ProviderOf(childAfter)) {
    if (HWND h = FindProvided(nullptr, true, &childAfter, className, title)) return h;
    return FindForeignWindow(nullptr, className, title);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(WindowLock());
    if (!topLevel && !FromHwnd(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (!IsForeignWindow(childAfter)) {
      std::vector<Window*> list = topLevel ? TopLevelWindows() : FromHwnd(parent)->children;
      bool passed = childAfter == nullptr;
      for (Window* w : list) {
        if (!passed) {
          passed = ToHwnd(w) == childAfter;
          continue;
        }
        // A window being destroyed is not returned, yet it still works as childAfter, so a walk
        // can continue past it.
        if (!w->destroying && LocalMatches(w, className, title)) return ToHwnd(w);
      }
      if (!topLevel) return nullptr;
      childAfter = nullptr;  // the dialogs and the other processes' windows follow ours
      if (HWND h = FindProvided(nullptr, true, &childAfter, className, title)) return h;
    }
  }
  // Reached with a real parent only when childAfter is a foreign window, which cannot be a child
  // of ours.
  if (!topLevel) return nullptr;
  return FindForeignWindow(childAfter, className, title);
}

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR title) { return FindWindowExA(nullptr, nullptr, className, title); }

namespace {

// More windows than any desktop has: a guard against a list that changes
// while it is walked.
constexpr int kMaxEnumerated = 4096;

// Depth first, each child before its own descendants: A with children A1 and A2, then B, gives A,
// A1, A2, B. The limit counts the whole tree because the recursion shares `out`.
void CollectChildren(HWND parent, std::vector<HWND>* out) {
  for (HWND c = FindWindowExA(parent, nullptr, nullptr, nullptr); c && (int)out->size() < kMaxEnumerated;
       c = FindWindowExA(parent, c, nullptr, nullptr)) {
    out->push_back(c);
    CollectChildren(c, out);
  }
}

// Works on a finished list, so proc may create or destroy windows without disturbing the walk; a
// handle may therefore be dead when its turn comes. The first FALSE from proc stops the walk.
BOOL CallEach(const std::vector<HWND>& list, WNDENUMPROC proc, LPARAM lParam) {
  for (HWND h : list)
    if (!proc(h, lParam)) return FALSE;
  return TRUE;
}

}  // namespace

BOOL WINAPI EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  std::vector<HWND> list;
  for (HWND h = FindWindowExA(nullptr, nullptr, nullptr, nullptr); h && (int)list.size() < kMaxEnumerated;
       h = FindWindowExA(nullptr, h, nullptr, nullptr))
    list.push_back(h);
  return CallEach(list, proc, lParam);
}

BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  if (!parent) return EnumWindows(proc, lParam);
  std::vector<HWND> list;
  CollectChildren(parent, &list);
  return CallEach(list, proc, lParam);
}

int WINAPI GetClassNameA(HWND hwnd, LPSTR out, int maxCount) {
  if (!out || maxCount <= 0) return 0;
  std::string name;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowLock());
    if (Window* w = FromHwnd(hwnd)) name = w->className;
    else if (const WindowProvider* p = ProviderOf(hwnd)) name = p->className(hwnd);
    else if (!ForeignInfo(hwnd, &name, nullptr, nullptr)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  // Leaves a byte for the terminator: "Progman" with maxCount 5 yields "Prog" and returns 4.
  int n = std::min<int>((int)name.size(), maxCount - 1);
  std::memcpy(out, name.data(), n);
  out[n] = 0;
  return n;
}
