// Shared internals of the kernel part of the layer.
#pragma once
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

namespace qmk {

// Every kernel handle is a pointer to one of these; the live set tells real
// handles from stale or foreign pointers.
class Object {
 public:
  enum Kind { kFile, kFind, kEvent, kMutex, kThread, kProcess, kSnapshot, kOther };
  explicit Object(Kind kind) : kind_(kind) {}
  virtual ~Object() = default;
  Kind kind() const { return kind_; }
  void AddRef() { refs_.fetch_add(1); }
  void Release() {
    if (refs_.fetch_sub(1) == 1) delete this;
  }
  // Called when the handle is closed (before the last Release).
  virtual void OnClose() {}
  // Waitable objects answer WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT or
  // WAIT_FAILED; milliseconds may be INFINITE.
  virtual DWORD Wait(DWORD milliseconds);

 private:
  Kind kind_;
  std::atomic<int> refs_{1};
};

// A counted reference taken from a handle.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~Ref() {
    if (p_) p_->Release();
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

HANDLE NewHandle(Object* object);
// A reference to the object behind a handle, or null (ERROR_INVALID_HANDLE)
// when the handle is not live or, with kind given, of another kind.
Ref<Object> Lookup(HANDLE handle);
template <class T>
Ref<T> LookupAs(HANDLE handle, Object::Kind kind) {
  Ref<Object> r = Lookup(handle);
  if (!r || r->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return Ref<T>();
  }
  r->AddRef();
  return Ref<T>(static_cast<T*>(r.get()));
}

// True on the thread that runs the fatal-signal handler (QmSetCrashHandlerThread).
bool InCrashHandler();

DWORD ErrorFromErrno(int err);
// Sets the last error from errno and returns FALSE.
BOOL FailErrno();
BOOL Fail(DWORD error);
// Copies text into a caller's buffer the way the A functions of kernel32 do:
// the length without the zero when it fits, else the size needed with it.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size);

// ---- Paths and folders
std::string MapPath(const char* path);        // Windows or Linux form -> Linux path
std::string ToWindowsPath(const std::string& native);  // "/" -> "\"
std::string ExecutablePath();                 // Linux form
// The whole of a file of the proc tree; false when it cannot be read, as when
// its process ends between the open and the read.
bool ReadProcFile(const char* path, std::string* text);
std::string ExecutableFolder();               // Linux form, no trailing "/"
bool MakeFolders(const std::string& path, mode_t mode);
// The per-user folders (Linux form, created with mode 0700 on first use).
std::string RegistryFolder();
// Signals the registry watches whose keys changed (another process's writes
// included) now, not when the watch thread next wakes.
void CheckRegistryWatches();
// The C library's own file calls: the programs wrap fopen, remove, rename and
// stat to take Windows paths; the layer's code, holding native paths, calls
// these.
extern "C" {
FILE* __real_fopen(const char* path, const char* mode);
int __real_remove(const char* path);
int __real_rename(const char* from, const char* to);
int __real_stat(const char* path, struct stat* st);
}

// Name comparisons made by value lookups so far (tests bound the parse cost with it).
extern size_t g_RegistryNameCompares;
std::string SystemFolder();
std::string DataFolder();
std::string RuntimeFolder();
std::string TempFolder();
std::string PicturesFolder();
bool IsUnder(const std::string& path, const std::string& folder);
bool EqualNoCase(const std::string& a, const std::string& b);
std::string Lower(std::string s);
std::string Upper(std::string s);

// ---- Threads
// A suspension point of the cooperative SuspendThread: returns at once unless
// the calling thread has been suspended.
void SuspensionPoint();
// Splits a command line by the Windows rules.
std::vector<std::string> SplitCommandLine(const char* commandLine);
std::string QuoteArgument(const std::string& arg);

// ---- Registry: reads a hive's text as a load would (for a fuzz target);
// false with the first problem when it is damaged. With `saved`, also the
// text a save of what was read would write.
bool ParseHiveText(const std::string& text, std::string* problem, std::string* saved = nullptr);

// ---- Named objects: starting time of a process, for telling a live holder
// from a reused process id.
unsigned long long ProcessStartTime(int pid);

}  // namespace qmk
