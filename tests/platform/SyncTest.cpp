/*
 * Exercises thread suspension, events, mutexes and critical sections, first between threads and
 * then between processes. Workers report progress through a shared atomic counter, which the test
 * reads to tell where they stopped. The tests with a second process create a "ready" event, start
 * the helper, and go on only once it has signaled, so that its handle or ownership is in place.
 * The last test rewrites an object's backing file and checks that opening and creating cope with
 * it.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <linux/futex.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>

#include "TestChild.h"
#include "win32/kernel/Internal.h"
#include "win32/kernel/SyncBlock.h"

namespace {

// Lives on the test's stack while a worker uses it, so a test must see its thread end before
// returning.
struct Counter {
  std::atomic<int> steps{0};
  HANDLE go = nullptr;
};

// Ends early once the test stores 1000000 in the counter; the bound on i ends it even if nobody
// does. The Sleep in each round is the point where a suspension takes hold.
DWORD WINAPI Stepper(LPVOID p) {
  auto* c = static_cast<Counter*>(p);
  for (int i = 0; i < 1000000 && c->steps.load() < 1000000; ++i) {
    c->steps.fetch_add(1);
    Sleep(1);
  }
  return 7;
}

// The counter reads 1 before the self-suspend and 2 after it, which tells the test on which side
// the thread stands.
DWORD WINAPI SuspendSelf(LPVOID p) {
  auto* c = static_cast<Counter*>(p);
  c->steps = 1;
  SuspendThread(GetCurrentThread());
  c->steps = 2;
  return 3;
}

}  // namespace

TEST(Sync, CreateSuspendedRunsOnlyAfterResume) {
  Counter c;
  DWORD tid = 0;
  HANDLE t = CreateThread(nullptr, 0, SuspendSelf, &c, CREATE_SUSPENDED, &tid);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(tid, 0u);
  EXPECT_EQ(WaitForSingleObject(t, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(c.steps.load(), 0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  // ResumeThread returns the suspend count from before the call, 1 for a thread created suspended.
  EXPECT_EQ(ResumeThread(t), 1u);
  // It now suspends itself and stops at once.
  while (c.steps.load() == 0) Sleep(1);
  EXPECT_EQ(WaitForSingleObject(t, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(c.steps.load(), 1);
  ResumeThread(t);
  EXPECT_EQ(WaitForSingleObject(t, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(c.steps.load(), 2);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(t);
}

// Holds whichever way the race goes: if the thread has already suspended itself, the second resume
// wakes it; if not, the resume is kept and the self-suspend passes straight through.
TEST(Sync, ResumeBeforeSuspendIsNotLost) {
  Counter c;
  HANDLE t = CreateThread(nullptr, 0, SuspendSelf, &c, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(t, nullptr);
  ResumeThread(t);  // start
  ResumeThread(t);  // a permit for the self-suspend still to come
  EXPECT_EQ(WaitForSingleObject(t, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(c.steps.load(), 2);
  CloseHandle(t);
}

TEST(Sync, SuspendStopsAnotherThreadAtItsNextSleep) {
  Counter c;
  HANDLE t = CreateThread(nullptr, 0, Stepper, &c, 0, nullptr);
  ASSERT_NE(t, nullptr);
  while (c.steps.load() < 3) Sleep(1);
  EXPECT_EQ(SuspendThread(t), 0u);
  Sleep(20);  // let it reach its next Sleep
  int frozen = c.steps.load();
  Sleep(50);
  // One step of slack covers a thread that was still on its way to its Sleep when frozen was read.
  EXPECT_LE(c.steps.load(), frozen + 1);
  EXPECT_EQ(ResumeThread(t), 1u);
  int resumedAt = c.steps.load();
  while (c.steps.load() < resumedAt + 3) Sleep(1);
  // Makes the Stepper's condition fail at its next check; an increment that slips in between only
  // takes the counter further past the limit.
  c.steps = 1000000;
  EXPECT_EQ(WaitForSingleObject(t, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(t);
}

TEST(Sync, EventsAutoAndManualReset) {
  HANDLE autoEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(autoEvent && manual);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(autoEvent);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  // The wait before this one used up the signal, as an auto-reset event lets a single wait
  // through. The manual event below satisfies both of its waits until it is reset.
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  HANDLE both[2] = {autoEvent, manual};
  SetEvent(manual);
  // The auto-reset event was used up above, so just index 1 is signaled and the result is
  // WAIT_OBJECT_0 + 1.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 100), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  CloseHandle(autoEvent);
  CloseHandle(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
}

TEST(Sync, NamedObjectsExistWhileHeld) {
  SetLastError(0);
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, "Brimwick Test event");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  HANDLE again = CreateEventA(nullptr, FALSE, FALSE, "Brimwick Test event");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE opened = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Brimwick Test event");
  ASSERT_NE(opened, nullptr);
  SetEvent(opened);
  EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(again, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // auto reset: seen once
  CloseHandle(e);
  CloseHandle(again);
  CloseHandle(opened);
  // The name lasts as long as some handle does: all three handles to the one event are closed by
  // now.
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "Brimwick Test event"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Brimwick Test mutex"), nullptr);
  HANDLE m = CreateMutexA(nullptr, TRUE, "Brimwick Test mutex");
  ASSERT_NE(m, nullptr);
  // Events and mutexes share one set of names, so a name held by a mutex cannot become an event.
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "Brimwick Test mutex"), nullptr);  // another kind
  EXPECT_TRUE(ReleaseMutex(m));
  // Creation with TRUE gave one level of ownership and the first release used it up.
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  CloseHandle(m);
}

TEST(Sync, MutexIsRecursiveAndExcludesOtherThreads) {
  HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  // The owner's second wait succeeds at once and adds a level, which is why two releases follow
  // further down.
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  // The result starts at 0, which equals WAIT_OBJECT_0, so a probe that never ran cannot pass for
  // a timeout.
  struct Arg {
    HANDLE m;
    DWORD result;
  } arg{m, 0};
  auto probe = [](LPVOID p) -> DWORD {
    auto* a = static_cast<Arg*>(p);
    a->result = WaitForSingleObject(a->m, 0);
    return 0;
  };
  HANDLE t = CreateThread(nullptr, 0, probe, &arg, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  EXPECT_EQ(arg.result, static_cast<DWORD>(WAIT_TIMEOUT));
  ReleaseMutex(m);
  ReleaseMutex(m);
  CloseHandle(m);
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}

TEST(Sync, MutexOfAKilledOwnerIsAbandoned) {
  const std::string name = "Brimwick Screensaver mutex";
  // Must exist before the child starts: the child just opens it, and exits with 5 if it is absent.
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, (name + " ready").c_str());
  HANDLE child = qmtest::StartChild("mutex \"" + name + "\"");
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(WaitForSingleObject(ready, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  // This handle, opened while the child lives, keeps the mutex in being after the child's death;
  // otherwise there would be nothing left to report as abandoned.
  HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // The child is still in its long Sleep and has not released the mutex, so the kill leaves it
  // owned by a dead thread.
  ASSERT_TRUE(TerminateProcess(child, 9));
  EXPECT_EQ(WaitForSingleObject(child, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(child, &code));
  EXPECT_EQ(code, 9u);
  EXPECT_EQ(WaitForSingleObject(m, 10000), static_cast<DWORD>(WAIT_ABANDONED));
  // WAIT_ABANDONED still hands over ownership, so the release must succeed.
  EXPECT_TRUE(ReleaseMutex(m));
  // The holder is gone: a new creation is a fresh object.
  CloseHandle(m);
  SetLastError(0);
  HANDLE fresh = CreateMutexA(nullptr, TRUE, name.c_str());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  CloseHandle(fresh);
  CloseHandle(child);
  CloseHandle(ready);
}

// The thread's robust list would otherwise point into the unmapped block.
TEST(Sync, ClosingTheLastHandleLetsGoOfAHeldMutex) {
  const std::string name = "Brimwick Test taken";
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, (name + " ready").c_str());
  HANDLE m = CreateMutexA(nullptr, TRUE, name.c_str());
  ASSERT_NE(m, nullptr);
  // The child opens the mutex before it signals "ready", so its own handle keeps the object alive
  // when ours is closed.
  HANDLE child = qmtest::StartChild("take \"" + name + "\"");
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(WaitForSingleObject(ready, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  // Closed without ReleaseMutex. The child, waiting up to 20 s, must then get the mutex as a plain
  // take, code 0; 8 would mean abandoned and 9 timed out.
  CloseHandle(m);
  ASSERT_EQ(WaitForSingleObject(child, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeProcess(child, &code));
  EXPECT_EQ(code, 0u);
  // The same thread goes on taking other mutexes.
  HANDLE other = CreateMutexA(nullptr, TRUE, "Brimwick Test other");
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(ReleaseMutex(other));
  CloseHandle(other);
  CloseHandle(child);
  CloseHandle(ready);
}

// Object files as a crashed or hostile process could leave them: the right
// mark and a live holder (our parent), but state words no lock gets through,
// or an entry naming this process, which has no handle to it. Opening must
// come back at once, as if the object were absent; creating makes it anew.
TEST(Sync, NamedObjectInNoValidStateIsAbsent) {
  // One way to spoil a block: the lambdas capture nothing, so they convert to plain function
  // pointers, and each changes a copy read from the object's file.
  struct Case {
    const char* what;
    bool mutex;
    void (*spoil)(qmk::SyncBlock*);
  };
  const Case cases[] = {
      {"event state out of range", false, [](qmk::SyncBlock* b) { b->signaled = 0xA5A5A5A5; }},
      {"garbage mutex words", true, [](qmk::SyncBlock* b) { std::memset(&b->mutex, 0xA5, sizeof b->mutex); }},
      {"waiters but no owner", true,
       [](qmk::SyncBlock* b) { b->mutex.__data.__lock = static_cast<int>(FUTEX_WAITERS); }},
      {"owner no holder has", true, [](qmk::SyncBlock* b) { b->mutex.__data.__lock = FUTEX_TID_MASK; }},
      {"owned in name by this thread", true,
       [](qmk::SyncBlock* b) {
         // Names the test's own thread as owner, while the open is made from another thread of the
         // same process. The list links are garbage and must not be followed.
         b->mutex.__data.__lock = b->mutex.__data.__owner = gettid();
         std::memset(&b->mutex.__data.__list, 0xA5, sizeof b->mutex.__data.__list);
       }},
      {"never to be taken", true,  // glibc's owner mark of an unrecoverable mutex
       [](qmk::SyncBlock* b) { b->mutex.__data.__owner = 0x7ffffffe; }},
      {"held in name by this process", true,
       [](qmk::SyncBlock* b) { b->holders[0] = {getpid(), 1, qmk::ProcessStartTime(getpid())}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The remade object lives on with the parent's entry: a name per case.
    const std::string named =
        std::string("Brimwick-Test-") + (c.mutex ? "mutex-" : "event-") + std::to_string(&c - cases);
    const char* name = named.c_str();
    HANDLE made = c.mutex ? CreateMutexA(nullptr, FALSE, name) : CreateEventA(nullptr, FALSE, FALSE, name);
    ASSERT_NE(made, nullptr);
    // The backing file outlasts the last close, which gives the test a well-formed block to start
    // from.
    CloseHandle(made);
    const std::string file = qmk::RuntimeFolder() + "/objects/" + name;
    qmk::SyncBlock block;
    {
      std::ifstream in(file, std::ios::binary);
      ASSERT_TRUE(in.read(reinterpret_cast<char*>(&block), sizeof block));
    }
    // Set before spoil runs, because the last case replaces this very entry with one for the
    // current process.
    block.holders[0] = {getppid(), 1, qmk::ProcessStartTime(getppid())};
    c.spoil(&block);
    // The temporary stream is flushed and closed at the end of this statement, so the whole block
    // is in the file before anyone opens the object.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(&block), sizeof block);

    struct Open {
      bool mutex;
      const char* name;
      HANDLE handle;
      DWORD error;
    } open{c.mutex, name, nullptr, 0};
    auto opener = [](LPVOID p) -> DWORD {
      auto* o = static_cast<Open*>(p);
      o->handle = o->mutex ? OpenMutexA(SYNCHRONIZE, FALSE, o->name) : OpenEventA(SYNCHRONIZE, FALSE, o->name);
      o->error = GetLastError();
      return 0;
    };
    // The open gets a thread of its own so that one stuck on the bad lock shows up as a timeout
    // after 10 s instead of hanging the test here.
    HANDLE t = CreateThread(nullptr, 0, opener, &open, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(t);
    EXPECT_EQ(open.handle, nullptr);
    EXPECT_EQ(open.error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // Plants a stale error, so the 0 expected below proves that creation itself resets it.
    SetLastError(ERROR_ALREADY_EXISTS);
    HANDLE fresh = c.mutex ? CreateMutexA(nullptr, TRUE, name) : CreateEventA(nullptr, FALSE, FALSE, name);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    if (c.mutex) {
      // Creation already gave one level of ownership and this wait adds a second: two releases
      // succeed and the third fails.
      EXPECT_EQ(WaitForSingleObject(fresh, 0), static_cast<DWORD>(WAIT_OBJECT_0));
      EXPECT_TRUE(ReleaseMutex(fresh));
      EXPECT_TRUE(ReleaseMutex(fresh));
      EXPECT_FALSE(ReleaseMutex(fresh));
    } else {
      // The new event starts unsignaled, so nothing of the spoiled state has carried over.
      EXPECT_EQ(WaitForSingleObject(fresh, 0), static_cast<DWORD>(WAIT_TIMEOUT));
      SetEvent(fresh);
      EXPECT_EQ(WaitForSingleObject(fresh, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    }
    CloseHandle(fresh);
  }
}
