// No DirectDraw hardware: creation fails and enumeration finds no device, so
// the callers take their paths without overlays.
#include <ddraw.h>

HRESULT WINAPI DirectDrawCreateEx(GUID*, LPVOID* directDraw, REFIID, IUnknown*) {
  if (directDraw) *directDraw = nullptr;
  return DDERR_NODIRECTDRAWHW;
}

HRESULT WINAPI DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA, LPVOID, DWORD) { return DD_OK; }
