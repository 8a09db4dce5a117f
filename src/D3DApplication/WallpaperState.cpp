// The desktop settings the wallpaper mode changes and puts back.

#include "D3DApplication/WallpaperState.h"

#include <cstring>

#include "D3DApplication/OverlayRenderer.h"
#include "Utils/Registry.h"

namespace {

const char kDesktopKey[] = "Control Panel\\Desktop";
const char kStyleValue[] = "WallpaperStyle";

// Writes the style text without a terminating NUL; failures are ignored.
void WriteStyle(const char* data, DWORD length) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExA(key, kStyleValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), length);
  RegFlushKey(key);
  RegCloseKey(key);
}

// The buffer starts zeroed, so a failed query returns an empty string.
std::string CurrentWallpaper() {
  char buffer[MAX_PATH] = {};
  SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, buffer, 0);
  buffer[MAX_PATH - 1] = 0;
  return buffer;
}

}  // namespace

// Cuts the program's path after its last backslash and appends the picture name: "C:\Apps\run.exe"
// leads to "C:\Apps\Background.bmp". Without a backslash the bare file name remains.
WallpaperState::WallpaperState() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  path[MAX_PATH - 1] = 0;
  std::string folder = path;
  size_t slash = folder.rfind('\\');
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  m_strBackgroundPicture = folder + "Background.bmp";
}

// The renderer objects go with the state, so a finished run leaks nothing.
WallpaperState::~WallpaperState() { ReleaseRenderers(); }

// Show and Present work only after this has succeeded, since it sets both the current renderer and
// the active flag. The renderer pointer is overwritten, so an earlier renderer must be released
// first.
HRESULT WallpaperState::CreateOverlayRenderer(int width, int height) {
  m_bActive = false;
  m_pOverlayRenderer = new OverlayRenderer();
  HRESULT hr = m_pOverlayRenderer->Init(width, height);
  if (FAILED(hr)) {
    // Drop what a partial set-up created along with the renderer.
    ReleaseRenderers();
  } else {
    m_pCurrentRenderer = m_pOverlayRenderer;
    m_bActive = true;
  }
  m_bColourSwitching = true;
  return hr;
}

// Must run before Apply and ShowOverlay, which change the values recorded here. If the style can't
// be read, m_strSavedStyle keeps what it held.
HRESULT WallpaperState::Save() {
  m_SavedBackground = GetSysColor(COLOR_BACKGROUND);
  std::string style;
  if (SUCCEEDED(ReadRegistryString(HKEY_CURRENT_USER, kDesktopKey, kStyleValue, &style, false)))
    m_strSavedStyle = style;
  m_strSavedWallpaper = CurrentWallpaper();
  m_bSaved = true;
  return 0;
}

HRESULT WallpaperState::Apply() {
  // The style goes in first because Windows reads it from the registry when the wallpaper is set
  // on the next line.
  WriteStyle("2", 1);
  // SPIF_SENDCHANGE announces the change to other windows without writing the new path to the
  // user's profile.
  SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(m_strBackgroundPicture.c_str()), SPIF_SENDCHANGE);
  InvalidateRect(nullptr, nullptr, TRUE);
  return 0;
}

HRESULT WallpaperState::ShowOverlay() {
  if (!m_pCurrentRenderer || !m_bActive) return E_FAIL;
  // Remembered so that Restore can tell whether the desktop still has the colour set here.
  m_AppliedKey = kKeyColour;
  HRESULT hr = m_pCurrentRenderer->Show(kKeyColour);
  // The desktop colour changes only after the overlay has come up with a result of exactly 0.
  if (hr == 0 && m_bColourSwitching) {
    INT element = COLOR_BACKGROUND;
    COLORREF colour = kKeyColour;
    if (!SetSysColors(1, &element, &colour)) return E_FAIL;
  }
  return hr;
}

HRESULT WallpaperState::Present(const void* pixels) {
  if (!m_bActive || !m_pCurrentRenderer) return E_FAIL;
  return m_pCurrentRenderer->Present(pixels);
}

// Puts back the settings taken by Save and fails if Save has not run. Values that no longer match
// what this class set are taken as the user's own choice: a different style or desktop colour
// stays as it is.
HRESULT WallpaperState::Restore() {
  if (!m_bSaved) return E_FAIL;
  if (!StyleChangedByUser()) WriteStyle(m_strSavedStyle.c_str(), (DWORD)m_strSavedStyle.size());
  std::string current = CurrentWallpaper();
  // The saved picture returns only while the background picture is still the current one.
  if (current == m_strBackgroundPicture) {
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(m_strSavedWallpaper.c_str()), SPIF_SENDCHANGE);
  } else if (!StyleChangedByUser()) {
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(current.c_str()), SPIF_SENDCHANGE);
  }
  if (m_bColourSwitching && GetSysColor(COLOR_BACKGROUND) == m_AppliedKey) {
    INT element = COLOR_BACKGROUND;
    COLORREF colour = m_SavedBackground;
    if (!SetSysColors(1, &element, &colour)) return E_FAIL;
  }
  return 0;
}

// Both pointers refer to the same renderer, so it is deleted once and both are cleared. That makes
// a second call, such as the destructor's after a failed set-up, do nothing.
void WallpaperState::ReleaseRenderers() {
  if (OverlayRenderer* o = m_pOverlayRenderer) {
    if (o->m_pDirectDraw) o->m_pDirectDraw->Release();
    o->m_pDirectDraw = nullptr;
    if (o->m_pPrimary) o->m_pPrimary->Release();
    o->m_pPrimary = nullptr;
    // The back buffer is attached to the overlay and goes with it.
    o->m_pBackBuffer = nullptr;
    if (o->m_pOverlay) o->m_pOverlay->Release();
    o->m_pOverlay = nullptr;
    if (o->m_pExtraSurface) o->m_pExtraSurface->Release();
    o->m_pExtraSurface = nullptr;
    delete o;
  }
  m_pCurrentRenderer = nullptr;
  m_pOverlayRenderer = nullptr;
}

// Compares the registry with the "2" that Apply writes. An unreadable value counts as changed, so
// Restore then leaves the style alone.
bool WallpaperState::StyleChangedByUser() {
  std::string style;
  if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, kDesktopKey, kStyleValue, &style, false))) return true;
  return style != "2";
}
