/*
 * Opens an archive inside another storage and serves its entries by key. Open reads the directory
 * at the start of the archive into m_Directory; OpenFile looks up the key and copies the block at
 * that entry's offset into a CSSSFile. The entries share the archive's one read position, so each
 * copy seeks first, and a finished copy no longer needs the archive.
 */
#include "Storage/SSSFileStorage.h"

#include <cstring>

#include "Utils/Log.h"

namespace Storage {

namespace {

// Bounds-checked little-endian reader over the directory bytes.
class CReader {
 public:
  CReader(const unsigned char* data, size_t size) : m_pData(data), m_Size(size) {}
  bool U16(uint16_t& v) {
    // m_Pos never passes m_Size, so this subtraction cannot wrap below zero.
    if (m_Size - m_Pos < 2) return false;
    v = static_cast<uint16_t>(m_pData[m_Pos] | (m_pData[m_Pos + 1] << 8));
    m_Pos += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    if (m_Size - m_Pos < 4) return false;
    v = 0;
    // From the highest byte down: 78 56 34 12 becomes 0x12345678.
    for (int i = 3; i >= 0; --i) v = (v << 8) | m_pData[m_Pos + i];
    m_Pos += 4;
    return true;
  }
  bool Text(std::string& s) {
    uint16_t n;
    if (!U16(n) || m_Size - m_Pos < n) return false;
    s.assign(reinterpret_cast<const char*>(m_pData + m_Pos), n);
    m_Pos += n;
    return true;
  }

 private:
  const unsigned char* m_pData;
  size_t m_Size;
  size_t m_Pos = 0;
};

uint32_t ToU32(const unsigned char* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

std::string MakeKey(const SSSEntry& e) {
  static const struct {
    const char* code;
    const char* word;
  } kWords[] = {{"GO", "object"}, {"C", "camera"}, {"L", "light"}, {"M", "material"}, {"Env", "environment"}};
  // An entry "lamp" of type "L" gets the key "lamp+light"; a type not in the table leaves the bare
  // name.
  for (const auto& w : kWords)
    if (e.type == w.code) return e.name + "+" + w.word;
  return e.name;
}

}  // namespace

CSSSFile::CSSSFile(IStorageFile* archive, DWORD offset) : CMemoryFile(nullptr, 0) {
  DWORD total = archive->GetSize();
  unsigned char length[4];
  if (offset > total || total - offset < 4) return;
  archive->Seek(offset);
  if (archive->Read(length, 4) != 4) return;
  uint32_t n = ToU32(length);
  // Written as subtractions so that a huge n cannot overflow: with 100 bytes in all and offset 90,
  // n may be at most 6.
  if (n > total - offset - 4) return;
  m_pOwned = new unsigned char[n ? n : 1];
  if (archive->Read(m_pOwned, n) != n) return;
  // Set only after a complete read; until then the base keeps its null data and size 0, and the
  // destructor frees the buffer.
  m_pData = m_pOwned;
  m_Size = n;
  m_bValid = true;
}

CSSSFile::~CSSSFile() { delete[] m_pOwned; }

CSSSFileStorage::~CSSSFileStorage() {
  // The container must therefore outlive this storage.
  if (m_pArchive && m_pContainer) m_pContainer->CloseFile(m_pArchive);
}

bool CSSSFileStorage::Open(IStorage* container, const std::string& archiveName) {
  // The old archive goes back to the container that opened it, before m_pContainer is replaced.
  if (m_pArchive && m_pContainer) m_pContainer->CloseFile(m_pArchive);
  m_Directory.clear();
  m_pContainer = container;
  m_pArchive = container->OpenFile(archiveName);
  if (!m_pArchive) return false;
  ReadDirectory();
  return true;
}

void CSSSFileStorage::ReadDirectory() {
  DWORD total = m_pArchive->GetSize();
  unsigned char head[4];
  m_pArchive->Seek(0);
  if (total < 4 || m_pArchive->Read(head, 4) != 4) {
    LogPrintf(g_Log, "Error: archive too short for its directory\n");
    return;
  }
  uint32_t size = ToU32(head);
  if (size > total - 4) {
    LogPrintf(g_Log, "Error: archive directory of %u bytes runs past the end of the file\n", size);
    return;
  }
  std::vector<unsigned char> directory(size);
  if (size && m_pArchive->Read(directory.data(), size) != size) return;
  CReader reader(directory.data(), directory.size());
  uint16_t count = 0;
  if (!reader.U16(count)) return;
  for (unsigned i = 0; i < count; ++i) {
    SSSEntry e;
    if (!reader.Text(e.name) || !reader.Text(e.type) || !reader.U32(e.offset) || !reader.U32(e.second)) {
      LogPrintf(g_Log, "Error: archive directory ends after %u of %u entries\n", i, count);
      // The entries read so far stay in the directory.
      return;
    }
    // With equal keys the later entry replaces the earlier.
    m_Directory[MakeKey(e)] = e;
  }
}

IStorageFile* CSSSFileStorage::OpenFile(const std::string& key) {
  auto it = m_Directory.find(key);
  if (it == m_Directory.end() || !m_pArchive) return nullptr;
  auto* file = new CSSSFile(m_pArchive, it->second.offset);
  if (!file->IsValid()) {
    LogPrintf(g_Log, "Error: archive entry \"%s\" lies outside the archive\n", key.c_str());
    delete file;
    return nullptr;
  }
  return file;
}

void CSSSFileStorage::CloseFile(IStorageFile* file) { delete file; }

bool CSSSFileStorage::FindFiles(const std::string& pattern, std::vector<std::string>* list) {
  CNamePattern expression(pattern);
  bool found = false;
  for (const auto& [key, entry] : m_Directory) {
    if (!expression.Matches(key)) continue;
    found = true;
    if (!list) break;
    list->push_back(key);
  }
  return found;
}

}  // namespace Storage
