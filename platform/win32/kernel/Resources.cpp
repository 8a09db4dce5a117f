// Resources of the executable, from the table its manifest generated, and
// its version information.
#include "Internal.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Programs without a manifest have no table.
extern "C" {
// Serves Win32 resource and version queries from a read-only table linked into the program. A
// lookup returns a pointer to the matching table entry as the resource handle; loading passes that
// pointer on, and locking and sizing read the data range from it, so no step copies or allocates
// resource data. The enumerations walk the same table and hand ids or names to a callback. Version
// queries build a tagged block in the caller's buffer, which is later checked and read in place.
// This weak null definition gives way to a strong one at link time.
__attribute__((weak)) const QmResourceTable* qm_resource_table = nullptr;
}

namespace {

bool IsExe(HMODULE module) { return !module || module == GetModuleHandleA(nullptr); }

// "#123" names an integer id, as on Windows.
bool Matches(const char* stored, unsigned storedId, LPCSTR asked) {
  // An entry has either a name or a number: a null stored name marks a numeric one. An asked value
  // that fits in 16 bits is the number itself and must not be read as a string.
  if (IS_INTRESOURCE(asked)) return !stored && storedId == static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(asked));
  if (asked[0] == '#') {
    char* end = nullptr;
    unsigned long v = std::strtoul(asked + 1, &end, 10);
    // The digits must be present and reach the end of the string: "#12" matches id 12, while "#"
    // and "#12x" match nothing.
    return !stored && end != asked + 1 && !*end && v == storedId;
  }
  return stored && strcasecmp(stored, asked) == 0;
}

// Without a table the count is 0, so callers' loops never touch the null pointer.
const QmResourceEntry* Entries(unsigned* count) {
  const QmResourceTable* t = qm_resource_table;
  *count = t ? t->count : 0;
  return t ? t->entries : nullptr;
}

LPSTR TypeArg(const QmResourceEntry& e) {
  return e.typeName ? const_cast<LPSTR>(e.typeName) : MAKEINTRESOURCEA(e.typeId);
}

}  // namespace

HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (!IsExe(module) || !name || !type) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  unsigned count;
  const QmResourceEntry* e = Entries(&count);
  bool typeSeen = false;
  for (unsigned i = 0; i < count; ++i) {
    if (!Matches(e[i].typeName, e[i].typeId, type)) continue;
    typeSeen = true;
    // The first match in table order wins. The handle is the entry's own address, so it stays
    // valid without being freed.
    if (Matches(e[i].name, e[i].id, name)) return reinterpret_cast<HRSRC>(const_cast<QmResourceEntry*>(&e[i]));
  }
  // Tells a missing type from a known type that lacks this name.
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<HGLOBAL>(resource);
}

LPVOID WINAPI LockResource(HGLOBAL data) {
  if (!data) return nullptr;
  return const_cast<unsigned char*>(static_cast<const QmResourceEntry*>(data)->data);
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  auto* e = reinterpret_cast<const QmResourceEntry*>(resource);
  // The end pointer is one past the last byte, so the difference is the size.
  return static_cast<DWORD>(e->end - e->data);
}

BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }  // nothing to free; FALSE is success

BOOL WINAPI EnumResourceTypesA(HMODULE module, ENUMRESTYPEPROCA proc, LONG_PTR param) {
  if (!proc) return qmk::Fail(ERROR_INVALID_PARAMETER);
  unsigned count;
  const QmResourceEntry* e = Entries(&count);
  if (!IsExe(module) || count == 0) return qmk::Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  // The table is sorted by type, so each type starts a run.
  for (unsigned i = 0; i < count; ++i) {
    // Compares with the previous entry only: types 3, 3, 5 reach the callback at the first and
    // third entries. An unsorted table would report a type more than once.
    if (i > 0 && ((e[i].typeName && e[i - 1].typeName && !std::strcmp(e[i].typeName, e[i - 1].typeName)) ||
                  (!e[i].typeName && !e[i - 1].typeName && e[i].typeId == e[i - 1].typeId)))
      continue;
    // The callback takes a writable string, so it gets a copy that lives only for this call.
    std::string copy = e[i].typeName ? e[i].typeName : "";
    if (!proc(module, e[i].typeName ? copy.data() : TypeArg(e[i]), param)) return qmk::Fail(ERROR_CANCELLED);
  }
  return TRUE;
}

BOOL WINAPI EnumResourceNamesA(HMODULE module, LPCSTR type, ENUMRESNAMEPROCA proc, LONG_PTR param) {
  if (!proc || !type) return qmk::Fail(ERROR_INVALID_PARAMETER);
  unsigned count;
  const QmResourceEntry* e = Entries(&count);
  if (!IsExe(module)) return qmk::Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  bool any = false;
  for (unsigned i = 0; i < count; ++i) {
    if (!Matches(e[i].typeName, e[i].typeId, type)) continue;
    any = true;
    std::string copy = e[i].name ? e[i].name : "";
    LPSTR name = e[i].name ? copy.data() : MAKEINTRESOURCEA(e[i].id);
    if (!proc(module, type, name, param)) return qmk::Fail(ERROR_CANCELLED);
  }
  // No match at all means the type is absent; a callback that stops the walk has already returned
  // above.
  return any ? TRUE : qmk::Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
}

// ---- Version information ---------------------------------------------------------
// The block is a small header and the fixed file information; only the
// program's own file has one.

namespace {
struct VersionBlock {
  char magic[8];
  VS_FIXEDFILEINFO fixed;
};

bool OwnFile(LPCSTR file) {
  if (!file) return false;
  std::string asked = qmk::MapPath(file);
  std::string exe = qmk::ExecutablePath();
  if (asked == exe) return true;
  char a[4096], b[4096];
  // Different spellings or symbolic links can still lead to the same file. If either path can't be
  // resolved, the answer is false.
  return realpath(asked.c_str(), a) && realpath(exe.c_str(), b) && std::strcmp(a, b) == 0;
}
}  // namespace

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle) {
  if (handle) *handle = 0;
  const QmResourceTable* t = qm_resource_table;
  if (!OwnFile(file) || !t || !t->hasVersion) {
    SetLastError(1813);  // ERROR_RESOURCE_TYPE_NOT_FOUND
    return 0;
  }
  return sizeof(VersionBlock);
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR file, DWORD, DWORD size, LPVOID data) {
  const QmResourceTable* t = qm_resource_table;
  if (!OwnFile(file) || !t || !t->hasVersion) return qmk::Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
  // The size is checked before anything is written, so a short buffer stays untouched.
  if (!data || size < sizeof(VersionBlock)) return qmk::Fail(ERROR_INSUFFICIENT_BUFFER);
  VersionBlock b;
  std::memset(&b, 0, sizeof b);
  // Seven characters and the terminating zero fill all 8 bytes; VerQueryValueA compares the same
  // 8.
  std::memcpy(b.magic, "QMVERS1", 8);
  b.fixed.dwSignature = VS_FFI_SIGNATURE;
  b.fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  // File and product versions share one value. Each half packs two 16-bit numbers: 0x00010002 here
  // reads as 1.2.
  b.fixed.dwFileVersionMS = b.fixed.dwProductVersionMS = t->versionMS;
  b.fixed.dwFileVersionLS = b.fixed.dwProductVersionLS = t->versionLS;
  b.fixed.dwFileFlagsMask = 0x3F;
  b.fixed.dwFileOS = VOS_NT_WINDOWS32;
  b.fixed.dwFileType = VFT_APP;
  std::memcpy(data, &b, sizeof b);
  return TRUE;
}

// The result points into the caller's block, so it is valid only as long as that block is.
BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
  if (!block || !subBlock || !buffer) return FALSE;
  auto* b = static_cast<const VersionBlock*>(block);
  if (std::memcmp(b->magic, "QMVERS1", 8) != 0) return FALSE;
  if (std::strcmp(subBlock, "\\") != 0) return FALSE;  // only the fixed information exists
  *buffer = const_cast<VS_FIXEDFILEINFO*>(&b->fixed);
  if (length) *length = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}
