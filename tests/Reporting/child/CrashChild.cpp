// A player stand-in for the crash tests: "crash" installs the crash handling
// as the player does and then writes through a bad pointer; "alloc" faults
// inside an allocation, with the allocator's lock held; "fatal" takes the
// fatal-error path; "stuck" and "refault" install a filter that never returns
// or faults itself; started with "/SHOWEXCEPTION" it records its command
// line in $QM_CHILD_MARKER and, with QM_CHILD_SHOW=1, offers the report.
#include <windows.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "Reporting/CrashHandler.h"
#include "Reporting/CrashReportDialog.h"

namespace {

// The allocator of this program: one lock, as malloc's arenas have.
std::mutex g_AllocatorLock;
std::atomic<bool> g_FaultInAllocation{false};

void Fault() {
  volatile int* bad = reinterpret_cast<volatile int*>(static_cast<uintptr_t>(0x10));
  *bad = 42;
}

void* Allocate(size_t size) {
  std::lock_guard<std::mutex> lock(g_AllocatorLock);
  if (g_FaultInAllocation.load()) Fault();
  return std::malloc(size ? size : 1);
}

void Free(void* p) {
  std::lock_guard<std::mutex> lock(g_AllocatorLock);
  std::free(p);
}

char g_StuckMarker[4096];

// Tells the test that the filter runs (the marker file appears), then hangs.
LONG WINAPI StuckFilter(EXCEPTION_POINTERS*) {
  if (g_StuckMarker[0]) close(open(g_StuckMarker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  for (;;) pause();
}

// The player's own SIGTERM handler only sets a flag for its message loop.
std::atomic<bool> g_TerminateRequested{false};
void OnTerminate(int) { g_TerminateRequested.store(true); }

LONG WINAPI RefaultFilter(EXCEPTION_POINTERS*) {
  Fault();
  return 0;
}

}  // namespace

void* operator new(size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }

int main(int argc, char** argv) {
  g_ScreensaverName = "Quellmoor 3D Screensaver";
  g_ReportSentCallback = OnCrashReportSent;
  if (argc > 1 && std::strcmp(argv[1], "/SHOWEXCEPTION") == 0) {
    if (const char* marker = std::getenv("QM_CHILD_MARKER")) {
      if (FILE* f = std::fopen(marker, "w")) {
        std::fputs(GetCommandLineA(), f);
        std::fclose(f);
      }
    }
    const char* show = std::getenv("QM_CHILD_SHOW");
    if (show && std::strcmp(show, "1") == 0) ShowCrashReportDialog(CrashReportFiles(g_ScreensaverName));
    return 0;
  }
  SetErrorMode(SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(MiniDumpExceptionFilter);
  g_CrashCallback = RestartForCrashReport;
  PrepareCrashRestart();
  const char* mode = argc > 1 ? argv[1] : "crash";
  if (std::strcmp(mode, "fatal") == 0) g_CrashCallback();
  if (std::strcmp(mode, "stuck") == 0) {
    if (const char* marker = std::getenv("QM_CHILD_MARKER"))
      std::snprintf(g_StuckMarker, sizeof(g_StuckMarker), "%s.stuck", marker);
    struct sigaction sa {};
    sa.sa_handler = OnTerminate;
    sigaction(SIGTERM, &sa, nullptr);
    SetUnhandledExceptionFilter(StuckFilter);
  }
  if (std::strcmp(mode, "refault") == 0) SetUnhandledExceptionFilter(RefaultFilter);
  if (std::strcmp(mode, "alloc") == 0) {
    g_FaultInAllocation.store(true);
    delete new int(1);
  }
  Fault();
  return 0;
}
