#include "Storage/StorageFileInputStream.h"

#include <cstdlib>
#include <new>

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile* file)
    : m_pFile(file), m_Remaining(file->GetSize()) {
  // Only bytes read from the file are ever handed out, so the buffer is not
  // cleared first.
  m_pBuffer = static_cast<unsigned char*>(std::aligned_alloc(32, kBufferSize));
  if (!m_pBuffer) throw std::bad_alloc();
}

StorageFileInputStream::~StorageFileInputStream() { std::free(m_pBuffer); }

std::unique_ptr<StorageFileInputStream> StorageFileInputStream::Create(Storage::IStorageFile* file) {
  return std::make_unique<StorageFileInputStream>(file);
}

bool StorageFileInputStream::Next(const void** data, int* size) {
  m_LastChunk = 0;
  if (m_Remaining == 0) return false;
  DWORD n = m_Remaining < kBufferSize ? m_Remaining : kBufferSize;
  // A file that delivers less than it claimed ends the stream where it stops.
  DWORD got = m_pFile->Read(m_pBuffer, n);
  if (got > n) got = n;
  if (got == 0) {
    m_Remaining = 0;
    return false;
  }
  *data = m_pBuffer;
  *size = static_cast<int>(got);
  m_Consumed += got;
  m_Remaining = got < n ? 0 : m_Remaining - got;
  m_LastChunk = got;
  return true;
}

void StorageFileInputStream::BackUp(int count) {
  if (count <= 0) return;
  uint32_t n = static_cast<uint32_t>(count);
  if (n > m_LastChunk) n = m_LastChunk;
  m_pFile->Seek(m_pFile->Tell() - n);
  m_Consumed -= n;
  m_Remaining += n;
  m_LastChunk -= n;
}

bool StorageFileInputStream::Skip(int count) {
  m_LastChunk = 0;
  if (count < 0) return false;
  uint32_t n = static_cast<uint32_t>(count);
  // As the runtime's streams do: a skip past the end stops at the end and
  // reports false; one that ends exactly at the end succeeds.
  bool within = n <= m_Remaining;
  if (!within) n = m_Remaining;
  m_pFile->Seek(m_pFile->Tell() + n);
  m_Consumed += n;
  m_Remaining -= n;
  return within;
}

int64_t StorageFileInputStream::ByteCount() const { return static_cast<int64_t>(m_Consumed); }
