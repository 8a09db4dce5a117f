/*
 * Checks what a program can learn from the system and get from it: the version, modules and
 * procedures by name, administrator membership, COM objects, error names and memory blocks. Two
 * tests first register something of their own, a procedure in a module or a creation function for
 * a class, and then reach it through the ordinary lookup calls. In the class test the failing
 * lookup has to come before the registration. The other tests just compare results with fixed
 * values.
 */
#include <windows.h>
#include <dxerr.h>
#include <objbase.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

DEFINE_GUID(CLSID_QmTestThing, 0x12345678, 0x1234, 0x5678, 0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78);

// Starts with one reference, which belongs to whoever created it, and deletes itself when the
// count reaches 0. The count is a plain integer, so an object must stay on one thread.
struct Thing : IUnknown {
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because refs is gone after the delete.
    ULONG r = --refs;
    if (!r) delete this;
    return r;
  }
};

// The step through void* avoids the compiler's warning about casting between unlike function
// types; the caller must name the true signature.
template <class T>
T ProcAs(FARPROC p) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(p));
}
FARPROC AsProc(DWORD(WINAPI* f)()) { return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(f)); }

// The query raises the count from 1 to 2 and the release brings it back to 1, the caller's
// reference. If the query refuses the interface, the same release reaches 0 and frees the object.
HRESULT MakeThing(REFIID iid, void** out) {
  auto* t = new Thing();
  HRESULT hr = t->QueryInterface(iid, out);
  t->Release();
  return hr;
}

}  // namespace

TEST(System, SaysWindowsTenNativeSixtyFourBit) {
  OSVERSIONINFOEXA v = {};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&v)));
  EXPECT_EQ(v.dwMajorVersion, 10u);
  EXPECT_EQ(v.dwMinorVersion, 0u);
  EXPECT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(v.wProductType, VER_NT_WORKSTATION);
  OSVERSIONINFOEXW want = {};
  want.dwOSVersionInfoSize = sizeof want;
  want.dwMajorVersion = 6;
  want.dwMinorVersion = 2;
  ULONGLONG mask = 0;
  // Each call adds one field's condition to the mask so far, so the result has to be fed into the
  // next call.
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  // Version 10.0 satisfies "at least 6.2" although its minor number is lower: the minor counts
  // only when the majors are equal, as with 10.1 below, where 0 against 1 fails.
  EXPECT_TRUE(VerifyVersionInfoW(&want, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask));
  want.dwMajorVersion = 10;
  want.dwMinorVersion = 1;
  EXPECT_FALSE(VerifyVersionInfoW(&want, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask));
  // Looked up by name, as the programs do.
  HMODULE k32 = LoadLibraryA("KERNEL32.DLL");
  ASSERT_NE(k32, nullptr);
  auto isWow = ProcAs<BOOL(WINAPI*)(HANDLE, PBOOL)>(GetProcAddress(k32, "IsWow64Process"));
  ASSERT_NE(isWow, nullptr);
  // Starts as TRUE so that the FALSE expected below shows the call wrote its answer.
  BOOL wow = TRUE;
  EXPECT_TRUE(isWow(GetCurrentProcess(), &wow));
  EXPECT_FALSE(wow);
  EXPECT_NE(GetProcAddress(k32, "GetNativeSystemInfo"), nullptr);
  EXPECT_NE(GetProcAddress(k32, "GetProductInfo"), nullptr);
  EXPECT_EQ(GetProcAddress(k32, "NoSuchFunction"), nullptr);
  HMODULE nt = LoadLibraryA("ntdll.dll");
  auto rtl = ProcAs<NTSTATUS(WINAPI*)(PRTL_OSVERSIONINFOW)>(GetProcAddress(nt, "RtlGetVersion"));
  ASSERT_NE(rtl, nullptr);
  OSVERSIONINFOEXW w = {};
  // The size of the extended layout with two-byte characters: 20 bytes of leading DWORDs, 256 of
  // text and 8 of trailing fields.
  w.dwOSVersionInfoSize = 284;
  EXPECT_EQ(rtl(reinterpret_cast<PRTL_OSVERSIONINFOW>(&w)), STATUS_SUCCESS);
  EXPECT_EQ(w.dwMajorVersion, 10u);
  FreeLibrary(nt);
  FreeLibrary(k32);
  SYSTEM_INFO si;
  GetNativeSystemInfo(&si);
  EXPECT_GE(si.dwNumberOfProcessors, 1u);
}

TEST(System, ModulesByNameAndOutsideLibraries) {
  EXPECT_EQ(LoadLibraryA("DDRAW.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryA("C:\\Windows\\System32\\mpr.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA("/usr/lib/x86_64-linux-gnu/libm.so.6"), nullptr);  // not from our folder
  // GetTickCount is not called through this entry; its address merely serves to recognize the
  // procedure that comes back.
  QmRegisterBuiltinProc("dbghelp.dll", "MiniDumpWriteDump", AsProc(&GetTickCount));
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
  std::string own(path);
  // The + 1 keeps the backslash: "C:\dir\test.exe" becomes "C:\dir\DBGHELP.DLL", which must match
  // the registered name despite its case.
  own = own.substr(0, own.rfind('\\') + 1) + "DBGHELP.DLL";
  HMODULE dbg = LoadLibraryA(own.c_str());
  ASSERT_NE(dbg, nullptr);
  EXPECT_EQ(dbg, GetModuleHandleA("dbghelp"));
  EXPECT_EQ(GetProcAddress(dbg, "MiniDumpWriteDump"), AsProc(&GetTickCount));
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
  char small[4];
  // A path that does not fit is cut to three characters and a terminator, and the return value is
  // then the buffer size, 4.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small[3], '\0');
}

TEST(System, AdministratorsAreRootAndComBasics) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                       0, &admins));
  BOOL member = -1;
  EXPECT_TRUE(CheckTokenMembership(nullptr, admins, &member));
  EXPECT_EQ(member != FALSE, geteuid() == 0);
  FreeSid(admins);
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE means already initialized, yet the call still counts, hence the two CoUninitialize
  // calls at the end.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_NE(a, b);
  // The top four bits of Data3 hold the GUID version, and 4 marks a random one.
  EXPECT_EQ(a.Data3 >> 12, 4);
  IUnknown* obj = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_QmTestThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&obj)),
            REGDB_E_CLASSNOTREG);
  QmRegisterClass(CLSID_QmTestThing, MakeThing);
  ASSERT_EQ(CoCreateInstance(CLSID_QmTestThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&obj)),
            S_OK);
  // Zero shows that the caller received exactly one reference and that the object has now deleted
  // itself.
  EXPECT_EQ(obj->Release(), 0u);
  CoUninitialize();
  CoUninitialize();
}

TEST(System, ErrorNames) {
  struct Case {
    HRESULT hr;
    const char* name;
  } cases[] = {
      {S_OK, "S_OK"},
      {E_FAIL, "E_FAIL"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {static_cast<HRESULT>(0x8876017C), "D3DERR_OUTOFVIDEOMEMORY"},
      {static_cast<HRESULT>(0x88760868), "D3DERR_DEVICELOST"},
      {static_cast<HRESULT>(0x8876086C), "D3DERR_INVALIDCALL"},
      {static_cast<HRESULT>(0x88760B59), "D3DXERR_INVALIDDATA"},
      {static_cast<HRESULT>(0x88780096), "DSERR_BUFFERLOST"},
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND"},
      {static_cast<HRESULT>(0x8badf00d), "0x8badf00d"},
  };
  // The table also covers a Win32 error wrapped in an HRESULT, which yields the Win32 name, and an
  // unknown code, which comes back as hex digits.
  for (const Case& c : cases) EXPECT_STREQ(DXGetErrorStringA(c.hr), c.name);
  EXPECT_STRNE(DXGetErrorDescriptionA(E_FAIL), "");
}

TEST(System, MemoryBlocks) {
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 10);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(GlobalSize(g), 10u);
  char* p = static_cast<char*>(GlobalLock(g));
  EXPECT_EQ(p[9], 0);
  std::memcpy(p, "123456789", 10);
  // FALSE is the good outcome here: the lock count has dropped to zero.
  EXPECT_FALSE(GlobalUnlock(g));
  EXPECT_EQ(GlobalFree(g), nullptr);
  HLOCAL l = LocalAlloc(LMEM_FIXED, 4);
  ASSERT_NE(l, nullptr);
  // A fixed block's handle is its address, so locking returns the same value.
  EXPECT_EQ(LocalLock(l), l);
  EXPECT_EQ(LocalFree(l), nullptr);
}
