// Screenshots of the front buffer.

#include "D3DApplication/Screenshot.h"

#include <d3dx9.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>

#include "Utils/Helpers.h"

// Tries numbers from 1 upward until FindFirstFileA finds no such file. At 999 the search ends and
// that name is handed back even when it is taken, so a caller that saves there replaces the
// picture.
void MakeScreenshotPath(std::string* path, const char* baseName) {
  char folder[MAX_PATH] = {};
  // The FALSE asks Windows not to create a missing pictures folder; if the lookup fails, the root
  // of drive C serves as the folder.
  std::string prefix = SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE) ? std::string(folder) + "\\"
                                                                                          : std::string("C:\\");
  prefix += baseName ? baseName : "";
  for (int n = 1;; ++n) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " Screenshot %02i.jpg", n);
    std::string candidate = prefix + suffix;
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(candidate.c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE || n == 999) {
      if (find != INVALID_HANDLE_VALUE) FindClose(find);
      *path = candidate;
      return;
    }
    // Each successful search opens a handle, so it is closed before the next number is tried.
    FindClose(find);
  }
}

int Screenshot(UINT adapter, BOOL multiMonitor, IDirect3DDevice9* device, const char* baseName, const char* path) {
  if (!device) throw ScreenshotError("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
  std::string target;
  if (path) target = path;
  else MakeScreenshotPath(&target, baseName);
  auto cannotCreate = [&]() {
    return ScreenshotError(Format("Function \"Screenshot\": The file \"%s\" could not be created.", target.c_str()));
  };
  // The system's path limit holds for the whole name, terminator included.
  if (target.size() >= MAX_PATH) throw cannotCreate();

  D3DDISPLAYMODE mode{};
  IDirect3D9* d3d = nullptr;
  if (SUCCEEDED(device->GetDirect3D(&d3d))) {
    d3d->GetAdapterDisplayMode(adapter, &mode);
    d3d->Release();
  }
  IDirect3DSurface9* surface = nullptr;
  // GetFrontBufferData delivers its pixels as A8R8G8B8 whatever the display mode is, so the
  // receiving surface has that format and the full size of the screen.
  if (FAILED(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface,
                                                 nullptr)))
    throw ScreenshotError("Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.");
  // Declared only once the surface exists, so the pointer is not null; its destructor releases the
  // surface on the normal return and on both throws below.
  struct Releaser {
    IDirect3DSurface9* s;
    ~Releaser() { s->Release(); }
  } releaser{surface};
  if (FAILED(device->GetFrontBufferData(multiMonitor ? adapter : 0, surface)))
    throw ScreenshotError("Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.");
  if (FAILED(D3DXSaveSurfaceToFileA(target.c_str(), D3DXIFF_JPG, surface, nullptr, nullptr))) throw cannotCreate();
  return 0;
}
