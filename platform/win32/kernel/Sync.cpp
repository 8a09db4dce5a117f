// Events, mutexes (named ones shared between processes), waits, threads with
// cooperative suspension, Sleep, critical sections and one-time start-up.
//
// Sections: the block and its checks; this process's mappings of named
// objects; event and mutex objects; opening named objects; threads (then the
// API of all these); critical sections and one-time start-up.
#include "Internal.h"
#include "SyncBlock.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace qmk {
namespace {

using Block = SyncBlock;
using Holder = SyncHolder;

// ---- The block and its checks ----------------------------------------------------

void Deadline(DWORD ms, timespec* ts) {
  clock_gettime(CLOCK_MONOTONIC, ts);
  ts->tv_sec += ms / 1000;
  ts->tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (ts->tv_nsec >= 1000000000L) {
    ts->tv_sec += 1;
    ts->tv_nsec -= 1000000000L;
  }
}

// Robust and process-shared, so the death of a holder never wedges others.
void InitMutex(pthread_mutex_t* m) {
  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(m, &ma);
  pthread_mutexattr_destroy(&ma);
}

void InitBlock(Block* b, uint32_t kind, bool manual, bool signaled) {
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  InitMutex(&b->mutex);
  b->kind = kind;
  b->manualReset = manual ? 1 : 0;
  b->signaled = signaled ? 1 : 0;
  b->magic = kSyncBlockMagic;
}

#ifndef __GLIBC__
#error "the checks of the mutex words below know glibc's pthread_mutex_t"
#endif
// The mutex words as the C library keeps them (glibc's __pthread_mutex_s).
// The lock word is the futex word of the kernel's robust lists: the owner's
// thread id with the waiters and owner-died bits.
constexpr int kNotRecoverable = INT_MAX - 1;  // glibc's owner mark of a mutex that can never be taken again

unsigned LockWord(const pthread_mutex_t& m) {
  return static_cast<unsigned>(__atomic_load_n(&m.__data.__lock, __ATOMIC_ACQUIRE));
}

// The thread that holds the mutex, or 0 (free, or its holder died).
pid_t OwnerOf(const pthread_mutex_t& m) {
  unsigned lock = LockWord(m);
  return (lock & FUTEX_OWNER_DIED) ? 0 : static_cast<pid_t>(lock & FUTEX_TID_MASK);
}

bool TaskExists(int pid, pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d", pid, static_cast<int>(tid));
  return access(path, F_OK) == 0;
}

int RobustMutexKind() {
  static const int kind = [] {
    pthread_mutex_t m;
    InitMutex(&m);
    int k = m.__data.__kind;
    pthread_mutex_destroy(&m);
    return k;
  }();
  return kind;
}

uint64_t SelfStart() {
  static const uint64_t start = ProcessStartTime(getpid());
  return start;
}

bool HolderAlive(const Holder& h) {
  if (h.pid <= 0 || h.count == 0) return false;
  if (h.pid == getpid()) return true;  // set by SetOwnEntry from our own handles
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

// Sets this process's entry to its count of handles; an entry of an earlier
// process of the same id, or one this process did not write, goes. False
// when the table has no room.
bool SetOwnEntry(Block* b, uint32_t count) {
  const int pid = getpid();
  for (Holder& h : b->holders) {
    if (h.pid == pid) h = Holder{0, 0, 0};
  }
  if (count == 0) return true;
  for (Holder& h : b->holders) {
    if (h.pid == 0) {
      h = Holder{pid, count, SelfStart()};
      return true;
    }
  }
  return false;
}

// A thread of a live holder, this process only when it has handles (its
// entry is there only then).
bool ThreadOfHolder(const Block* b, pid_t tid) {
  for (const Holder& h : b->holders) {
    if (h.pid > 0 && h.count > 0 && TaskExists(h.pid, tid)) return true;
  }
  return false;
}

// Why a live block cannot be used as it stands, or null. Our fields must hold
// values we write. The mutex must be one a lock can get through: a lock word
// naming a thread that will never let go (gone, or no owner but waiters)
// waits for ever, and one naming a thread of ours that does not hold it lets
// an unlock follow the list pointers stored beside it.
const char* BlockProblem(const Block* b) {
  if (b->kind != Object::kEvent && b->kind != Object::kMutex) return "neither an event nor a mutex";
  if (b->manualReset > 1 || b->signaled > 1) return "an event state out of range";
  if (b->kind != Object::kMutex) return nullptr;
  const pthread_mutex_t& m = b->mutex;
  if (m.__data.__kind != RobustMutexKind()) return "a mutex of another type";
  if (m.__data.__owner == kNotRecoverable) return "a mutex that can never be taken";
  const char* problem = nullptr;
  for (int look = 0; look < 2; ++look) {
    unsigned lock = LockWord(m);
    pid_t tid = static_cast<pid_t>(lock & FUTEX_TID_MASK);
    if ((lock & FUTEX_OWNER_DIED) || lock == 0) return nullptr;  // the next lock takes it
    if (tid == 0) {
      problem = "waiters on a mutex without an owner";
    } else if (ThreadOfHolder(b, tid)) {
      return nullptr;
    } else {
      problem = "a mutex held by a thread of no holder";
    }
    // An owner that ends just now is marked dead by the kernel: look again.
    if (LockWord(m) == lock) break;
  }
  return problem;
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

// ---- This process's mappings of named objects -----------------------------------
// Each object file is mapped once however many handles are open on it: a
// thread's robust list points at the mutex it holds in that mapping.

struct Mapping {
  Block* block = nullptr;
  uint32_t handles = 0;  // open handles of this process: its holder entry
  int users = 0;         // objects still using the mapping
};
using FileKey = std::pair<dev_t, ino_t>;

std::mutex& MappingMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::map<FileKey, Mapping>& Mappings() {
  static auto* m = new std::map<FileKey, Mapping>();
  return *m;
}

// ---- Event and mutex objects -------------------------------------------------------

long Futex(uint32_t* word, int op, uint32_t value, const timespec* deadline) {
  return syscall(SYS_futex, word, op, value, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

class SyncObject : public Object {
 public:
  // A named object's block, in this process's mapping of its file.
  SyncObject(Kind kind, Block* block, const std::string& file, FileKey key)
      : Object(kind), block_(block), shared_(true), file_(file), key_(key) {}
  // An unnamed object with a block of its own.
  SyncObject(Kind kind, Block* block) : Object(kind), block_(block), shared_(false) {}

  ~SyncObject() override {
    if (shared_) {
      std::lock_guard<std::mutex> lock(MappingMutex());
      auto it = Mappings().find(key_);
      if (it != Mappings().end() && --it->second.users == 0 && it->second.handles == 0) {
        munmap(block_, sizeof(Block));
        Mappings().erase(it);
      }
      return;
    }
    // Another thread that still holds the mutex has it on its robust list.
    pid_t owner = OwnerOf(block_->mutex);
    if (kind() == kMutex && owner != 0 && TaskExists(getpid(), owner)) return;
    pthread_mutex_destroy(&block_->mutex);
    delete block_;
  }

  void OnClose() override {
    if (!shared_) {
      if (kind() == kMutex) LetGo();
      return;
    }
    int fd = open(file_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) flock(fd, LOCK_EX);
    {
      std::lock_guard<std::mutex> lock(MappingMutex());
      auto it = Mappings().find(key_);
      if (it != Mappings().end() && it->second.handles > 0) {
        Mapping& m = it->second;
        bool keep = false;
        if (m.handles == 1 && kind() == kMutex) {
          // The last handle of this process. A mutex this thread holds is let
          // go; one another thread of ours holds keeps its mapping and the
          // object, for that thread's robust list points into it.
          LetGo();
          pid_t owner = OwnerOf(block_->mutex);
          keep = owner != 0 && TaskExists(getpid(), owner);
        }
        // One handle fewer: the object disappears with its last live holder.
        if (!keep) SetOwnEntry(block_, --m.handles);
      }
    }
    if (fd >= 0) Unlock(fd);
  }

  DWORD Wait(DWORD ms) override {
    if (kind() == kMutex) return WaitMutex(ms);
    return WaitEvent(ms);
  }

  void SetState(bool state) {
    __atomic_store_n(&block_->signaled, state ? 1u : 0u, __ATOMIC_RELEASE);
    if (state) Futex(&block_->signaled, shared_ ? FUTEX_WAKE : FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
  }

  // Unlocks only a mutex the calling thread holds: the C library also goes
  // on when the owner word alone names it, and then follows list pointers.
  bool ReleaseOnce() { return OwnerOf(block_->mutex) == gettid() && pthread_mutex_unlock(&block_->mutex) == 0; }

 private:
  // Lets go of a mutex the calling thread holds, however often it took it.
  void LetGo() {
    while (ReleaseOnce()) {
    }
  }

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

  // The state word is the futex word: any value in it is a state (set or
  // not), and a waiter sleeps only while it is still 0, so no set is missed.
  DWORD WaitEvent(DWORD ms) {
    timespec deadline;
    if (ms != INFINITE) Deadline(ms, &deadline);
    const int op = shared_ ? FUTEX_WAIT_BITSET : FUTEX_WAIT_BITSET_PRIVATE;
    for (;;) {
      uint32_t state = __atomic_load_n(&block_->signaled, __ATOMIC_ACQUIRE);
      if (state != 0) {
        if (block_->manualReset) return WAIT_OBJECT_0;
        if (__atomic_compare_exchange_n(&block_->signaled, &state, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
          return WAIT_OBJECT_0;
        continue;
      }
      if (ms == 0) return WAIT_TIMEOUT;
      if (Futex(&block_->signaled, op, 0, ms == INFINITE ? nullptr : &deadline) != 0) {
        if (errno == ETIMEDOUT) {
          ms = 0;  // one more look, then the time-out
        } else if (errno != EAGAIN && errno != EINTR) {
          SetLastError(ErrorFromErrno(errno));
          return WAIT_FAILED;
        }
      }
    }
  }

  Block* block_;
  bool shared_;
  std::string file_;
  FileKey key_{};
};

// ---- Opening named objects --------------------------------------------------------

// Creates or opens a named object. create false: open only.
HANDLE NamedObject(Object::Kind kind, const char* name, bool create, bool manual, bool initial, bool initialOwner) {
  std::string file = ObjectFile(name);
  std::string folder = file.substr(0, file.rfind('/'));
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
      std::fprintf(stderr, "quellmoor: no room for the named object \"%s\" in %s (disk full)\n", name, folder.c_str());
    SetLastError(r == EDQUOT ? ERROR_DISK_FULL : ErrorFromErrno(r));
    Unlock(fd);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(MappingMutex());
  const FileKey key{st.st_dev, st.st_ino};
  Mapping& m = Mappings()[key];
  if (!m.block) {
    void* map = mmap(nullptr, sizeof(Block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
      SetLastError(ErrorFromErrno(errno));
      Mappings().erase(key);
      Unlock(fd);
      return nullptr;
    }
    m.block = static_cast<Block*>(map);
  }
  Block* b = m.block;
  auto fail = [&](DWORD error) -> HANDLE {
    if (m.users == 0 && m.handles == 0) {
      munmap(b, sizeof(Block));
      Mappings().erase(key);
    }
    Unlock(fd);
    SetLastError(error);
    return nullptr;
  };
  bool live = false;
  if (b->magic == kSyncBlockMagic) {
    SetOwnEntry(b, m.handles);
    live = PruneHolders(b);
  }
  // A block that is not in a state we leave is never used: its lock words
  // could make every opener wait for ever.
  const char* problem = live ? BlockProblem(b) : nullptr;
  if (problem) {
    std::fprintf(stderr, "quellmoor: the named object \"%s\" in %s is not in a valid state (%s); %s\n", name,
                 folder.c_str(), problem, create ? "made anew" : "taken as absent");
    live = false;
  }
  DWORD error = ERROR_SUCCESS;
  if (!live) {
    if (!create) return fail(ERROR_FILE_NOT_FOUND);
    // Holders that live keep their entries: they have the file mapped.
    Holder holders[kSyncBlockHolders] = {};
    if (problem) std::memcpy(holders, b->holders, sizeof holders);
    InitBlock(b, kind, manual, initial);
    std::memcpy(b->holders, holders, sizeof holders);
  } else if (b->kind != static_cast<uint32_t>(kind)) {
    return fail(ERROR_INVALID_HANDLE);
  } else if (create) {
    error = ERROR_ALREADY_EXISTS;
  }
  if (!SetOwnEntry(b, m.handles + 1)) return fail(ERROR_NOT_ENOUGH_MEMORY);
  ++m.handles;
  ++m.users;
  auto* o = new SyncObject(kind, b, file, key);
  if (kind == Object::kMutex && initialOwner && error == ERROR_SUCCESS) o->Wait(0);
  Unlock(fd);
  SetLastError(error);
  return NewHandle(o);
}

HANDLE LocalObject(Object::Kind kind, bool manual, bool initial, bool initialOwner) {
  auto* b = new Block;
  InitBlock(b, kind, manual, initial);
  auto* o = new SyncObject(kind, b);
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
  e->SetState(state);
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
  return m->ReleaseOnce() ? TRUE : Fail(ERROR_NOT_OWNER);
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
