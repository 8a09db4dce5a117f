// Reading one scene pack message out of a storage file.
#pragma once

#include "Scene/Scene.pb.h"
#include "Storage/Storage.h"

namespace ScenePackReader {

// The largest pack the readers take in (640 MiB).
constexpr int kTotalBytesLimit = 671088640;

// Parses the whole file into pack (cleared first) and checks required fields.
// False on a malformed, over-long or incomplete pack; pack then keeps what was
// read. The file is left open.
bool Parse(Storage::IStorageFile* file, ScenePack::Scene& pack, int totalBytesLimit = kTotalBytesLimit);

}  // namespace ScenePackReader
