/*
 * Serves the files of one folder through C runtime streams. OpenFile and GetFileTime first pass
 * the name through StaysInside and then append it directly to m_Folder, which SetDirectory has
 * ended with a backslash. An opened file owns its stream and its GetData buffer until CloseFile
 * deletes it.
 */
#include "Storage/DiskStorage.h"

#include <cstdlib>

namespace Storage {

namespace {

// A name that stays inside the folder: relative, without a drive, a ".."
// component or a NUL. Anything else is not looked for on disk at all.
bool StaysInside(const std::string& name) {
  // A NUL would end the c_str() path early, so the name checked and the name opened would differ.
  if (name.find('\0') != std::string::npos || name.find(':') != std::string::npos) return false;
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return false;
  size_t from = 0;
  for (;;) {
    size_t end = name.find_first_of("\\/", from);
    // Compares the whole component, so "a/../b" fails at its second part while "a..b" passes.
    if (name.compare(from, end == std::string::npos ? std::string::npos : end - from, "..") == 0) return false;
    if (end == std::string::npos) return true;
    from = end + 1;
  }
}

}  // namespace

CDiskFile::~CDiskFile() {
  ReleaseData();
  if (m_pStream) std::fclose(m_pStream);
}

DWORD CDiskFile::GetSize() {
  long here = std::ftell(m_pStream);
  std::fseek(m_pStream, 0, SEEK_END);
  long size = std::ftell(m_pStream);
  // Puts the position back, so asking for the size between two reads does not disturb them.
  std::fseek(m_pStream, here, SEEK_SET);
  return size < 0 ? 0 : static_cast<DWORD>(size);
}

DWORD CDiskFile::Read(void* buffer, DWORD n) {
  if (n == 0) return 0;
  return static_cast<DWORD>(std::fread(buffer, 1, n, m_pStream));
}

DWORD CDiskFile::Tell() {
  long here = std::ftell(m_pStream);
  return here < 0 ? 0 : static_cast<DWORD>(here);
}

void CDiskFile::Seek(DWORD position) { std::fseek(m_pStream, static_cast<long>(position), SEEK_SET); }

// The old buffer goes even when the new allocation fails, and n = 0 still allocates one byte, so
// null means only that memory ran out.
const void* CDiskFile::GetData(DWORD n) {
  // Zero-filled, so that bytes past the end of the file read as 0.
  auto* data = static_cast<unsigned char*>(std::calloc(n ? n : 1, 1));
  ReleaseData();
  m_pData = data;
  if (!data) return nullptr;
  DWORD here = Tell();
  Read(data, n);
  // Read has moved the stream; the interface promises that GetData does not.
  Seek(here);
  return data;
}

void CDiskFile::ReleaseData() {
  std::free(m_pData);
  m_pData = nullptr;
}

void CDiskStorage::SetDirectory(const std::string& folder) {
  m_Folder = folder;
  if (m_Folder.empty() || m_Folder.back() != '\\') m_Folder += '\\';
}

IStorageFile* CDiskStorage::OpenFile(const std::string& name) {
  if (!StaysInside(name)) return nullptr;
  // Folders open as streams here; only files are served.
  DWORD attributes = GetFileAttributesA((m_Folder + name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  FILE* f = std::fopen((m_Folder + name).c_str(), "rb");
  if (!f) return nullptr;
  return new CDiskFile(f);
}

void CDiskStorage::CloseFile(IStorageFile* file) { delete file; }

bool CDiskStorage::FindFiles(const std::string& pattern, std::vector<std::string>* list) {
  CNamePattern expression(pattern);
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((m_Folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    if (expression.Matches(data.cFileName)) {
      found = true;
      // One match answers the question; the break still reaches FindClose below.
      if (!list) break;
      list->push_back(data.cFileName);
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return found;
}

int64_t CDiskStorage::GetFileTime(const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!StaysInside(name)) return 0;
  if (!GetFileAttributesExA((m_Folder + name).c_str(), GetFileExInfoStandard, &data)) return 0;
  // Seconds since 1970, cut to 32 bits as the C runtime's file time is.
  const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime;
  // The ticks are 100 ns since 1601: 116444736010000000 gives 11644473601 - 11644473600 = 1.
  const int64_t seconds = static_cast<int64_t>(ticks / 10000000ull) - 11644473600ll;
  return static_cast<int64_t>(static_cast<int32_t>(seconds));
}

}  // namespace Storage
