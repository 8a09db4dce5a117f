// The program's log: time-stamped, thread-safe, kept in memory and, once a
// file is attached, flushed to it after every write.
#pragma once

#include <cstdio>
#include <deque>
#include <string>

class CLog {
 public:
  CLog() = default;
  virtual ~CLog() = default;
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;

  // Raw write: no time stamp, the line-start flag is left alone.
  virtual bool Write(const char* text) = 0;
  virtual bool Close();
  virtual std::string GetText();
  virtual std::string GetFileName();

  bool m_bLineStart = true;
  bool m_bFileOpen = false;
  std::string m_FileName;
};

class CLogFile : public CLog {
 public:
  CLogFile() = default;
  ~CLogFile() override;

  bool Write(const char* text) override;
  bool Close() override;
  std::string GetText() override;
  // -1: no limit; n > 0: n more writes, then suspended; 0: suspended now.
  // Going back to -1 writes out what was held back while suspended.
  virtual void SetLineLimit(int n);

 protected:
  friend bool OpenLogFile(const char* fileName);
  void Emit(const std::string& text);

  FILE* m_pFile = nullptr;
  std::string m_Text;
  int m_LinesLeft = -1;
  int m_BacklogCapacity = 10;
  std::deque<std::string> m_Backlog;
};

// Forwards texts of an outside component to another log.
class CExternLog : public CLogFile {
 public:
  explicit CExternLog(CLog* target = nullptr) : m_pTarget(target) {}
  void Print(int a, int b, int c, const char* text);

  CLog* m_pTarget;
};

extern CLogFile g_Log;
extern CExternLog g_ExternLog;

void LogPrintf(CLog& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool OpenLogFile(const char* fileName);
// Formats into the next of ten rotating buffers; valid for nine further calls.
char* FormatTemp(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prefixes every line of a message with the stamp of one local time; exposed
// for tests. `lineStart` is updated to whether the message ended a line.
std::string PrefixTimeStamps(const std::string& message, bool& lineStart);
