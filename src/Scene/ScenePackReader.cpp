#include "Scene/ScenePackReader.h"

#include <google/protobuf/io/coded_stream.h>

#include "Storage/StorageFileInputStream.h"

namespace ScenePackReader {

bool Parse(Storage::IStorageFile* file, ScenePack::Scene& pack, int totalBytesLimit) {
  auto input = StorageFileInputStream::Create(file);
  bool ok;
  {
    // The coded stream gives back its unread bytes when it goes, so it must
    // go before the input stream and while the file is open.
    google::protobuf::io::CodedInputStream coded(input.get());
    coded.SetTotalBytesLimit(totalBytesLimit);
    ok = pack.ParseFromCodedStream(&coded);
  }
  input.reset();
  return ok;
}

}  // namespace ScenePackReader
