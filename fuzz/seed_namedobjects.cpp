// Writes the seeds of fuzz_namedobjects: the files the layer makes for a
// named event (set and not) and a named mutex (taken and released), each
// behind the target's flags byte (bit 0: a mutex). They are copied once every
// handle is closed, so no process id or thread id is left in them and the
// seeds are the same on every run.
// Usage: seed_namedobjects <folder>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <windows.h>

#include "Internal.h"

namespace {
void Keep(const char* name, char flags, const std::string& out) {
  std::ifstream in(qmk::RuntimeFolder() + "/objects/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(out + "/" + name, std::ios::binary) << flags << bytes;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  char home[] = "/tmp/seed_namedobjects.XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("QUELLMOOR_HOME", home, 1);
  HANDLE set = CreateEventA(nullptr, TRUE, TRUE, "event-set");
  HANDLE clear = CreateEventA(nullptr, FALSE, FALSE, "event-clear");
  HANDLE mutex = CreateMutexA(nullptr, TRUE, "mutex");
  ReleaseMutex(mutex);
  for (HANDLE h : {set, clear, mutex}) CloseHandle(h);
  Keep("event-set", 0, argv[1]);
  Keep("event-clear", 0, argv[1]);
  Keep("mutex", 1, argv[1]);
  std::filesystem::remove_all(home);
  return 0;
}
