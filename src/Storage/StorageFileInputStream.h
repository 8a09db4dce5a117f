// Lets the protocol-buffers runtime parse straight out of a storage file.
#pragma once

#include <memory>

#include <google/protobuf/io/zero_copy_stream.h>

#include "Storage/Storage.h"

class StorageFileInputStream : public google::protobuf::io::ZeroCopyInputStream {
 public:
  static constexpr DWORD kBufferSize = 10485760;

  // The file must have just been opened; the stream never closes it, and the
  // file must outlive the stream and any coded stream on top of it.
  explicit StorageFileInputStream(Storage::IStorageFile* file);
  ~StorageFileInputStream() override;
  StorageFileInputStream(const StorageFileInputStream&) = delete;
  StorageFileInputStream& operator=(const StorageFileInputStream&) = delete;

  static std::unique_ptr<StorageFileInputStream> Create(Storage::IStorageFile* file);

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64_t ByteCount() const override;

 private:
  Storage::IStorageFile* m_pFile;
  unsigned char* m_pBuffer;
  uint32_t m_Consumed = 0;
  uint32_t m_Remaining;
  uint32_t m_LastChunk = 0;
};
