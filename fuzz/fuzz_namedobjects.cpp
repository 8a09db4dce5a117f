// The file of a named event or mutex in the per-user runtime folder, as a
// crashed or older process may have left it: the input is written over the
// file (cut or padded to its size by the layer), then the object is opened,
// waited on without blocking, signalled or released, and closed.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <windows.h>

#include "Internal.h"

namespace {
std::string g_File;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/fuzz_namedobjects.XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  setenv("QUELLMOOR_HOME", folder, 1);
  static std::string made = folder;
  std::atexit([] { std::filesystem::remove_all(made); });
  g_File = qmk::RuntimeFolder() + "/objects/fuzz";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool mutex = size && (data[0] & 1);
  int fd = open(g_File.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    HANDLE made = CreateEventA(nullptr, TRUE, FALSE, "fuzz");  // makes the folder
    if (made) CloseHandle(made);
    fd = open(g_File.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
  }
  if (size > 1 && write(fd, data + 1, size - 1) < 0) {
  }
  close(fd);
  HANDLE h = mutex ? OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, "fuzz")
                   : OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, "fuzz");
  if (!h) h = mutex ? CreateMutexA(nullptr, FALSE, "fuzz") : CreateEventA(nullptr, TRUE, FALSE, "fuzz");
  if (!h) return 0;
  if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0 && mutex) ReleaseMutex(h);
  if (!mutex) {
    SetEvent(h);
    ResetEvent(h);
  }
  CloseHandle(h);
  return 0;
}
