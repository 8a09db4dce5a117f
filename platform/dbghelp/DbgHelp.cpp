// MiniDumpWriteDump on the layer's file handles, and the unhandled-exception
// filter fed by fatal signals.
#include <dbghelp.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "MiniDump.h"

namespace {

// Turns fatal signals into calls of a Windows-style exception filter, and writes a dump of the
// running process on request. SetUnhandledExceptionFilter stores the filter in g_Filter and
// installs OnFatalSignal. On a crash that handler translates the signal's registers and details
// into a CONTEXT and an EXCEPTION_RECORD, calls the filter, and then either resumes with the
// registers the filter left or lets the signal kill the process. A filter can call
// MiniDumpWriteDump, which hands the record to qmdump::Write with this function as the sink.
// g_InHandler admits one crash at a time.
bool WriteToHandle(void* sink, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit count, so large data goes out in pieces: 0x18000000 bytes become a
    // chunk of 0x10000000 and one of 0x08000000.
    DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    // A short write is no failure, the loop goes on behind the bytes that went out. Success with
    // zero bytes is one, because the loop would otherwise never end.
    if (!WriteFile(static_cast<HANDLE>(sink), p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_Filter{nullptr};
std::atomic<int> g_InHandler{0};
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};

DWORD ExceptionCode(int sig, const siginfo_t* info, uint64_t sp) {
  switch (sig) {
    case SIGSEGV: {
      // With sp at 0x7FFE0000, a fault at 0x7FFDFFF8 lies in the window and counts as overflow; a
      // null access does not, since 0 + 65536 is still below sp.
      auto addr = reinterpret_cast<uint64_t>(info->si_addr);
      // A fault just below the stack pointer: the stack ran out.
      if (addr < sp + 4096 && addr + 65536 > sp) return EXCEPTION_STACK_OVERFLOW;
      return EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGBUS: return info->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
      }
    case SIGILL: return info->si_code == ILL_PRVOPC ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGTRAP: return EXCEPTION_BREAKPOINT;
    default: return STATUS_FATAL_APP_EXIT;
  }
}

void ToContext(const ucontext_t* uc, CONTEXT* c) {
  std::memset(c, 0, sizeof(*c));
  const greg_t* g = uc->uc_mcontext.gregs;
  c->ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS;
  c->Rax = g[REG_RAX], c->Rbx = g[REG_RBX], c->Rcx = g[REG_RCX], c->Rdx = g[REG_RDX];
  c->Rsi = g[REG_RSI], c->Rdi = g[REG_RDI], c->Rbp = g[REG_RBP], c->Rsp = g[REG_RSP];
  c->R8 = g[REG_R8], c->R9 = g[REG_R9], c->R10 = g[REG_R10], c->R11 = g[REG_R11];
  c->R12 = g[REG_R12], c->R13 = g[REG_R13], c->R14 = g[REG_R14], c->R15 = g[REG_R15];
  c->Rip = g[REG_RIP];
  c->EFlags = static_cast<DWORD>(g[REG_EFL]);
  uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
  c->SegCs = static_cast<WORD>(csgsfs & 0xFFFF);
  c->SegGs = static_cast<WORD>((csgsfs >> 16) & 0xFFFF);
  c->SegFs = static_cast<WORD>((csgsfs >> 32) & 0xFFFF);
  // fpregs can be null. CONTEXT_FLOATING_POINT is set only after the copy, so a reader never takes
  // the zeroed area for real register values.
  if (uc->uc_mcontext.fpregs) {
    static_assert(sizeof(XMM_SAVE_AREA32) == 512, "fxsave area");
    std::memcpy(&c->FltSave, uc->uc_mcontext.fpregs, sizeof(XMM_SAVE_AREA32));
    c->MxCsr = c->FltSave.MxCsr;
    c->ContextFlags |= CONTEXT_FLOATING_POINT;
  }
}

// Only the general registers, Rip and EFlags go back. A filter's changes to segment or
// floating-point registers have no effect on the resumed code.
void FromContext(const CONTEXT* c, ucontext_t* uc) {
  greg_t* g = uc->uc_mcontext.gregs;
  g[REG_RAX] = c->Rax, g[REG_RBX] = c->Rbx, g[REG_RCX] = c->Rcx, g[REG_RDX] = c->Rdx;
  g[REG_RSI] = c->Rsi, g[REG_RDI] = c->Rdi, g[REG_RBP] = c->Rbp, g[REG_RSP] = c->Rsp;
  g[REG_R8] = c->R8, g[REG_R9] = c->R9, g[REG_R10] = c->R10, g[REG_R11] = c->R11;
  g[REG_R12] = c->R12, g[REG_R13] = c->R13, g[REG_R14] = c->R14, g[REG_R15] = c->R15;
  g[REG_RIP] = c->Rip;
  g[REG_EFL] = c->EFlags;
}

// The default action must be restored before raise, or the signal would enter OnFatalSignal again.
void Die(int sig) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  // Delivered as soon as the handler returns (the signal is blocked in it).
  raise(sig);
}

// A crash that cannot be handled (a second fault, a filter stuck for
// kStallSeconds, a request to end while the filter runs) ends the process at
// once with the exit code of a crash.
const int kCrashExitCode = 1;
const unsigned kStallSeconds = 3;
const int kEndSignals[] = {SIGALRM, SIGTERM, SIGINT};
struct sigaction g_SavedEnd[3];

// _exit skips atexit handlers and static destructors, which could hang or fault in a crashed
// process.
void EndNow(int) { _exit(kCrashExitCode); }

void OnFatalSignal(int sig, siginfo_t* info, void* ucv) {
  auto* uc = static_cast<ucontext_t*>(ucv);
  LPTOP_LEVEL_EXCEPTION_FILTER filter = g_Filter.load();
  // The first crash reads 0 and goes on. A fault inside the filter, or a crash on another thread
  // meanwhile, reads 1 and ends here.
  if (g_InHandler.exchange(1)) _exit(kCrashExitCode);
  if (!filter) {
    g_InHandler.store(0);
    Die(sig);
    return;
  }
  struct sigaction end {};
  end.sa_handler = EndNow;
  sigemptyset(&end.sa_mask);
  for (size_t i = 0; i < 3; ++i) sigaction(kEndSignals[i], &end, &g_SavedEnd[i]);
  sigset_t endSignals;
  sigemptyset(&endSignals);
  for (int s : kEndSignals) sigaddset(&endSignals, s);
  // The crashed thread may have had these signals blocked. The kernel restores its old mask from
  // the ucontext when the handler returns.
  pthread_sigmask(SIG_UNBLOCK, &endSignals, nullptr);
  alarm(kStallSeconds);
  QmSetCrashHandlerThread(true);

  static CONTEXT context;
  static EXCEPTION_RECORD record;
  ToContext(uc, &context);
  std::memset(&record, 0, sizeof(record));
  record.ExceptionCode = ExceptionCode(sig, info, context.Rsp);
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) {
    // [0]: 0 read, 1 write (page-fault error code bit 1); [1]: the address.
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = (uc->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
  }
  EXCEPTION_POINTERS pointers{&record, &context};
  LONG result = filter(&pointers);
  if (result == EXCEPTION_CONTINUE_EXECUTION) {
    // The order matters: the alarm is cancelled while EndNow is still installed, so it cannot hit
    // the program's own SIGALRM action, and g_InHandler is released last because the static
    // context is in use until FromContext is done.
    alarm(0);
    QmSetCrashHandlerThread(false);
    for (size_t i = 0; i < 3; ++i) sigaction(kEndSignals[i], &g_SavedEnd[i], nullptr);
    FromContext(&context, uc);
    g_InHandler.store(0);
    return;
  }
  // Any other filter result ends the process by the original signal, so its parent sees the real
  // cause.
  Die(sig);
}

void InstallHandlers() {
  // Room to run the filter even when the stack overflowed.
  static std::once_flag once;
  std::call_once(once, [] {
    const size_t size = 256 * 1024;
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Without this memory the handlers are still installed and run on the normal stack.
    // sigaltstack applies to the calling thread only.
    if (mem != MAP_FAILED) {
      stack_t ss{};
      ss.ss_sp = mem;
      ss.ss_size = size;
      sigaltstack(&ss, nullptr);
    }
    for (int sig : kSignals) {
      struct sigaction sa {};
      sa.sa_sigaction = OnFatalSignal;
      // SA_NODEFER: a fault inside the handler reaches it again (and ends
      // the process) instead of being a blocked signal the kernel kills on.
      sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
      sigemptyset(&sa.sa_mask);
      sigaction(sig, &sa, nullptr);
    }
  });
}

void RegisterModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    QmRegisterBuiltinProc("dbghelp", "MiniDumpWriteDump", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&MiniDumpWriteDump)));
  });
}

// "DBGHELP.DLL" answers from LoadLibraryA as soon as this part is linked in.
struct Registration {
  Registration() { RegisterModule(); }
} g_Registration;

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  RegisterModule();
  InstallHandlers();
  // Returns the previous filter, null on the first call. Passing null brings back the default
  // action while the handlers stay installed.
  return g_Filter.exchange(filter);
}

BOOL WINAPI MiniDumpWriteDump(HANDLE, DWORD processId, HANDLE file, MINIDUMP_TYPE,
                              PMINIDUMP_EXCEPTION_INFORMATION exceptionParam,
                              PMINIDUMP_USER_STREAM_INFORMATION userStreamParam, PMINIDUMP_CALLBACK_INFORMATION) {
  if (processId != GetCurrentProcessId()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!file || file == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  static std::atomic<int> busy{0};
  // A second caller fails at once instead of waiting; a wait inside a crash handler could last
  // forever.
  if (busy.exchange(1)) {  // the writer's buffers are static
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  qmdump::Input in;
  in.threadId = GetCurrentThreadId();
  in.userStreams = userStreamParam;
  // Without exception pointers the dump describes the calling thread, and qmdump::Write captures
  // the registers itself.
  if (exceptionParam && exceptionParam->ExceptionPointers) {
    in.threadId = exceptionParam->ThreadId;
    in.exception = exceptionParam->ExceptionPointers->ExceptionRecord;
    in.context = exceptionParam->ExceptionPointers->ContextRecord;
  }
  bool ok = qmdump::Write(in, WriteToHandle, file);
  busy.store(0);
  if (!ok) SetLastError(ERROR_WRITE_FAULT);
  return ok ? TRUE : FALSE;
}
