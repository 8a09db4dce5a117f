// Minidump layout written here, in file order:
//   header, stream directory, system info (+ its version string), misc info,
//   exception stream, thread context, thread list, memory list, module list,
//   module names, user streams, stack memory.
// Only the dumped thread is listed: other threads' registers cannot be read
// from inside the process without stopping them.
#include "MiniDump.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

// Writes a complete minidump to a sink that only takes bytes in order. Write picks the registers,
// ScanMaps fills g_Scan with the modules and the stack mapping, and Plan turns these into file
// offsets. The writer functions then send the parts through Out, which counts the bytes. The
// directory goes out before the data it points at, so each size in Plan must equal what its writer
// sends; a change to one side needs the same change on the other. g_Scan, g_Copy and the
// function-level buffers are shared, so two calls of Write must not overlap.
static_assert(sizeof(MINIDUMP_HEADER) == 32 && sizeof(MINIDUMP_DIRECTORY) == 12, "minidump layout");
static_assert(sizeof(MINIDUMP_SYSTEM_INFO) == 56 && sizeof(MINIDUMP_MISC_INFO) == 24, "minidump layout");
static_assert(sizeof(MINIDUMP_THREAD) == 48 && sizeof(MINIDUMP_MODULE) == 108, "minidump layout");
static_assert(sizeof(MINIDUMP_EXCEPTION_STREAM) == 168 && sizeof(MINIDUMP_MEMORY_DESCRIPTOR) == 16, "minidump layout");

namespace qmdump {
namespace {

constexpr size_t kMaxModules = 256;
constexpr size_t kMaxPath = 256;
constexpr size_t kMaxStack = 64 * 1024;
// The x86-64 System V ABI lets a function keep data in the 128 bytes below the stack pointer
// without moving it, so live values can be there.
constexpr size_t kRedZone = 128;

struct Module {
  uint64_t base;
  uint64_t end;
  char path[kMaxPath];
};

struct Scan {
  Module modules[kMaxModules];
  size_t moduleCount;
  uint64_t stackStart;  // readable range holding the stack pointer
  uint64_t stackEnd;
};

// Static: no heap in a crash handler. One dump at a time.
Scan g_Scan;
char g_Copy[4096];

// Leaves p on the first character that is not a lowercase hex digit, which the caller then checks.
// No digits at all give 0.
uint64_t ParseHex(const char*& p) {
  uint64_t v = 0;
  for (;; ++p) {
    char c = *p;
    if (c >= '0' && c <= '9') v = v * 16 + (c - '0');
    else if (c >= 'a' && c <= 'f') v = v * 16 + (c - 'a' + 10);
    else break;
  }
  return v;
}

// Takes one line such as "7f10a000-7f10c000 r-xp 00001000 08:01 1234 /lib/x.so": start and end in
// hex, permissions, offset, device, inode, path. A line that does not begin with two hex numbers
// joined by a dash is ignored.
void ScanLine(const char* line, uint64_t sp) {
  const char* p = line;
  uint64_t start = ParseHex(p);
  if (*p++ != '-') return;
  uint64_t end = ParseHex(p);
  if (*p++ != ' ') return;
  bool readable = p[0] == 'r';
  p += 5;  // perms and blank
  ParseHex(p);  // offset
  while (*p == ' ') ++p;
  while (*p && *p != ' ') ++p;  // device
  while (*p == ' ') ++p;
  bool hasInode = *p && *p != '0';
  while (*p && *p != ' ') ++p;  // inode
  while (*p == ' ') ++p;
  // The end address is exclusive, so a stack pointer equal to it belongs to the next mapping.
  if (readable && sp >= start && sp < end) {
    g_Scan.stackStart = start;
    g_Scan.stackEnd = end;
  }
  // Anonymous memory and entries like [stack] have no path with a slash, and an inode of 0 means
  // no file behind the mapping; neither becomes a module.
  if (*p != '/' || !hasInode) return;
  for (size_t i = 0; i < g_Scan.moduleCount; ++i) {
    Module& m = g_Scan.modules[i];
    // A library is mapped in several pieces, which are joined into one module: 0x1000-0x3000 and
    // 0x3000-0x5000 give 0x1000-0x5000. The comparison stops at 255 characters, the length kept in
    // path, so a cut path still matches its later pieces.
    if (std::strncmp(m.path, p, kMaxPath - 1) == 0) {
      if (start < m.base) m.base = start;
      if (end > m.end) m.end = end;
      return;
    }
  }
  // When the table is full new files are dropped, while those already listed still grow through
  // the loop above.
  if (g_Scan.moduleCount == kMaxModules) return;
  Module& m = g_Scan.modules[g_Scan.moduleCount++];
  m.base = start;
  m.end = end;
  size_t n = 0;
  while (p[n] && n < kMaxPath - 1) {
    m.path[n] = p[n];
    ++n;
  }
  m.path[n] = 0;
}

// If the maps cannot be opened, g_Scan stays empty and the dump is written without modules and
// stack.
void ScanMaps(uint64_t sp) {
  g_Scan.moduleCount = 0;
  g_Scan.stackStart = g_Scan.stackEnd = 0;
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  static char buffer[4096];
  // Keeps a partial line between reads, because a 4096-byte block can end anywhere. A line of 1024
  // characters or more is skipped whole, so a cut path is never parsed.
  static char line[1024];
  size_t used = 0;
  bool overflow = false;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = buffer[i];
      if (c == '\n') {
        line[used] = 0;
        if (!overflow) ScanLine(line, sp);
        used = 0;
        overflow = false;
      } else if (used + 1 < sizeof(line)) {
        line[used++] = c;
      } else {
        overflow = true;
      }
    }
  }
  close(fd);
}

// UTF-16 code units of a UTF-8 text (invalid bytes become U+FFFD).
size_t Utf16Units(const char* s, char16_t* out) {
  size_t n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    uint32_t cp;
    int extra;
    if (*p < 0x80) cp = *p, extra = 0;
    else if ((*p & 0xE0) == 0xC0) cp = *p & 0x1F, extra = 1;
    else if ((*p & 0xF0) == 0xE0) cp = *p & 0x0F, extra = 2;
    else if ((*p & 0xF8) == 0xF0) cp = *p & 0x07, extra = 3;
    else cp = 0xFFFD, extra = 0;
    ++p;
    for (int i = 0; i < extra; ++i) {
      // The offending byte is not consumed and starts the next character. This also stops at the
      // terminating zero, so a sequence cut short at the end of the text never reads past it.
      if ((*p & 0xC0) != 0x80) {
        cp = 0xFFFD;
        break;
      }
      cp = (cp << 6) | (*p++ & 0x3F);
    }
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      if (out) {
        // Code points above U+FFFF take two units: U+1F600 leaves 0xF600 after the subtraction,
        // which gives 0xD83D and 0xDE00.
        out[n] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out[n + 1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      }
      n += 2;
    } else {
      if (out) out[n] = static_cast<char16_t>(cp > 0x10FFFF ? 0xFFFD : cp);
      n += 1;
    }
  }
  return n;
}

// Size of a MINIDUMP_STRING with its terminating zero.
uint32_t StringSize(const char* s) { return 4 + static_cast<uint32_t>(Utf16Units(s, nullptr) + 1) * 2; }

// The first failed write clears ok, and every later call then does nothing. The writers therefore
// need no checks of their own, and Write reports the result once at the end.
struct Out {
  WriteFn write;
  void* sink;
  uint32_t offset;
  bool ok;
  void Bytes(const void* data, size_t size) {
    if (!ok || size == 0) return;
    if (!write(sink, data, size)) ok = false;
    offset += static_cast<uint32_t>(size);
  }
  template <class T>
  void Value(const T& v) {
    Bytes(&v, sizeof(T));
  }
  void String(const char* s) {
    static char16_t units[kMaxPath * 2 + 2];
    size_t n = Utf16Units(s, nullptr);
    // The stored length is in bytes and leaves out the terminating zero, although the zero is
    // written.
    Value<uint32_t>(static_cast<uint32_t>(n * 2));
    if (n <= kMaxPath * 2) {
      Utf16Units(s, units);
      units[n] = 0;
      Bytes(units, (n + 1) * 2);
    } else {
      // Text too long for the buffer becomes question marks of the same count, so the size still
      // agrees with StringSize and later offsets hold.
      for (size_t i = 0; i <= n; ++i) Value<char16_t>(i == n ? u'\0' : u'?');
    }
  }
};

// Stack memory may hold poisoned bytes of an instrumented build: copy it
// byte-wise without checks.
__attribute__((no_sanitize("address"))) void RawCopy(char* to, const char* from, size_t n) {
  for (size_t i = 0; i < n; ++i) to[i] = reinterpret_cast<const volatile char*>(from)[i];
}

void FillSystemInfo(MINIDUMP_SYSTEM_INFO* si) {
  std::memset(si, 0, sizeof(*si));
  si->ProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  // The field is one byte wide; a count that is unknown or above 255 is stored as 1.
  si->NumberOfProcessors = static_cast<UCHAR>(cpus > 0 && cpus < 256 ? cpus : 1);
  si->ProductType = 1;  // workstation
  si->PlatformId = MINIDUMP_PLATFORM_LINUX;
  struct utsname u;
  if (uname(&u) == 0) {
    const char* p = u.release;
    uint32_t parts[3] = {0, 0, 0};
    // Release "6.8.0-45" gives 6, 8 and 0: parsing ends at the first character that is neither
    // digit nor dot. Missing parts stay 0.
    for (int i = 0; i < 3 && *p; ++i) {
      while (*p >= '0' && *p <= '9') parts[i] = parts[i] * 10 + (*p++ - '0');
      if (*p == '.') ++p;
      else break;
    }
    si->MajorVersion = parts[0];
    si->MinorVersion = parts[1];
    si->BuildNumber = parts[2];
  }
#if defined(__x86_64__)
  uint32_t a, b, c, d;
  __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0));
  // CPUID leaf 0 returns the vendor text in the order EBX, EDX, ECX, not in register order.
  si->Cpu.X86CpuInfo.VendorId[0] = b;
  si->Cpu.X86CpuInfo.VendorId[1] = d;
  si->Cpu.X86CpuInfo.VendorId[2] = c;
  __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1));
  si->Cpu.X86CpuInfo.VersionInformation = a;
  si->Cpu.X86CpuInfo.FeatureInformation = d;
  uint32_t family = (a >> 8) & 0xF, model = (a >> 4) & 0xF, stepping = a & 0xF;
  if (family == 0xF) family += (a >> 20) & 0xFF;
  // The extended model counts only for these families. A signature of 0x906EA has family 6, model
  // 0xE, extended model 9 and stepping 0xA, so the model is 0x9E and ProcessorRevision 0x9E0A.
  if (family == 0x6 || family >= 0xF) model += ((a >> 16) & 0xF) << 4;
  si->ProcessorLevel = static_cast<USHORT>(family);
  si->ProcessorRevision = static_cast<USHORT>((model << 8) | stepping);
#endif
}

}  // namespace

void CaptureContext(CONTEXT* out) {
  std::memset(out, 0, sizeof(*out));
  ucontext_t uc;
  // On failure the context stays zero with ContextFlags 0, which marks no register group as valid.
  if (getcontext(&uc) != 0) return;
  const greg_t* g = uc.uc_mcontext.gregs;
  out->ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
  out->Rax = g[REG_RAX], out->Rbx = g[REG_RBX], out->Rcx = g[REG_RCX], out->Rdx = g[REG_RDX];
  out->Rsi = g[REG_RSI], out->Rdi = g[REG_RDI], out->Rbp = g[REG_RBP], out->Rsp = g[REG_RSP];
  out->R8 = g[REG_R8], out->R9 = g[REG_R9], out->R10 = g[REG_R10], out->R11 = g[REG_R11];
  out->R12 = g[REG_R12], out->R13 = g[REG_R13], out->R14 = g[REG_R14], out->R15 = g[REG_R15];
  out->Rip = g[REG_RIP];
  out->EFlags = static_cast<DWORD>(g[REG_EFL]);
}

namespace {

// Where each part of the file goes: the first pass of the writer.
struct Layout {
  uint32_t streamCount, userCount;
  bool hasException;
  uint32_t dirRva, sysRva, csdRva, miscRva, excRva, ctxRva, threadsRva, memRva, memCount;
  uint32_t modulesRva, namesRva, userRva, stackRva;
  uint64_t stackStart, stackSize;
};

// The stack of the thread: from below the stack pointer (the red zone) to the
// end of its mapping, at most kMaxStack bytes.
void StackRange(uint64_t sp, uint64_t* start, uint64_t* size) {
  *start = *size = 0;
  // An empty range means no mapping held the stack pointer. Size 0 then leads to an empty memory
  // list.
  if (g_Scan.stackEnd <= g_Scan.stackStart) return;
  // Within 128 bytes of the mapping's start the range begins at that start, because memory below
  // it may not be readable.
  uint64_t s = sp >= g_Scan.stackStart + kRedZone ? sp - kRedZone : g_Scan.stackStart;
  if (s < g_Scan.stackStart) s = g_Scan.stackStart;
  uint64_t end = g_Scan.stackEnd;
  // The cut drops the outermost frames and keeps those nearest the stack pointer. With 0x20080
  // bytes up to the end of the mapping, the first 0x10000 are kept.
  if (end - s > kMaxStack) end = s + kMaxStack;
  *start = s;
  *size = end - s;
}

// The kernel's name, release and version, as the service-pack text.
void KernelText(char* csd, size_t size) {
  struct utsname u;
  csd[0] = 0;
  if (uname(&u) != 0) return;
  size_t n = 0;
  const char* parts[] = {u.sysname, " ", u.release, " ", u.version};
  for (const char* part : parts)
    for (const char* p = part; *p && n + 1 < size; ++p) csd[n++] = *p;
  csd[n] = 0;
}

// Adds up sizes in file order. Without exception or user streams, the 5 directory entries start at
// 32 and take 60 bytes, so system info is at 92 and its string at 148. A two-letter string takes
// 10 bytes, ending at 158; misc info then starts at 160 and ends at 184, and the context starts at
// 192, the next multiple of 16. ScanMaps must have run before.
Layout Plan(const Input& in, const char* csd, uint64_t sp) {
  Layout l{};
  StackRange(sp, &l.stackStart, &l.stackSize);
  l.userCount = in.userStreams ? in.userStreams->UserStreamCount : 0;
  l.hasException = in.exception != nullptr;
  // The five fixed streams are system info, misc info, threads, modules and memory.
  // WriteHeaderAndDirectory must emit exactly this many entries.
  l.streamCount = 5 + (l.hasException ? 1 : 0) + l.userCount;
  uint32_t pos = sizeof(MINIDUMP_HEADER);
  l.dirRva = pos;
  pos += l.streamCount * sizeof(MINIDUMP_DIRECTORY);
  l.sysRva = pos;
  pos += sizeof(MINIDUMP_SYSTEM_INFO);
  l.csdRva = pos;
  pos += StringSize(csd);
  pos = (pos + 3) & ~3u;
  l.miscRva = pos;
  pos += sizeof(MINIDUMP_MISC_INFO);
  l.excRva = pos;
  if (l.hasException) pos += sizeof(MINIDUMP_EXCEPTION_STREAM);
  pos = (pos + 15) & ~15u;
  l.ctxRva = pos;
  pos += sizeof(CONTEXT);
  l.threadsRva = pos;
  pos += 4 + sizeof(MINIDUMP_THREAD);
  l.memRva = pos;
  l.memCount = l.stackSize ? 1 : 0;
  pos += 4 + l.memCount * sizeof(MINIDUMP_MEMORY_DESCRIPTOR);
  l.modulesRva = pos;
  pos += 4 + static_cast<uint32_t>(g_Scan.moduleCount) * sizeof(MINIDUMP_MODULE);
  l.namesRva = pos;
  for (size_t i = 0; i < g_Scan.moduleCount; ++i) pos += (StringSize(g_Scan.modules[i].path) + 3) & ~3u;
  l.userRva = pos;
  for (uint32_t i = 0; i < l.userCount; ++i) pos += (in.userStreams->UserStreamArray[i].BufferSize + 3) & ~3u;
  pos = (pos + 15) & ~15u;
  l.stackRva = pos;
  return l;
}

// The loop must test ok: after a failed write Bytes no longer moves offset, and the target would
// never be reached. An offset already at or past the target writes nothing.
void PadTo(Out& out, uint32_t target) {
  static const char kZeros[16] = {};
  while (out.ok && out.offset < target) out.Bytes(kZeros, target - out.offset > 16 ? 16 : target - out.offset);
}

void WriteHeaderAndDirectory(Out& out, const Layout& l, const Input& in) {
  MINIDUMP_HEADER header{};
  header.Signature = MINIDUMP_SIGNATURE;
  header.Version = MINIDUMP_VERSION;
  header.NumberOfStreams = l.streamCount;
  header.StreamDirectoryRva = l.dirRva;
  header.TimeDateStamp = static_cast<ULONG32>(time(nullptr));
  header.Flags = MiniDumpNormal;
  out.Value(header);
  auto dir = [&](uint32_t type, uint32_t size, uint32_t rva) {
    MINIDUMP_DIRECTORY d{};
    d.StreamType = type;
    d.Location.DataSize = size;
    d.Location.Rva = rva;
    out.Value(d);
  };
  dir(SystemInfoStream, sizeof(MINIDUMP_SYSTEM_INFO), l.sysRva);
  dir(MiscInfoStream, sizeof(MINIDUMP_MISC_INFO), l.miscRva);
  if (l.hasException) dir(ExceptionStream, sizeof(MINIDUMP_EXCEPTION_STREAM), l.excRva);
  dir(ThreadListStream, 4 + sizeof(MINIDUMP_THREAD), l.threadsRva);
  dir(ModuleListStream, 4 + static_cast<uint32_t>(g_Scan.moduleCount * sizeof(MINIDUMP_MODULE)), l.modulesRva);
  dir(MemoryListStream, 4 + l.memCount * sizeof(MINIDUMP_MEMORY_DESCRIPTOR), l.memRva);
  // Offsets of user streams are worked out again with the same rounding to 4 as in Plan. The entry
  // keeps the exact size, without the padding.
  uint32_t rva = l.userRva;
  for (uint32_t i = 0; i < l.userCount; ++i) {
    const MINIDUMP_USER_STREAM& s = in.userStreams->UserStreamArray[i];
    dir(s.Type, s.BufferSize, rva);
    rva += (s.BufferSize + 3) & ~3u;
  }
}

void WriteSystemAndMisc(Out& out, const Layout& l, const char* csd) {
  MINIDUMP_SYSTEM_INFO si;
  FillSystemInfo(&si);
  si.CSDVersionRva = l.csdRva;
  out.Value(si);
  out.String(csd);
  PadTo(out, l.miscRva);
  MINIDUMP_MISC_INFO misc{};
  misc.SizeOfInfo = sizeof(misc);
  misc.Flags1 = MINIDUMP_MISC1_PROCESS_ID;
  misc.ProcessId = static_cast<ULONG32>(getpid());
  out.Value(misc);
}

void WriteException(Out& out, const Layout& l, const Input& in) {
  if (!l.hasException) return;
  MINIDUMP_EXCEPTION_STREAM es{};
  es.ThreadId = in.threadId;
  es.ExceptionRecord.ExceptionCode = in.exception->ExceptionCode;
  es.ExceptionRecord.ExceptionFlags = in.exception->ExceptionFlags;
  es.ExceptionRecord.ExceptionAddress = reinterpret_cast<uint64_t>(in.exception->ExceptionAddress);
  DWORD np = in.exception->NumberParameters;
  // The count comes from the caller's record; the limit keeps the loop inside both parameter
  // arrays.
  if (np > EXCEPTION_MAXIMUM_PARAMETERS) np = EXCEPTION_MAXIMUM_PARAMETERS;
  es.ExceptionRecord.NumberParameters = np;
  for (DWORD i = 0; i < np; ++i) es.ExceptionRecord.ExceptionInformation[i] = in.exception->ExceptionInformation[i];
  es.ThreadContext.DataSize = sizeof(CONTEXT);
  es.ThreadContext.Rva = l.ctxRva;
  out.Value(es);
}

// The context, the one thread and the memory list of its stack.
void WriteThread(Out& out, const Layout& l, const Input& in, const CONTEXT* ctx) {
  PadTo(out, l.ctxRva);
  out.Bytes(ctx, sizeof(CONTEXT));
  out.Value<uint32_t>(1);
  MINIDUMP_THREAD th{};
  th.ThreadId = in.threadId;
  th.Stack.StartOfMemoryRange = l.stackStart;
  th.Stack.Memory.DataSize = static_cast<ULONG32>(l.stackSize);
  // The thread entry and the memory list describe the same bytes, so the stack is stored once.
  th.Stack.Memory.Rva = l.stackSize ? l.stackRva : 0;
  th.ThreadContext.DataSize = sizeof(CONTEXT);
  th.ThreadContext.Rva = l.ctxRva;
  out.Value(th);
  out.Value<uint32_t>(l.memCount);
  if (l.memCount) out.Value(th.Stack);
}

void WriteModules(Out& out, const Layout& l) {
  out.Value<uint32_t>(static_cast<uint32_t>(g_Scan.moduleCount));
  uint32_t rva = l.namesRva;
  for (size_t i = 0; i < g_Scan.moduleCount; ++i) {
    const Module& m = g_Scan.modules[i];
    MINIDUMP_MODULE mm{};
    mm.BaseOfImage = m.base;
    // Covers the span from the lowest to the highest mapping, gaps included, and is capped to fit
    // the 32-bit field.
    uint64_t size = m.end - m.base;
    mm.SizeOfImage = static_cast<ULONG32>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size);
    mm.ModuleNameRva = rva;
    out.Value(mm);
    rva += (StringSize(m.path) + 3) & ~3u;
  }
  for (size_t i = 0; i < g_Scan.moduleCount; ++i) {
    // The padded end is computed before writing, so each name starts where the ModuleNameRva loop
    // above put it.
    uint32_t target = out.offset + ((StringSize(g_Scan.modules[i].path) + 3) & ~3u);
    out.String(g_Scan.modules[i].path);
    PadTo(out, target);
  }
}

void WriteUserStreamsAndStack(Out& out, const Layout& l, const Input& in) {
  for (uint32_t i = 0; i < l.userCount; ++i) {
    const MINIDUMP_USER_STREAM& s = in.userStreams->UserStreamArray[i];
    uint32_t target = out.offset + ((s.BufferSize + 3) & ~3u);
    out.Bytes(s.Buffer, s.BufferSize);
    PadTo(out, target);
  }
  PadTo(out, l.stackRva);
  // Goes through g_Copy in blocks of at most 4096 bytes, so the sink sees only the copy and never
  // reads the stack itself.
  for (uint64_t done = 0; done < l.stackSize && out.ok;) {
    size_t n = l.stackSize - done > sizeof(g_Copy) ? sizeof(g_Copy) : static_cast<size_t>(l.stackSize - done);
    RawCopy(g_Copy, reinterpret_cast<const char*>(l.stackStart + done), n);
    out.Bytes(g_Copy, n);
    done += n;
  }
}

}  // namespace

// Two passes: the layout, then the bytes in file order.
bool Write(const Input& in, WriteFn write, void* sink) {
  CONTEXT captured;
  const CONTEXT* ctx = in.context;
  // The caller's context wins, because in a crash handler the current registers describe the
  // handler and not the crash.
  if (!ctx) {
    CaptureContext(&captured);
    ctx = &captured;
  }
  // Must come before Plan and the writers, which read g_Scan. The stack mapping is searched with
  // the dumped Rsp, not the current one, since a handler may run on another stack.
  ScanMaps(ctx->Rsp);
  char csd[400];
  KernelText(csd, sizeof csd);
  const Layout l = Plan(in, csd, ctx->Rsp);
  Out out{write, sink, 0, true};
  WriteHeaderAndDirectory(out, l, in);
  WriteSystemAndMisc(out, l, csd);
  WriteException(out, l, in);
  WriteThread(out, l, in, ctx);
  WriteModules(out, l);
  WriteUserStreamsAndStack(out, l, in);
  return out.ok;
}

}  // namespace qmdump
