/*
 * Holds the code shared by the concrete storages: bounded reads over memory and the name pattern,
 * which compiles once and then matches many names.
 */
#include "Storage/Storage.h"

#include <cstring>
#include <regex>

#include "Utils/Log.h"

namespace Storage {

int64_t IStorage::GetFileTime(const std::string&) { return 0; }

DWORD CMemoryFile::Read(void* buffer, DWORD n) {
  // Seek clamps m_Position to m_Size, so this cannot wrap.
  DWORD left = m_Size - m_Position;
  if (n > left) n = left;
  if (n) std::memcpy(buffer, m_pData + m_Position, n);
  m_Position += n;
  return n;
}

void CMemoryFile::Seek(DWORD position) { m_Position = position > m_Size ? m_Size : position; }

const void* CMemoryFile::GetData(DWORD) { return m_pData + m_Position; }

struct CNamePattern::Impl {
  std::regex expression;
};

CNamePattern::CNamePattern(const std::string& pattern) {
  try {
    m_pImpl = new Impl{std::regex(pattern, std::regex::ECMAScript | std::regex::icase)};
  } catch (const std::regex_error&) {
    LogPrintf(g_Log, "Error: invalid file name pattern \"%s\"\n", pattern.c_str());
  }
}

CNamePattern::~CNamePattern() { delete m_pImpl; }

bool CNamePattern::Matches(const std::string& name) const {
  // An invalid pattern matches nothing; regex_match needs the whole name, so "a" does not match
  // "ab".
  return m_pImpl && std::regex_match(name, m_pImpl->expression);
}

}  // namespace Storage
