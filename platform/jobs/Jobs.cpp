// Job objects over process ids. Members of kill-on-close jobs are kept in a
// fixed table the SIGTERM (and SIGHUP) handler can read without locks.
#include <win32jobs.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "../win32/kernel/Internal.h"

namespace {
constexpr int kSlots = 64;
// A slot holding 0 is free. The slots are atomics because the signal handler may read them while
// another thread changes them.
std::atomic<pid_t> g_Members[kSlots];

class Job : public qmk::Object {
 public:
  Job() : Object(kOther) {}
  // Each pid leaves the table once it has been signalled, so a later OnTerminate does not signal
  // it again.
  void OnClose() override {
    std::lock_guard<std::mutex> lock(mu);
    if (!killOnClose) return;
    for (pid_t p : pids) {
      kill(p, SIGTERM);
      Forget(p);
    }
  }
  static void Forget(pid_t p) {
    for (auto& slot : g_Members) {
      // A failed exchange overwrites `expected` with the slot's value, so it has to be set afresh
      // for each slot.
      pid_t expected = p;
      slot.compare_exchange_strong(expected, 0);
    }
  }
  std::mutex mu;
  bool killOnClose = false;
  std::vector<pid_t> pids;
};

void OnTerminate(int) {
  for (auto& slot : g_Members) {
    pid_t p = slot.load();
    // Zero must be skipped: kill(0, ...) would signal this program's whole process group.
    if (p > 0) kill(p, SIGTERM);
  }
  // _exit may be called from a signal handler; exit may not, as it runs atexit handlers and
  // flushes stdio.
  _exit(0);
}

// The handlers go in with the first pid, so a program without kill-on-close members keeps its own
// signal handling.
void Remember(pid_t p) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction sa {};
    sa.sa_handler = OnTerminate;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);  // the session ended
  });
  for (auto& slot : g_Members) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, p)) return;
  }
}

qmk::Ref<Job> JobOf(HANDLE h) {
  qmk::Ref<qmk::Object> o = qmk::Lookup(h);
  Job* j = dynamic_cast<Job*>(o.get());
  // A handle to another kind of object yields an empty Ref, which callers treat as failure.
  if (!j) return qmk::Ref<Job>();
  j->AddRef();
  return qmk::Ref<Job>(j);
}
}  // namespace

HANDLE WINAPI CreateJobObjectA(LPSECURITY_ATTRIBUTES, LPCSTR) { return qmk::NewHandle(new Job()); }

BOOL WINAPI SetInformationJobObject(HANDLE job, JOBOBJECTINFOCLASS infoClass, LPVOID info, DWORD size) {
  qmk::Ref<Job> j = JobOf(job);
  if (!j || !info) return FALSE;
  DWORD flags = 0;
  if (infoClass == JobObjectBasicLimitInformation && size >= sizeof(JOBOBJECT_BASIC_LIMIT_INFORMATION))
    flags = static_cast<JOBOBJECT_BASIC_LIMIT_INFORMATION*>(info)->LimitFlags;
  else if (infoClass == JobObjectExtendedLimitInformation && size >= sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION))
    flags = static_cast<JOBOBJECT_EXTENDED_LIMIT_INFORMATION*>(info)->BasicLimitInformation.LimitFlags;
  else
    return FALSE;
  std::lock_guard<std::mutex> lock(j->mu);
  j->killOnClose = (flags & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) != 0;
  // Processes assigned before the flag was set are recorded here, later ones in
  // AssignProcessToJobObject, so either order of calls works.
  if (j->killOnClose)
    for (pid_t p : j->pids) Remember(p);
  return TRUE;
}

BOOL WINAPI AssignProcessToJobObject(HANDLE job, HANDLE process) {
  qmk::Ref<Job> j = JobOf(job);
  pid_t pid = static_cast<pid_t>(GetProcessId(process));
  if (!j || pid <= 0) return FALSE;
  std::lock_guard<std::mutex> lock(j->mu);
  j->pids.push_back(pid);
  if (j->killOnClose) Remember(pid);
  return TRUE;
}
