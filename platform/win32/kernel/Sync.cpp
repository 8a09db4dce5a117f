// Events, mutexes (named ones shared between processes), waits, threads with
// cooperative suspension, Sleep, critical sections and one-time start-up.
#include "Internal.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

namespace qmk {
namespace {

constexpr uint32_t kMagic = 0x514D4F42;  // "QMOB"
constexpr int kMaxHolders = 128;

struct Holder {
  int32_t pid;
  uint32_t count;
  uint64_t start;
};

// The state of one event or mutex. For a named object it lives in a shared
// mapping of a file in the per-user runtime folder; every lock in it is
// robust and process-shared, so the death of a holder never wedges others.
struct Block {
  uint32_t magic;
  uint32_t kind;  // Object::kEvent or Object::kMutex
  uint32_t manualReset;
  uint32_t signaled;
  pthread_mutex_t guard;  // protects the event state
  pthread_cond_t cond;    // signalled when the event is set
  pthread_mutex_t mutex;  // the mutex object itself (robust, recursive)
  Holder holders[kMaxHolders];
};

void Deadline(DWORD ms, timespec* ts) {
  clock_gettime(CLOCK_MONOTONIC, ts);
  ts->tv_sec += ms / 1000;
  ts->tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (ts->tv_nsec >= 1000000000L) {
    ts->tv_sec += 1;
    ts->tv_nsec -= 1000000000L;
  }
}

void InitBlock(Block* b, uint32_t kind, bool manual, bool signaled) {
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&b->guard, &ma);
  pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&b->mutex, &ma);
  pthread_mutexattr_destroy(&ma);
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  pthread_cond_init(&b->cond, &ca);
  pthread_condattr_destroy(&ca);
  b->kind = kind;
  b->manualReset = manual ? 1 : 0;
  b->signaled = signaled ? 1 : 0;
  b->magic = kMagic;
}

void LockGuard(Block* b) {
  if (pthread_mutex_lock(&b->guard) == EOWNERDEAD) pthread_mutex_consistent(&b->guard);
}

uint64_t SelfStart() {
  static const uint64_t start = ProcessStartTime(getpid());
  return start;
}

bool HolderAlive(const Holder& h) {
  if (h.pid <= 0 || h.count == 0) return false;
  if (h.pid == getpid()) return true;
  if (kill(h.pid, 0) != 0 && errno == ESRCH) return false;
  return ProcessStartTime(h.pid) == h.start;
}

// Drops holders that died; true when any live one is left.
bool PruneHolders(Block* b) {
  bool any = false;
  for (Holder& h : b->holders) {
    if (!HolderAlive(h)) {
      h = Holder{0, 0, 0};
    } else {
      any = true;
    }
  }
  return any;
}

bool AddHolder(Block* b, int delta) {
  int pid = getpid();
  for (Holder& h : b->holders) {
    if (h.pid == pid && h.start == SelfStart()) {
      h.count = static_cast<uint32_t>(static_cast<int>(h.count) + delta);
      if (h.count == 0) h = Holder{0, 0, 0};
      return true;
    }
  }
  if (delta < 0) return true;
  for (Holder& h : b->holders) {
    if (h.pid == 0) {
      h = Holder{pid, static_cast<uint32_t>(delta), SelfStart()};
      return true;
    }
  }
  return false;
}

std::string ObjectFile(const std::string& name) {
  std::string n = name;
  if (n.rfind("Local\\", 0) == 0) n.erase(0, 6);
  if (n.rfind("Global\\", 0) == 0) n.erase(0, 7);
  std::string safe;
  for (unsigned char c : n) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.') {
      safe += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      safe += hex;
    }
  }
  std::string folder = RuntimeFolder() + "/objects";
  MakeFolders(folder, 0700);
  return folder + "/" + safe;
}

// The mapping keeps the open file alive, so the lock must be dropped by hand.
void Unlock(int fd) {
  flock(fd, LOCK_UN);
  close(fd);
}

class SyncObject : public Object {
 public:
  SyncObject(Kind kind, Block* block, bool shared) : Object(kind), block_(block), shared_(shared) {}
  ~SyncObject() override {
    if (shared_) {
      munmap(block_, sizeof(Block));
    } else {
      pthread_mutex_destroy(&block_->guard);
      pthread_mutex_destroy(&block_->mutex);
      pthread_cond_destroy(&block_->cond);
      delete block_;
    }
  }
  void OnClose() override {
    if (!shared_) return;
    // One handle fewer for this process: the object disappears with its
    // last live holder.
    int fd = open(file_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) flock(fd, LOCK_EX);
    AddHolder(block_, -1);
    if (fd >= 0) Unlock(fd);
  }
  Block* block() const { return block_; }
  std::string file_;

  DWORD Wait(DWORD ms) override {
    if (kind() == kMutex) return WaitMutex(ms);
    return WaitEvent(ms);
  }

  // A thread of this process that owns the mutex.
 private:
  DWORD WaitMutex(DWORD ms) {
    int r;
    if (ms == INFINITE) {
      r = pthread_mutex_lock(&block_->mutex);
    } else if (ms == 0) {
      r = pthread_mutex_trylock(&block_->mutex);
      if (r == EBUSY) r = ETIMEDOUT;
    } else {
      timespec ts;
      Deadline(ms, &ts);
      r = pthread_mutex_clocklock(&block_->mutex, CLOCK_MONOTONIC, &ts);
    }
    if (r == 0) return WAIT_OBJECT_0;
    if (r == EOWNERDEAD) {
      pthread_mutex_consistent(&block_->mutex);
      return WAIT_ABANDONED;
    }
    if (r == ETIMEDOUT) return WAIT_TIMEOUT;
    if (r == EDEADLK) return WAIT_OBJECT_0;
    SetLastError(ErrorFromErrno(r));
    return WAIT_FAILED;
  }

  DWORD WaitEvent(DWORD ms) {
    LockGuard(block_);
    timespec ts;
    if (ms != INFINITE) Deadline(ms, &ts);
    DWORD result = WAIT_OBJECT_0;
    while (!block_->signaled) {
      if (ms == 0) {
        result = WAIT_TIMEOUT;
        break;
      }
      int r = ms == INFINITE ? pthread_cond_wait(&block_->cond, &block_->guard)
                             : pthread_cond_timedwait(&block_->cond, &block_->guard, &ts);
      if (r == EOWNERDEAD) pthread_mutex_consistent(&block_->guard);
      if (r == ETIMEDOUT && !block_->signaled) {
        result = WAIT_TIMEOUT;
        break;
      }
    }
    if (result == WAIT_OBJECT_0 && !block_->manualReset) block_->signaled = 0;
    pthread_mutex_unlock(&block_->guard);
    return result;
  }

  Block* block_;
  bool shared_;
};

// Creates or opens a named object. create false: open only.
HANDLE NamedObject(Object::Kind kind, const char* name, bool create, bool manual, bool initial, bool initialOwner) {
  std::string file = ObjectFile(name);
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return nullptr;
  }
  flock(fd, LOCK_EX);
  // The blocks are reserved before the mapping: a file grown by ftruncate on
  // a full file system maps, and the first write to it is a SIGBUS. A file
  // that has its blocks (a live object) is left as it is.
  struct stat st;
  int r = fstat(fd, &st) != 0 ? errno : 0;
  if (r == 0 && (st.st_size < static_cast<off_t>(sizeof(Block)) ||
                 st.st_blocks * 512 < static_cast<blkcnt_t>(sizeof(Block)))) {
    r = posix_fallocate(fd, 0, sizeof(Block));
    if (r == EINTR) r = posix_fallocate(fd, 0, sizeof(Block));
  }
  if (r != 0) {
    if (r == ENOSPC || r == EDQUOT)
      std::fprintf(stderr, "quellmoor: no room for the named object \"%s\" in %s (disk full)\n", name,
                   file.substr(0, file.rfind('/')).c_str());
    SetLastError(r == EDQUOT ? ERROR_DISK_FULL : ErrorFromErrno(r));
    Unlock(fd);
    return nullptr;
  }
  void* map = mmap(nullptr, sizeof(Block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    SetLastError(ErrorFromErrno(errno));
    Unlock(fd);
    return nullptr;
  }
  auto* b = static_cast<Block*>(map);
  bool live = b->magic == kMagic && PruneHolders(b);
  DWORD error = ERROR_SUCCESS;
  if (!live) {
    if (!create) {
      munmap(map, sizeof(Block));
      Unlock(fd);
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    InitBlock(b, kind, manual, initial);
  } else if (b->kind != static_cast<uint32_t>(kind)) {
    munmap(map, sizeof(Block));
    Unlock(fd);
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  } else if (create) {
    error = ERROR_ALREADY_EXISTS;
  }
  if (!AddHolder(b, 1)) {
    munmap(map, sizeof(Block));
    Unlock(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* o = new SyncObject(kind, b, true);
  o->file_ = file;
  if (kind == Object::kMutex && initialOwner && error == ERROR_SUCCESS) o->Wait(0);
  Unlock(fd);
  SetLastError(error);
  return NewHandle(o);
}

HANDLE LocalObject(Object::Kind kind, bool manual, bool initial, bool initialOwner) {
  auto* b = new Block;
  InitBlock(b, kind, manual, initial);
  auto* o = new SyncObject(kind, b, false);
  if (kind == Object::kMutex && initialOwner) o->Wait(0);
  SetLastError(ERROR_SUCCESS);
  return NewHandle(o);
}

// ---- Threads -------------------------------------------------------------------

class Thread : public Object {
 public:
  Thread() : Object(kThread) {}
  std::mutex mu;
  std::condition_variable cv;
  int balance = 0;  // suspends minus resumes; the thread stops while > 0
  bool done = false;
  DWORD exitCode = STILL_ACTIVE;
  DWORD tid = 0;
  bool tidKnown = false;
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID param = nullptr;

  DWORD Wait(DWORD ms) override {
    std::unique_lock<std::mutex> lock(mu);
    if (ms == INFINITE) {
      cv.wait(lock, [&] { return done; });
      return WAIT_OBJECT_0;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }
};

// The record of the calling thread; threads the layer did not start get one
// on first use (kept for the thread's life).
struct SelfRecord {
  Thread* thread = nullptr;
  ~SelfRecord() {
    if (thread) thread->Release();
  }
};
thread_local SelfRecord t_self;

Thread* Self() {
  if (!t_self.thread) {
    t_self.thread = new Thread();
    t_self.thread->tid = static_cast<DWORD>(syscall(SYS_gettid));
    t_self.thread->tidKnown = true;
  }
  return t_self.thread;
}

void* ThreadMain(void* arg) {
  auto* t = static_cast<Thread*>(arg);
  t->AddRef();
  t_self.thread = t;  // released by SelfRecord at thread exit
  {
    std::lock_guard<std::mutex> lock(t->mu);
    t->tid = static_cast<DWORD>(syscall(SYS_gettid));
    t->tidKnown = true;
  }
  t->cv.notify_all();
  SuspensionPoint();  // CREATE_SUSPENDED holds the thread here
  DWORD code = t->start(t->param);
  {
    std::lock_guard<std::mutex> lock(t->mu);
    t->exitCode = code;
    t->done = true;
  }
  t->cv.notify_all();
  t->Release();  // the reference the creator handed to this thread
  return nullptr;
}

Ref<Thread> ThreadOf(HANDLE h) {
  if (h == (HANDLE)(LONG_PTR)-2) {
    Thread* self = Self();
    self->AddRef();
    return Ref<Thread>(self);
  }
  return LookupAs<Thread>(h, Object::kThread);
}

}  // namespace

void SuspensionPoint() {
  Thread* t = t_self.thread;
  if (!t) return;
  std::unique_lock<std::mutex> lock(t->mu);
  t->cv.wait(lock, [&] { return t->balance <= 0; });
}

}  // namespace qmk

using namespace qmk;

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (name && *name) return NamedObject(Object::kEvent, name, true, manualReset, initialState, false);
  return LocalObject(Object::kEvent, manualReset, initialState, false);
}

HANDLE WINAPI OpenEventA(DWORD, BOOL, LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return NamedObject(Object::kEvent, name, false, false, false, false);
}

static BOOL SetEventState(HANDLE event, bool state) {
  Ref<SyncObject> e = LookupAs<SyncObject>(event, Object::kEvent);
  if (!e) return FALSE;
  Block* b = e->block();
  LockGuard(b);
  b->signaled = state ? 1 : 0;
  if (state) pthread_cond_broadcast(&b->cond);
  pthread_mutex_unlock(&b->guard);
  return TRUE;
}

BOOL WINAPI SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL WINAPI ResetEvent(HANDLE event) { return SetEventState(event, false); }

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  if (name && *name) return NamedObject(Object::kMutex, name, true, false, false, initialOwner);
  return LocalObject(Object::kMutex, false, false, initialOwner);
}

HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return NamedObject(Object::kMutex, name, false, false, false, false);
}

BOOL WINAPI ReleaseMutex(HANDLE mutex) {
  Ref<SyncObject> m = LookupAs<SyncObject>(mutex, Object::kMutex);
  if (!m) return FALSE;
  int r = pthread_mutex_unlock(&m->block()->mutex);
  return r == 0 ? TRUE : Fail(ERROR_NOT_OWNER);
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  SuspensionPoint();
  Ref<Object> o = Lookup(handle);
  if (!o) return WAIT_FAILED;
  DWORD r = o->Wait(milliseconds);
  SuspensionPoint();
  return r;
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  SuspensionPoint();
  std::vector<Ref<Object>> objects;
  for (DWORD i = 0; i < count; ++i) {
    objects.push_back(Lookup(handles[i]));
    if (!objects.back()) return WAIT_FAILED;
  }
  ULONGLONG end = milliseconds == INFINITE ? ~0ULL : GetTickCount64() + milliseconds;
  std::vector<bool> got(count, false);
  bool abandoned = false;
  // Objects of different kinds have no common wait; poll them in turn.
  for (;;) {
    DWORD doneCount = 0;
    for (DWORD i = 0; i < count; ++i) {
      if (got[i]) {
        ++doneCount;
        continue;
      }
      DWORD r = objects[i]->Wait(0);
      if (r == WAIT_FAILED) return WAIT_FAILED;
      if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
        if (!waitAll) return (r == WAIT_ABANDONED ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
        got[i] = true;
        abandoned |= r == WAIT_ABANDONED;
        ++doneCount;
      }
    }
    if (waitAll && doneCount == count) return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
    if (GetTickCount64() >= end) return WAIT_TIMEOUT;
    usleep(1000);
  }
}

void WINAPI Sleep(DWORD milliseconds) {
  SuspensionPoint();
  if (milliseconds == 0) {
    sched_yield();
  } else {
    // An absolute monotonic deadline: a signal cannot stretch the sleep, and
    // Sleep(1) lasts 1 to 2 ms, which the frame limiter relies on.
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += static_cast<time_t>(milliseconds / 1000);
    end.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (end.tv_nsec >= 1000000000L) {
      end.tv_nsec -= 1000000000L;
      ++end.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
    }
  }
  SuspensionPoint();
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID param,
                           DWORD flags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* t = new Thread();
  t->start = start;
  t->param = param;
  t->balance = (flags & CREATE_SUSPENDED) ? 1 : 0;
  t->AddRef();  // for the thread itself
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize) pthread_attr_setstacksize(&attr, stackSize < 65536 ? 65536 : stackSize);
  pthread_t pt;
  int r = pthread_create(&pt, &attr, ThreadMain, t);
  pthread_attr_destroy(&attr);
  if (r != 0) {
    t->Release();
    t->Release();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  {
    std::unique_lock<std::mutex> lock(t->mu);
    t->cv.wait(lock, [&] { return t->tidKnown; });
    if (threadId) *threadId = t->tid;
  }
  return NewHandle(t);
}

DWORD WINAPI SuspendThread(HANDLE thread) {
  Ref<Thread> t = ThreadOf(thread);
  if (!t) return static_cast<DWORD>(-1);
  DWORD previous;
  {
    std::lock_guard<std::mutex> lock(t->mu);
    if (t->done) {
      SetLastError(ERROR_ACCESS_DENIED);
      return static_cast<DWORD>(-1);
    }
    previous = t->balance > 0 ? static_cast<DWORD>(t->balance) : 0;
    ++t->balance;
  }
  if (t.get() == t_self.thread) SuspensionPoint();  // a thread suspending itself stops at once
  return previous;
}

DWORD WINAPI ResumeThread(HANDLE thread) {
  Ref<Thread> t = ThreadOf(thread);
  if (!t) return static_cast<DWORD>(-1);
  DWORD previous;
  {
    std::lock_guard<std::mutex> lock(t->mu);
    previous = t->balance > 0 ? static_cast<DWORD>(t->balance) : 0;
    --t->balance;  // below zero: a permit for a suspend still to come
  }
  t->cv.notify_all();
  return previous;
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  Ref<Thread> t = ThreadOf(thread);
  if (!t || !exitCode) return FALSE;
  std::lock_guard<std::mutex> lock(t->mu);
  *exitCode = t->exitCode;
  return TRUE;
}

HANDLE WINAPI GetCurrentThread() { return (HANDLE)(LONG_PTR)-2; }

DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

// ---- Critical sections and one-time start-up ----------------------------------

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  std::memset(cs, 0, sizeof *cs);
  cs->DebugInfo = new std::recursive_mutex();
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
  static_cast<std::recursive_mutex*>(cs->DebugInfo)->lock();
  ++cs->RecursionCount;
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (!static_cast<std::recursive_mutex*>(cs->DebugInfo)->try_lock()) return FALSE;
  ++cs->RecursionCount;
  return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  --cs->RecursionCount;
  static_cast<std::recursive_mutex*>(cs->DebugInfo)->unlock();
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  delete static_cast<std::recursive_mutex*>(cs->DebugInfo);
  cs->DebugInfo = nullptr;
}

BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE once, PINIT_ONCE_FN fn, PVOID parameter, LPVOID* context) {
  static std::recursive_mutex m;
  std::lock_guard<std::recursive_mutex> lock(m);
  // Ptr: null before, the context (with bit 0 set) after a successful run.
  if (once->Ptr) {
    if (context) *context = reinterpret_cast<PVOID>(reinterpret_cast<ULONG_PTR>(once->Ptr) & ~ULONG_PTR(3));
    return TRUE;
  }
  PVOID ctx = nullptr;
  if (!fn(once, parameter, &ctx)) return FALSE;
  once->Ptr = reinterpret_cast<PVOID>(reinterpret_cast<ULONG_PTR>(ctx) | 1);
  if (context) *context = ctx;
  return TRUE;
}
