/*
 * Formats printf-style messages, stamps their lines with the local time and keeps them in memory
 * and, once one is open, in a file. LogPrintf formats into one shared buffer, sends the text
 * through PrefixTimeStamps and hands the result to the log's virtual Write. CLogFile either emits
 * it at once or, when its line limit is used up, holds it in a short backlog.
 */
#include "Utils/Log.h"

#include <windows.h>

#include <cstdarg>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr size_t kMessageBuffer = 15000;
// LogPrintf and FormatTemp pass this plus one as the size, so a longer message is cut to 14997
// characters and its terminator still fits the buffer.
constexpr size_t kMaxMessage = 14997;
const char kSuspendWarning[] = "WARNING! Maximum lines count was reached. Logging was suspended.\n";

// One lock for every log operation of the process. A function-local static
// so that logging from static constructors finds it built.
std::recursive_mutex& LogLock() {
  // Recursive because LogPrintf holds the lock while it calls Write, which takes it again; a plain
  // mutex would deadlock there.
  static std::recursive_mutex lock;
  return lock;
}

char g_MessageBuffer[kMessageBuffer];

// Set when the program's log is destroyed at exit: a worker thread that
// still reports then (an HTTP completion) must not touch the dead object.
bool g_MainLogGone = false;

}  // namespace

CLogFile g_Log;
// Defined after g_Log, whose address it keeps, so it is built later and destroyed earlier than its
// target.
CExternLog g_ExternLog(&g_Log);

bool CLog::Close() { return true; }
std::string CLog::GetText() { return std::string(); }
std::string CLog::GetFileName() {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  return m_FileName;
}

CLogFile::~CLogFile() {
  if (this == &g_Log) g_MainLogGone = true;
  if (m_pFile) {
    std::fclose(m_pFile);
    m_pFile = nullptr;
  }
}

// Expects the caller to hold the lock. The memory copy grows whether or not a file is open; the
// flush lets written lines survive a crash of the program.
void CLogFile::Emit(const std::string& text) {
  m_Text += text;
  if (m_bFileOpen && m_pFile) {
    std::fwrite(text.data(), 1, text.size(), m_pFile);
    std::fflush(m_pFile);
  }
}

bool CLogFile::Write(const char* text) {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  if (!text) text = "";
  // Counts calls, not lines, and a negative value never counts down. With a limit of 2 the second
  // write is followed by the warning, and the third goes to the backlog.
  if (m_LinesLeft != 0) {
    Emit(text);
    if (m_LinesLeft > 0 && --m_LinesLeft == 0) Emit(kSuspendWarning);
    return true;
  }
  // At capacity the oldest entry makes room, so the last ten held-back messages survive.
  if (static_cast<int>(m_Backlog.size()) >= m_BacklogCapacity && !m_Backlog.empty()) m_Backlog.pop_front();
  m_Backlog.emplace_back(text);
  return true;
}

bool CLogFile::Close() {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  if (m_pFile) {
    std::fclose(m_pFile);
    m_pFile = nullptr;
  }
  m_bFileOpen = false;
  return true;
}

std::string CLogFile::GetText() {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  return m_Text;
}

void CLogFile::SetLineLimit(int n) {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  m_LinesLeft = n;
  if (n == -1) {
    // Goes through Emit, oldest first, so the messages keep their order and are not counted
    // against a limit.
    while (!m_Backlog.empty()) {
      Emit(m_Backlog.front());
      m_Backlog.pop_front();
    }
  }
}

void CExternLog::Print(int, int, int, const char* text) {
  if (m_pTarget) LogPrintf(*m_pTarget, "%s", text ? text : "");
}

std::string PrefixTimeStamps(const std::string& message, bool& lineStart) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u:%04u - ", unsigned(st.wHour), unsigned(st.wMinute),
                unsigned(st.wSecond), unsigned(st.wMilliseconds));
  std::string out;
  out.reserve(message.size() + 32);
  if (lineStart) out += stamp;
  size_t from = 0;
  // A newline at the very end gets no stamp after it. "a\nb\n" at a line start is stamped before a
  // and before b, and lineStart becomes true, so the next message supplies the following stamp.
  for (size_t nl = message.find('\n'); nl != std::string::npos && nl + 1 < message.size();
       nl = message.find('\n', from)) {
    out.append(message, from, nl - from);
    out += '\n';
    out += stamp;
    from = nl + 1;
  }
  out.append(message, from, std::string::npos);
  lineStart = !message.empty() && message.back() == '\n';
  return out;
}

void LogPrintf(CLog& log, const char* format, ...) {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  if (&log == &g_Log && g_MainLogGone) return;
  va_list args;
  va_start(args, format);
  int n = format ? std::vsnprintf(g_MessageBuffer, kMaxMessage + 1, format, args) : 0;
  if (!format) g_MessageBuffer[0] = '\0';
  va_end(args);
  if (n < 0) g_MessageBuffer[0] = '\0';
  std::string message(g_MessageBuffer);
  bool lineStart = log.m_bLineStart;
  std::string stamped = PrefixTimeStamps(message, lineStart);
  log.m_bLineStart = lineStart;
  log.Write(stamped.c_str());
}

bool OpenLogFile(const char* fileName) {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  if (!fileName) return false;
  FILE* f = fopen(fileName, "w+");
  // The new file is opened before the old one is closed, so a failed open leaves the current log
  // running.
  if (!f) return false;
  if (g_Log.m_pFile) std::fclose(g_Log.m_pFile);
  g_Log.m_pFile = f;
  g_Log.m_bFileOpen = true;
  std::vector<char> full(65535);
  // Stores the full path, so the name still holds after a change of the working directory; if it
  // cannot be had, the given name is kept.
  DWORD len = GetFullPathNameA(fileName, static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (len > 0 && len < full.size())
    g_Log.m_FileName.assign(full.data(), len);
  else
    g_Log.m_FileName = fileName;
  return true;
}

char* FormatTemp(const char* format, ...) {
  static std::once_flag once;
  static std::unique_ptr<char[]> ring;
  static int position = 0;
  std::call_once(once, [] { ring.reset(new char[10 * kMessageBuffer]); });
  char* buffer;
  {
    // The lock covers only the choice of the slot; formatting then runs outside it in the caller's
    // own slot.
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    buffer = ring.get() + position * kMessageBuffer;
    position = (position + 1) % 10;
  }
  va_list args;
  va_start(args, format);
  int n = format ? std::vsnprintf(buffer, kMaxMessage + 1, format, args) : 0;
  if (!format) buffer[0] = '\0';
  va_end(args);
  if (n < 0) buffer[0] = '\0';
  return buffer;
}
