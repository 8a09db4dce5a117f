// Helper process of the kernel tests:
//   args <file> ...            writes its arguments, one per line, to file
//   exit <code>                ends with that code
//   sleep <ms>                 sleeps, then ends with 0
//   mutex <name>               owns the named mutex, sets "<name> ready", waits
//   take <name>                opens the named mutex, sets "<name> ready", takes it:
//                              0 taken, 8 abandoned, 9 not within 20 s
//   regset <subkey> <name> <data>  writes a REG_SZ value under HKCU
//   regmany <subkey> <prefix> <n>  writes n values <prefix>0.. under HKCU
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (!std::strcmp(argv[1], "args") && argc >= 3) {
    FILE* f = fopen(argv[2], "w");
    if (!f) return 3;
    for (int i = 3; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return 0;
  }
  if (!std::strcmp(argv[1], "exit") && argc >= 3) return std::atoi(argv[2]);
  if (!std::strcmp(argv[1], "sleep") && argc >= 3) {
    Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    return 0;
  }
  if (!std::strcmp(argv[1], "mutex") && argc >= 3) {
    HANDLE m = CreateMutexA(nullptr, TRUE, argv[2]);
    if (!m) return 4;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, (std::string(argv[2]) + " ready").c_str());
    if (!ready) return 5;
    SetEvent(ready);
    Sleep(60000);
    return 0;
  }
  if (!std::strcmp(argv[1], "take") && argc >= 3) {
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, argv[2]);
    if (!m) return 4;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, (std::string(argv[2]) + " ready").c_str());
    if (!ready) return 5;
    SetEvent(ready);
    DWORD r = WaitForSingleObject(m, 20000);
    return r == WAIT_OBJECT_0 ? 0 : r == WAIT_ABANDONED ? 8 : 9;
  }
#if __has_include("win32/registry.h")
  if (!std::strcmp(argv[1], "regset") && argc >= 5) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, argv[2], 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != 0)
      return 6;
    LSTATUS r = RegSetValueExA(key, argv[3], 0, REG_SZ, reinterpret_cast<const BYTE*>(argv[4]),
                               static_cast<DWORD>(std::strlen(argv[4])));
    RegCloseKey(key);
    return r == 0 ? 0 : 7;
  }
  if (!std::strcmp(argv[1], "regmany") && argc >= 5) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, argv[2], 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != 0)
      return 6;
    for (int i = 0; i < std::atoi(argv[4]); ++i) {
      std::string name = argv[3] + std::to_string(i);
      if (RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("v"), 1) != 0) return 7;
    }
    RegCloseKey(key);
    return 0;
  }
#endif
  return 2;
}
