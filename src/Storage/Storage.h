// The virtual file system: every data file of the player is opened by name
// through a storage, which hands out files that go back to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace Storage {

class IStorageFile {
 public:
  virtual DWORD GetSize() = 0;
  // Copies up to n bytes from the current position; returns the bytes copied.
  virtual DWORD Read(void* buffer, DWORD n) = 0;
  virtual DWORD Tell() = 0;
  virtual void Seek(DWORD position) = 0;
  // n bytes from the current position; valid until ReleaseData, the next
  // GetData or CloseFile. The position does not move.
  virtual const void* GetData(DWORD n) = 0;
  virtual void ReleaseData() = 0;
  virtual ~IStorageFile() = default;
};

class IStorage {
 public:
  virtual IStorageFile* OpenFile(const std::string& name) = 0;
  // Takes back a file this storage opened; null is ignored.
  virtual void CloseFile(IStorageFile* file) = 0;
  // Appends every name that the case-insensitive pattern matches whole; with
  // no list it stops at the first match. True when a name matched.
  virtual bool FindFiles(const std::string& pattern, std::vector<std::string>* list) = 0;
  // Modification time in seconds since 1970, 0 when unknown.
  virtual int64_t GetFileTime(const std::string& name);
  virtual ~IStorage() = default;
};

// A file over bytes held in memory (resources, archive entries). Reads and
// seeks are kept inside the data.
class CMemoryFile : public IStorageFile {
 public:
  CMemoryFile(const unsigned char* data, DWORD size) : m_pData(data), m_Size(size) {}
  DWORD GetSize() override { return m_Size; }
  DWORD Read(void* buffer, DWORD n) override;
  DWORD Tell() override { return m_Position; }
  void Seek(DWORD position) override;
  const void* GetData(DWORD n) override;
  void ReleaseData() override {}

 protected:
  const unsigned char* m_pData;
  DWORD m_Size;
  DWORD m_Position = 0;
};

// Compiles a name pattern the way every storage matches it; false (and a log
// line) when the pattern is not a valid regular expression.
class CNamePattern {
 public:
  explicit CNamePattern(const std::string& pattern);
  ~CNamePattern();
  bool IsValid() const { return m_pImpl != nullptr; }
  bool Matches(const std::string& name) const;

 private:
  struct Impl;
  Impl* m_pImpl = nullptr;
};

}  // namespace Storage
