// Modules: the executable, built-in stand-ins for system libraries, and
// outside libraries from the program's own folder.
#include "Internal.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace qmk {
namespace {

// An HMODULE is the address of one of these objects, so the object must stay in place while
// handles to it are in use. GetProcAddress searches dl when it is set and procs otherwise; refs
// counts only for outside libraries, since FreeLibrary returns early for built-ins.
struct Module {
  std::string name;  // lower case, without ".dll" for built-ins
  std::string path;  // outside libraries: the file loaded
  bool builtin = false;
  void* dl = nullptr;
  int refs = 0;
  std::map<std::string, FARPROC> procs;
};

// Guards both maps, the modules in them and the done flag of RegisterDefaults. It is not
// recursive, so the helpers in this namespace expect the caller to hold it and never take it
// themselves.
std::mutex& ModuleMutex() {
  static std::mutex m;
  return m;
}

// Marked built-in, so FreeLibrary never reaches the delete for this static object.
Module& ExeModule() {
  static Module m{"", "", true, nullptr, 1, {}};
  return m;
}

// Allocated once and never destroyed, so lookups still work while other statics are torn down. The
// unique_ptr keeps each Module at a fixed address as the map grows.
std::map<std::string, std::unique_ptr<Module>>& Builtins() {
  static auto* m = new std::map<std::string, std::unique_ptr<Module>>();
  return *m;
}

// Keyed by the file path that OutsideFile returned. LoadLibraryA creates the modules and
// FreeLibrary deletes them.
std::map<std::string, Module*>& Outside() {
  static auto* m = new std::map<std::string, Module*>();
  return *m;
}

// "C:\Windows\System32\KERNEL32.DLL" -> "kernel32".
std::string BuiltinKey(const char* name) {
  std::string s(name);
  size_t cut = s.find_last_of("\\/");
  if (cut != std::string::npos) s = s.substr(cut + 1);
  s = Lower(s);
  if (s.size() > 4 && s.compare(s.size() - 4, 4, ".dll") == 0) s.resize(s.size() - 4);
  return s;
}

Module* FindBuiltin(const std::string& key) {
  auto it = Builtins().find(key);
  return it == Builtins().end() ? nullptr : it->second.get();
}

template <class F>
FARPROC AsProc(F f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(f));
}

// Creates the module on first use. A null name registers the module with no function, and a
// repeated name replaces the earlier function.
void RegisterLocked(const char* module, const char* name, FARPROC proc) {
  std::string key = BuiltinKey(module);
  auto& slot = Builtins()[key];
  if (!slot) {
    slot = std::make_unique<Module>();
    slot->name = key;
    slot->builtin = true;
  }
  if (name) slot->procs[name] = proc;
}

// Runs before each lookup or registration of a built-in. Because the defaults go in first, a later
// QmRegisterBuiltinProc with the same name replaces a default instead of being overwritten by it.
void RegisterDefaults() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterLocked("kernel32", "GetNativeSystemInfo", AsProc(&GetNativeSystemInfo));
  RegisterLocked("kernel32", "IsWow64Process", AsProc(&IsWow64Process));
  RegisterLocked("kernel32", "GetProductInfo", AsProc(&GetProductInfo));
  RegisterLocked("ntdll", "RtlGetVersion", AsProc(&RtlGetVersion));
}

bool IsFile(const std::string& p) {
  struct stat st;
  return __real_stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file for an outside library: only from the program's own folder.
std::string OutsideFile(const char* name) {
  std::string folder = ExecutableFolder();
  std::string asked(name);
  bool hasFolder = asked.find_first_of("\\/") != std::string::npos;
  std::string path = hasFolder ? MapPath(name) : MapPath((folder + "/" + asked).c_str());
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  char a[4096], b[4096];
  // Comparing the resolved folders rather than the text means that ".." or a symbolic link in the
  // folder part cannot lead to another folder.
  if (!realpath(dir.c_str(), a) || !realpath(folder.c_str(), b) || std::strcmp(a, b) != 0) return std::string();
  std::string base = path.substr(slash + 1);
  std::string stem = base;
  if (stem.size() > 4 && EqualNoCase(stem.substr(stem.size() - 4), ".dll")) stem.resize(stem.size() - 4);
  // Tried in order: a base of "Foo.dll" gives "Foo.dll", "Foo.so", "libFoo.so" and "libfoo.so".
  const std::string candidates[] = {base, stem + ".so", "lib" + stem + ".so", "lib" + Lower(stem) + ".so"};
  for (const std::string& c : candidates) {
    std::string p = MapPath((std::string(b) + "/" + c).c_str());
    if (IsFile(p)) return p;
  }
  return std::string();
}

}  // namespace
}  // namespace qmk

using namespace qmk;

void QmRegisterBuiltinProc(const char* module, const char* name, FARPROC proc) {
  if (!module) return;
  std::lock_guard<std::mutex> lock(ModuleMutex());
  RegisterDefaults();
  RegisterLocked(module, name, proc);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  std::lock_guard<std::mutex> lock(ModuleMutex());
  RegisterDefaults();
  if (!name) return reinterpret_cast<HMODULE>(&ExeModule());
  if (Module* m = FindBuiltin(BuiltinKey(name))) return reinterpret_cast<HMODULE>(m);
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
  // kept.
  std::string base = Lower(std::string(name).substr(std::string(name).find_last_of("\\/") + 1));
  // An outside library matches by its file name or by its full mapped path. The handle is returned
  // without raising refs, so it must not be paired with FreeLibrary.
  for (auto& [path, m] : Outside())
    if (Lower(path.substr(path.rfind('/') + 1)) == base || EqualNoCase(path, MapPath(name)))
      return reinterpret_cast<HMODULE>(m);
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(ModuleMutex());
  RegisterDefaults();
  // Built-ins are looked up first, so a file of the same name beside the program is not loaded in
  // their place.
  if (Module* m = FindBuiltin(BuiltinKey(name))) return reinterpret_cast<HMODULE>(m);
  std::string file = OutsideFile(name);
  if (file.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // A second load of the same file returns the same handle and needs its own FreeLibrary.
  auto it = Outside().find(file);
  if (it != Outside().end()) {
    ++it->second->refs;
    return reinterpret_cast<HMODULE>(it->second);
  }
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // the library's symbols from resolving those of libraries loaded later.
  void* dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    std::fprintf(stderr, "quellmoor: cannot load %s: %s\n", file.c_str(), dlerror());
    SetLastError(193);  // ERROR_BAD_EXE_FORMAT
    return nullptr;
  }
  auto* m = new Module();
  m->path = file;
  m->dl = dl;
  m->refs = 1;
  Outside()[file] = m;
  return reinterpret_cast<HMODULE>(m);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  // A name whose pointer value fits in 16 bits is an ordinal, not text, so it has to be refused
  // before anything reads it as a string.
  if (!module || !name || IS_INTRESOURCE(name)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(ModuleMutex());
  auto* m = reinterpret_cast<Module*>(module);
  if (m->dl) {
    if (void* p = dlsym(m->dl, name)) return reinterpret_cast<FARPROC>(p);
  } else {
    auto it = m->procs.find(name);
    if (it != m->procs.end()) return it->second;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  if (!module) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard<std::mutex> lock(ModuleMutex());
  auto* m = reinterpret_cast<Module*>(module);
  if (m->builtin) return TRUE;  // built-ins stay
  if (--m->refs > 0) return TRUE;
  // The key is a member of the module, so the map entry goes before the delete.
  Outside().erase(m->path);
  dlclose(m->dl);
  delete m;
  return TRUE;
}

// Built-ins have no file of their own and report the executable's path, as a null module does.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  std::string path;
  {
    // The path is copied under the lock, so the conversion and the copying below need no lock.
    std::lock_guard<std::mutex> lock(ModuleMutex());
    auto* m = reinterpret_cast<Module*>(module);
    if (!m || m == &ExeModule() || m->builtin) {
      path = ExecutablePath();
    } else {
      path = m->path;
    }
  }
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::string win = ToWindowsPath(path);
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Truncated like kernel32: size characters with the zero, and the error set.
  if (win.size() >= size) {
    // A 20-character path with size 10 gives 9 characters and the zero, and returns 10. A path of
    // exactly 10 characters is cut too, as the zero needs room.
    std::memcpy(buffer, win.c_str(), size - 1);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, win.c_str(), win.size() + 1);
  return static_cast<DWORD>(win.size());
}
