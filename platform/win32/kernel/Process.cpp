// Processes: starting programs without a shell, waiting for them, ending
// them, the process list from /proc, and the command line of this process.
#include "Internal.h"
#include <tlhelp32.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

// Handed to posix_spawn and execve, so children get this process's current environment; the
// environment argument of CreateProcessA is ignored.
extern char** environ;

namespace qmk {

// Returns the program name as the first element and the arguments after it. A null or blank
// command line gives an empty list, which CreateProcessA tells apart from a list with an empty
// name.
std::vector<std::string> SplitCommandLine(const char* commandLine) {
  std::vector<std::string> args;
  if (!commandLine) return args;
  const char* p = commandLine;
  while (*p == ' ' || *p == '\t') ++p;
  if (!*p) return args;
  // The program name: up to the closing quote, or to the first blank; no
  // backslash rules here.
  std::string first;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') first += *p++;
    if (*p == '"') ++p;
  } else {
    while (*p && *p != ' ' && *p != '\t') first += *p++;
  }
  args.push_back(first);
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    std::string arg;
    bool quoted = false;
    // An argument ends at a blank outside quotes or at the end of the text, so an unclosed quote
    // takes in everything that is left.
    while (*p) {
      if (!quoted && (*p == ' ' || *p == '\t')) break;
      if (*p == '\\') {
        size_t n = 0;
        while (*p == '\\') ++n, ++p;
        // Backslashes are special only in front of a quote. Two and a quote give one backslash,
        // and the quote is left for the next round to open or close quoting; three and a quote
        // give one backslash and a literal quote.
        if (*p == '"') {
          arg.append(n / 2, '\\');
          if (n % 2) {
            arg += '"';
            ++p;
          }
        } else {
          arg.append(n, '\\');
        }
        continue;
      }
      if (*p == '"') {
        if (quoted && p[1] == '"') {  // "" inside quotes is one quote
          arg += '"';
          p += 2;
          continue;
        }
        // The quote itself is not copied, so a"b c"d becomes the single argument ab cd, and a lone
        // pair of quotes yields an empty argument.
        quoted = !quoted;
        ++p;
        continue;
      }
      arg += *p++;
    }
    args.push_back(arg);
  }
  return args;
}

// The inverse of the argument rules in SplitCommandLine. An empty argument is quoted too, as it
// would otherwise vanish between the blanks.
std::string QuoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Backslashes are held back until the next character is known. One backslash before a quote
    // becomes three, which reads back as one backslash and a literal quote; before other
    // characters they stay as they are.
    out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    if (c == '"') {
      out += '"';
    } else {
      out += c;
    }
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

namespace {

// The regular-file test is needed because a directory can pass the X_OK check as well.
bool IsProgram(const std::string& p) {
  struct stat st;
  return __real_stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

std::string DropWindowsExtension(const std::string& p) {
  size_t dot = p.rfind('.');
  size_t slash = p.rfind('/');
  // A dot before the last slash belongs to a folder, so "/opt/app.exe/tool" stays as it is, while
  // "/opt/Tool.EXE" becomes "/opt/Tool".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return p;
  std::string ext = Lower(p.substr(dot));
  return ext == ".exe" || ext == ".scr" ? p.substr(0, dot) : p;
}

// As written; with ".exe"/".scr" dropped; then the base name next to the
// running executable.
std::string ResolveProgram(const std::string& name) {
  std::string mapped = MapPath(name.c_str());
  if (IsProgram(mapped)) return mapped;
  std::string stem = MapPath(DropWindowsExtension(mapped).c_str());
  if (IsProgram(stem)) return stem;
  std::string base = stem.substr(stem.rfind('/') + 1);
  std::string near = MapPath((ExecutableFolder() + "/" + base).c_str());
  if (IsProgram(near)) return near;
  return std::string();
}

// A reference-counted process object. For a child, the Reap thread calls Finish with the real
// status; for a foreign process, the waiting thread finds out through PollForeign. The mutex
// guards done, exitCode, terminated and terminateCode, while pid and child stay as constructed.
// Once done is set, exitCode no longer changes.
class Process : public Object {
 public:
  explicit Process(pid_t pid, bool child) : Object(kProcess), pid(pid), child(child) {}
  pid_t pid;
  bool child;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  DWORD exitCode = STILL_ACTIVE;
  bool terminated = false;
  DWORD terminateCode = 0;

  // Only the first call counts. A code recorded by TerminateProcess on this object takes the place
  // of the one passed in.
  void Finish(DWORD code) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (done) return;
      exitCode = terminated ? terminateCode : code;
      done = true;
    }
    cv.notify_all();
  }

  DWORD Wait(DWORD ms) override {
    // Must run before the mutex is taken here, since PollForeign and Finish lock it themselves.
    if (!child) PollForeign(ms);
    std::unique_lock<std::mutex> lock(mu);
    if (ms == INFINITE) {
      cv.wait(lock, [&] { return done; });
      return WAIT_OBJECT_0;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }

 private:
  // A process this one did not start: watch it through a pidfd.
  void PollForeign(DWORD ms) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (done) return;
    }
    // A pidfd becomes readable when the process ends, which allows waiting for a process that is
    // not a child, where waitpid would fail.
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
      // The process is already gone. Its exit status is not available to a process that is not its
      // parent, so 0 is recorded.
      if (errno == ESRCH) Finish(0);
      return;
    }
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, ms == INFINITE ? -1 : static_cast<int>(ms));
    close(fd);
    if (r > 0) Finish(0);
  }
};

// The thread handle of a started process: waits like the process.
class ProcessThread : public Object {
 public:
  // Holds its own reference, so waiting on the thread handle still works after the process handle
  // has been closed.
  explicit ProcessThread(Process* p) : Object(kOther), process(p) { p->AddRef(); }
  ~ProcessThread() override { process->Release(); }
  DWORD Wait(DWORD ms) override { return process->Wait(ms); }
  Process* process;
};

// Exit codes given to TerminateProcess, by process id, so that every handle
// of this process sees the code whichever handle ended it.
std::mutex& TerminateMutex() {
  static std::mutex m;
  return m;
}
// Filled by TerminateProcess and emptied by Reap. The map is never destroyed, so detached Reap
// threads can still use it while the program's statics are torn down.
std::map<pid_t, DWORD>& TerminateCodes() {
  static auto* m = new std::map<pid_t, DWORD>();
  return *m;
}

// Body of the detached watcher thread, one for each started child. It blocks until the child ends,
// publishes the exit code and gives back the reference that Spawn took for it.
void Reap(Process* p) {
  int status = 0;
  pid_t r;
  do r = waitpid(p->pid, &status, 0);
  while (r < 0 && errno == EINTR);
  DWORD code = 0;
  // A normal exit keeps its status; death by signal becomes 128 plus the signal number, so SIGSEGV
  // (11) gives 139.
  if (r > 0) code = WIFEXITED(status) ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0);
  {
    std::lock_guard<std::mutex> lock(TerminateMutex());
    auto it = TerminateCodes().find(p->pid);
    if (it != TerminateCodes().end()) {
      // The recorded code is used only if SIGKILL really ended the child; one that exited by
      // itself first keeps its own status in code.
      if (r > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) code = it->second;
      // Removed in either case, because the system may give the same process id to a later child.
      TerminateCodes().erase(it);
    }
  }
  p->Finish(code);
  // The object may be destroyed here, so nothing may use it afterwards.
  p->Release();
}

// Starts argv[0] = program; the new process is reaped by a watcher thread.
DWORD Spawn(const std::string& program, const std::vector<std::string>& args, const char* directory,
            Process** out) {
  // The pointers refer to the strings in args, which stay alive through the posix_spawn call
  // below. The first entry is what the child sees as its name and may differ from program.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string dir;
  if (directory && *directory) {
    dir = MapPath(directory);
    // Changes the folder in the child only; this process keeps its own.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A signal mask survives exec, so the child is given an empty one rather than whatever the
  // calling thread has blocked.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int r = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so errno is not read here.
  if (r != 0) return ErrorFromErrno(r);
  auto* p = new Process(pid, true);
  // Taken before the thread starts, because a short-lived child could be reaped, and this
  // reference released, before Spawn returns. The other reference passes to the caller through
  // out.
  p->AddRef();  // for the watcher
  std::thread(Reap, p).detach();
  *out = p;
  return ERROR_SUCCESS;
}

// Only stored, so that SetErrorMode can return the previous value.
UINT g_errorMode = 0;

// CreateProcessA inside the fatal-signal handler: the command line is split
// into fixed buffers (quotes group, no backslash rules), the program path is
// mapped by its separators and drive prefix only, and the child is cloned
// onto a stack of its own until it runs execve, so neither the heap nor a
// lock is touched and the crashed thread's stack stays as it was.
struct CrashSpawn {
  const char* program;
  char** argv;
};

// Runs in the cloned child, which shares this process's memory until execve. It leaves with _exit
// on failure, since exit would run the parent's exit handlers and flush its stdio buffers.
__attribute__((no_sanitize("address"))) int ExecFromCrashHandler(void* arg) {
  auto* spawn = static_cast<CrashSpawn*>(arg);
  sigset_t none;
  sigemptyset(&none);
  // Undoes the full block set before the clone, which the new program would otherwise inherit.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(spawn->program, spawn->argv, environ);
  _exit(127);
}

BOOL SpawnFromCrashHandler(const char* commandLine, LPPROCESS_INFORMATION info) {
  // Static, so that the crashed thread's stack is not burdened; the function therefore serves one
  // call at a time.
  static char text[4096];
  static char* argv[32];
  if (!commandLine) return Fail(ERROR_INVALID_PARAMETER);
  size_t n = 0, argc = 0;
  const char* p = commandLine;
  // The last slot is kept for the closing null, which leaves room for 31 arguments.
  while (*p && argc + 1 < sizeof(argv) / sizeof(argv[0])) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    argv[argc++] = text + n;
    bool quoted = false;
    for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p) {
      if (*p == '"') {
        quoted = !quoted;
      } else if (n + 1 < sizeof(text)) {
        text[n++] = *p;
      }
    }
    // A full buffer fails the call instead of starting a program with cut-off text.
    if (n + 1 >= sizeof(text)) return Fail(ERROR_INVALID_PARAMETER);
    text[n++] = 0;
  }
  argv[argc] = nullptr;
  if (argc == 0) return Fail(ERROR_INVALID_PARAMETER);
  char* program = argv[0];
  // Setting bit 0x20 turns an ASCII capital into its small letter, so one range test covers both
  // cases. "C:\tools\dump.exe" becomes "/tools/dump.exe" after the loop below.
  if (((program[0] | 0x20) >= 'a' && (program[0] | 0x20) <= 'z') && program[1] == ':') program += 2;
  for (char* c = program; *c; ++c)
    if (*c == '\\') *c = '/';
  if (access(program, X_OK) != 0) return Fail(ERROR_FILE_NOT_FOUND);
  alignas(16) static char stack[64 * 1024];
  static CrashSpawn spawn;
  spawn = {program, argv};
  // Signals stay blocked across the clone so that no handler can run in the child while it shares
  // this process's memory.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  // The stack grows downwards, so clone gets the address of its end. CLONE_VFORK holds this thread
  // until the child has called execve or _exit, which keeps the static buffers untouched in the
  // meantime.
  pid_t pid = clone(ExecFromCrashHandler, stack + sizeof(stack), CLONE_VM | CLONE_VFORK | SIGCHLD, &spawn);
  // Saved at once, since the next call may change errno.
  int err = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return Fail(ErrorFromErrno(err));
  if (info) {
    // Only the ids are reported. Handles would need new objects from the heap, so both are null
    // and the caller cannot wait through them.
    info->dwProcessId = info->dwThreadId = static_cast<DWORD>(pid);
    info->hProcess = info->hThread = nullptr;
  }
  return TRUE;
}

}  // namespace
}  // namespace qmk

using namespace qmk;

BOOL WINAPI CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                           DWORD, LPVOID, LPCSTR currentDirectory, LPSTARTUPINFOA, LPPROCESS_INFORMATION info) {
  // Has to come first, as everything below uses the heap.
  if (InCrashHandler()) return SpawnFromCrashHandler(commandLine, info);
  std::vector<std::string> args = SplitCommandLine(commandLine);
  // The application name decides which file runs, while the command line still supplies the
  // arguments, including the name the child sees.
  std::string name = application && *application ? std::string(application) : (args.empty() ? "" : args[0]);
  if (name.empty()) return Fail(ERROR_INVALID_PARAMETER);
  if (args.empty()) args.push_back(name);
  std::string program = ResolveProgram(name);
  if (program.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  Process* p = nullptr;
  DWORD err = Spawn(program, args, currentDirectory, &p);
  if (err != ERROR_SUCCESS) return Fail(err);
  if (info) {
    info->dwProcessId = static_cast<DWORD>(p->pid);
    info->dwThreadId = static_cast<DWORD>(p->pid);
    // The thread object takes its own reference first, while this function still holds the one
    // that then goes to the process handle.
    info->hThread = NewHandle(new ProcessThread(p));
    info->hProcess = NewHandle(p);
  } else {
    // Nobody wants a handle. The watcher has its own reference and still reaps the child.
    p->Release();
  }
  return TRUE;
}

DWORD WINAPI GetProcessId(HANDLE process) {
  // The current-process value is a constant, not an entry to look up, so it is compared before
  // LookupAs.
  if (process == GetCurrentProcess()) return static_cast<DWORD>(getpid());
  Ref<Process> p = LookupAs<Process>(process, Object::kProcess);
  return p ? static_cast<DWORD>(p->pid) : 0;
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  if (!exitCode) return Fail(ERROR_INVALID_PARAMETER);
  if (process == GetCurrentProcess()) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  Ref<Process> p = LookupAs<Process>(process, Object::kProcess);
  if (!p) return FALSE;
  // No watcher updates a foreign process, so its state is polled here without blocking. This comes
  // before the lock because Wait takes the same mutex. A process still running reports
  // STILL_ACTIVE.
  if (!p->child) p->Wait(0);
  std::lock_guard<std::mutex> lock(p->mu);
  *exitCode = p->exitCode;
  return TRUE;
}

namespace {
// The user's own processes only, as a user without administrator rights
// sees them on Windows (also when this process runs as root).
bool OwnProcess(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d", static_cast<int>(pid));
  struct stat st {};
  // A process's folder in /proc normally belongs to its effective user. A process that has ended
  // makes stat fail and counts as not owned.
  return stat(path, &st) == 0 && st.st_uid == geteuid();
}

// QUELLMOOR_HOME of another process ("" when unset); false when unreadable.
bool HomeOf(pid_t pid, std::string* home) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/environ", static_cast<int>(pid));
  std::string all;
  if (!ReadProcFile(path, &all)) return false;
  home->clear();
  const std::string key = "QUELLMOOR_HOME=";
  // The entries are separated by zero bytes. The key is compared only at the start of an entry, so
  // a variable whose name merely ends in it does not match.
  for (size_t pos = 0; pos < all.size();) {
    size_t end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    if (all.compare(pos, key.size(), key) == 0) *home = all.substr(pos + key.size(), end - pos - key.size());
    pos = end + 1;
  }
  return true;
}
}  // namespace

// Terminate access is given only to processes of this user that share this
// process's QUELLMOOR_HOME (the per-user namespace of named objects), so a
// run under a test home can never end the user's own programs, and no run
// ends another user's.
HANDLE WINAPI OpenProcess(DWORD access, BOOL, DWORD processId) {
  // Signal 0 is not delivered; kill only checks that the process exists and may be signalled.
  if (processId == 0 || kill(static_cast<pid_t>(processId), 0) != 0) {
    SetLastError(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (access & PROCESS_TERMINATE) {
    const char* mine = std::getenv("QUELLMOOR_HOME");
    std::string theirs;
    if (!OwnProcess(static_cast<pid_t>(processId)) || !HomeOf(static_cast<pid_t>(processId), &theirs) ||
        theirs != (mine ? mine : "")) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
  }
  return NewHandle(new Process(static_cast<pid_t>(processId), false));
}

BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode) {
  if (process == GetCurrentProcess()) {
    // _exit skips the flushing that a normal exit does, so buffered output is written first.
    std::fflush(nullptr);
    _exit(static_cast<int>(exitCode));
  }
  Ref<Process> p = LookupAs<Process>(process, Object::kProcess);
  if (!p) return FALSE;
  {
    std::lock_guard<std::mutex> lock(p->mu);
    if (p->done) return Fail(ERROR_ACCESS_DENIED);
    // Recorded before the kill, because Reap may call Finish as soon as the signal takes effect
    // and must find the code in place.
    p->terminated = true;
    p->terminateCode = exitCode;
  }
  {
    std::lock_guard<std::mutex> lock(TerminateMutex());
    // Lets Reap find the code when the process was ended through a handle other than the one it
    // watches.
    TerminateCodes()[p->pid] = exitCode;
  }
  if (kill(p->pid, SIGKILL) != 0) return FailErrno();
  // A foreign process has no Reap thread, so its end is recorded here.
  if (!p->child) p->Finish(exitCode);
  return TRUE;
}

HANDLE WINAPI GetCurrentProcess() { return (HANDLE)(LONG_PTR)-1; }
DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

LPSTR WINAPI GetCommandLineA() {
  // Built once from the zero-separated arguments in /proc and kept for the life of the process, so
  // the returned pointer stays valid. The arguments "/opt/my app/x" and "a b" come out each in
  // quotes, with a blank between.
  static std::string line = [] {
    std::string all;
    ReadProcFile("/proc/self/cmdline", &all);
    std::string out;
    size_t pos = 0;
    bool first = true;
    while (pos < all.size()) {
      size_t end = all.find('\0', pos);
      if (end == std::string::npos) end = all.size();
      std::string arg = all.substr(pos, end - pos);
      if (!first) out += ' ';
      // The program name is quoted whole, the rest by the runtime's rules.
      out += first ? (arg.find_first_of(" \t") != std::string::npos ? "\"" + arg + "\"" : arg) : QuoteArgument(arg);
      first = false;
      pos = end + 1;
    }
    return out;
  }();
  return line.data();
}

// Returns a pointer into the text of GetCommandLineA, past the program name and the blanks after
// it. With no arguments it points at the closing zero, an empty string.
LPSTR QmWinMainCommandLine() {
  LPSTR line = GetCommandLineA();
  if (*line == '"') {
    ++line;
    while (*line && *line != '"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != ' ' && *line != '\t') ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

// Flushes stdio but runs no exit handlers and no static destructors.
void WINAPI ExitProcess(UINT exitCode) {
  std::fflush(nullptr);
  _exit(static_cast<int>(exitCode));
}

UINT WINAPI SetErrorMode(UINT mode) {
  UINT previous = g_errorMode;
  g_errorMode = mode;
  return previous;
}

void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text) std::fputs(text, stderr);
}

// ---- Process list -----------------------------------------------------------------

namespace {
// Holds the process list as it was at creation. The next index is the reading position that Hand
// moves, so one handle supports one walk at a time.
class Snapshot : public Object {
 public:
  Snapshot() : Object(kSnapshot) {}
  std::vector<PROCESSENTRY32> entries;
  size_t next = 0;
};

// Returns false when the stat text cannot be read or parsed, as when a process ends between the
// listing and this call; the snapshot then leaves it out.
bool ReadEntry(int pid, PROCESSENTRY32* e) {
  std::memset(e, 0, sizeof *e);
  e->dwSize = sizeof *e;
  e->th32ProcessID = static_cast<DWORD>(pid);
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  std::string text;
  if (!ReadProcFile(path, &text)) return false;
  // The name may itself contain blanks and brackets, so it runs from the first opening to the last
  // closing one: "42 (a) b) S 1" gives the name "a) b", state S and parent 1.
  size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::string comm = text.substr(open + 1, close - open - 1);
  char state = 0;
  int ppid = 0;
  std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid);
  e->th32ParentProcessID = static_cast<DWORD>(ppid);
  e->cntUsage = 0;
  e->pcPriClassBase = 8;
  // The executable's own file name; the short kernel name when it is hidden.
  std::snprintf(path, sizeof path, "/proc/%d/exe", pid);
  char exe[4096];
  ssize_t n = readlink(path, exe, sizeof exe - 1);
  std::string name = comm;
  if (n > 0) {
    std::string full(exe, static_cast<size_t>(n));
    // The kernel adds this 10-character ending when the running file has been removed or replaced
    // on disk.
    if (full.size() > 10 && full.compare(full.size() - 10, 10, " (deleted)") == 0) full.resize(full.size() - 10);
    name = full.substr(full.rfind('/') + 1);
  }
  std::snprintf(path, sizeof path, "/proc/%d/task", pid);
  if (DIR* d = opendir(path)) {
    // Each entry in the task folder is one thread; the names starting with a dot are the folder
    // links.
    while (dirent* t = readdir(d))
      if (t->d_name[0] != '.') ++e->cntThreads;
    closedir(d);
  }
  // Copies at most MAX_PATH - 1 characters, and the memset above supplies the closing zero.
  std::strncpy(e->szExeFile, name.c_str(), MAX_PATH - 1);
  return true;
}

BOOL Hand(HANDLE snapshot, LPPROCESSENTRY32 entry, bool first) {
  Ref<Snapshot> s = LookupAs<Snapshot>(snapshot, Object::kSnapshot);
  if (!s || !entry) return FALSE;
  // The caller must set dwSize before the call; a smaller structure would be overrun by the copy
  // below.
  if (entry->dwSize < sizeof(PROCESSENTRY32)) return Fail(ERROR_INVALID_PARAMETER);
  // Process32First rewinds, so the same snapshot can be walked again without being rebuilt.
  if (first) s->next = 0;
  if (s->next >= s->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  *entry = s->entries[s->next++];
  return TRUE;
}
}  // namespace

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  if (!(flags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  auto* s = new Snapshot();
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      char* end = nullptr;
      long pid = std::strtol(e->d_name, &end, 10);
      // Keeps only names that are a whole positive number: "self" parses as 0, and trailing
      // characters leave *end non-zero.
      if (pid <= 0 || *end || !OwnProcess(static_cast<pid_t>(pid))) continue;
      PROCESSENTRY32 entry;
      if (ReadEntry(static_cast<int>(pid), &entry)) s->entries.push_back(entry);
    }
    closedir(d);
  }
  return NewHandle(s);
}

BOOL WINAPI Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry) { return Hand(snapshot, entry, true); }
BOOL WINAPI Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) { return Hand(snapshot, entry, false); }

// ---- Shell ---------------------------------------------------------------------------

HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT) {
  // ShellExecute reports through its handle value: above 32 is success, hence 33 below, and the
  // SE_ERR codes are failures.
  auto result = [](INT_PTR v) { return reinterpret_cast<HINSTANCE>(v); };
  if (!file || !*file) return result(SE_ERR_FNF);
  if (verb && *verb && !EqualNoCase(verb, "open")) return result(SE_ERR_NOASSOC);
  std::string target(file);
  // rfind with position 0 tests the start of the text only, so "mailto:" further inside a file
  // name does not count.
  bool url = target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0;
  if (!url) {
    // A program starts directly, its parameters split as CreateProcessA does.
    std::string program = ResolveProgram(target);
    if (!program.empty()) {
      // The target is quoted so that a path with blanks stays one program name when the line is
      // split again.
      std::vector<std::string> args = SplitCommandLine((QuoteArgument(target) + " " + (parameters ? parameters : "")).c_str());
      Process* p = nullptr;
      if (Spawn(program, args, directory, &p) != ERROR_SUCCESS) return result(SE_ERR_ACCESSDENIED);
      // Gives up the caller's reference; the watcher thread still reaps the child.
      p->Release();
      return result(33);
    }
    target = MapPath(file);
    struct stat st;
    if (__real_stat(target.c_str(), &st) != 0) return result(SE_ERR_FNF);
  }
  // The target is one argument of xdg-open; it can never become an option.
  if (target.empty() || target[0] == '-') return result(SE_ERR_FNF);
  std::string opener;
  // Only these folders are searched, not PATH, so an xdg-open elsewhere is not picked up.
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    std::string candidate = std::string(dir) + "/xdg-open";
    if (IsProgram(candidate)) {
      opener = candidate;
      break;
    }
  }
  if (opener.empty()) return result(SE_ERR_NOASSOC);
  Process* p = nullptr;
  // No shell is involved, so characters such as & or ; in an address reach xdg-open unchanged.
  if (Spawn(opener, {"xdg-open", target}, nullptr, &p) != ERROR_SUCCESS) return result(SE_ERR_NOASSOC);
  p->Release();
  return result(33);
}
