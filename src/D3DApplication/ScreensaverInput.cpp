// CScreensaverApp: the window-procedure layer of the screensaver: hotkeys,
// the free-flying camera's keys, the exit rules, the mute message and the
// reload message of the settings program.
#include "D3DApplication/ScreensaverAppInclude.h"
#include "D3DApplication/Screenshot.h"
#include "Scene/Camera.h"
#include "Scene/ControlledCamera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Sound/MusicPlayer.h"
#include "Utils/Log.h"

namespace {

// Visitor for ForEachObjectWithData, where data points to a float with the new aspect ratio. The
// type test comes before the cast, so objects that are not cameras pass through unchanged.
void ApplyAspectToCamera(Object* object, void* data) {
  if (object && object->GetType() == 2) static_cast<Camera*>(object)->SetAspectRatio(*static_cast<float*>(data));
}

// Visitors that show or hide a geometry object with its geometry children.
void SetGeomVisible(Object* object, bool visible) {
  if (!object || object->GetType() != 0) return;
  static_cast<GeomObject*>(object)->SetVisible(visible, true);
}
[[maybe_unused]] void ShowGeomObject(Object* object, void*) { SetGeomVisible(object, true); }
[[maybe_unused]] void HideGeomObject(Object* object, void*) { SetGeomVisible(object, false); }

// The high bit of GetKeyState means the key is down as of the message being processed, which keeps
// the test in step with the queued key press.
bool ControlHeld() { return (GetKeyState(VK_LCONTROL) & 0x8000) || (GetKeyState(VK_RCONTROL) & 0x8000); }

}  // namespace

// Appends a heap-allocated binding to m_Hotkeys. Registration order is the order in which OnInput
// tries the handlers and the on-screen lists show their rows. A binding with an empty key text or
// description still works but is left out of those lists.
void CScreensaverApp::AddHotkey(UINT key, UINT, UINT message, const std::string& keyText,
                                const std::string& description, const std::function<bool(UINT_PTR)>& handler,
                                UINT_PTR argument) {
  auto* binding = new HotkeyBinding();
  binding->key = key;
  binding->message = message;
  binding->handler = handler;
  binding->keyText = keyText;
  binding->description = description;
  binding->argument = argument;
  m_Hotkeys.push_back(binding);
}

// Passes a message through up to three layers: the wallpaper handler, the cases below, then the
// base class. Most cases break rather than return, so the base class sees those messages too.
// Without a device, the default window procedure takes over completely.
LRESULT CScreensaverApp::HandleMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!m_pd3dDevice) return DefWindowProcA(hWnd, msg, wParam, lParam);
  const bool wallpaperReady = m_bWallpaperMode && m_bWallpaperReady;
  if (wallpaperReady) {
    LRESULT r = OnWallpaperMessage(hWnd, msg, wParam, lParam);
    // Zero means the wallpaper handler consumed the message; any other result lets normal
    // processing go on.
    if (r == 0) return 0;
  }
  // WM_CLOSE is posted, not sent, so the current message finishes before the window starts to
  // close.
  auto end = [&] {
    m_bActive = 0;
    PostMessageA(hWnd, WM_CLOSE, 0, 0);
  };
  // A window living inside the desktop ignores input and focus changes here and reacts to its
  // destruction alone. The reload message below still reaches it.
  if (m_bDesktopChild) {
    if (msg == WM_DESTROY) end();
  } else {
    switch (msg) {
      case WM_DESTROY:
        end();
        break;
      case WM_ACTIVATEAPP:
        // Losing the focus ends the program, except for a running wallpaper, which has to survive
        // while other programs are used.
        if (wParam == FALSE && !wallpaperReady) {
          if (HWND foreground = GetForegroundWindow()) {
            char title[2048] = {};
            if (GetWindowTextA(foreground, title, 2047) > 0)
              LogPrintf(g_Log, "WM_ACTIVATE received. New foreground window: %s\n", title);
          }
          end();
        }
        break;
      case WM_SETCURSOR:
        if (!m_bWallpaperMode && !m_bWindowed) SetCursor(nullptr);
        // TRUE stops further cursor processing, so the default handler cannot bring back the
        // cursor that was just hidden.
        return TRUE;
      case WM_KEYDOWN:
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
        if (!m_bWallpaperMode) OnInput(hWnd, msg, wParam, lParam);
        break;
      case WM_MOUSEMOVE:
        if (!m_bWallpaperMode) OnMouseMove(hWnd, msg, wParam, lParam);
        break;
      case WM_SYSCOMMAND:
        // Returning here keeps these commands from the default handler, which would otherwise
        // close the window or start a screensaver on top of this one.
        if (wParam == SC_CLOSE || wParam == SC_SCREENSAVE) return 0;
        break;
      case WM_USER:
        OnMuteMessage(hWnd, msg, wParam, lParam);
        break;
      default:
        break;
    }
  }
  // Zero stands for no reload message. Without that test, WM_NULL, whose value is also 0, would
  // trigger a reload.
  if (m_uReloadMessage != 0 && msg == m_uReloadMessage) {
    ReadSettings();
    ReadAutostartState();
  }
  return CD3DApplication::HandleMessage(hWnd, msg, wParam, lParam);
}

// Offers the input to the hotkeys, then to the controlled camera, and finally applies the exit
// rule. True means the input was used or ignored on purpose; false means it was left over, even if
// it has just started the exit.
bool CScreensaverApp::OnInput(HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
  // With Ctrl held the hotkeys are skipped, so the key goes straight to the camera and exit tests.
  if (!ControlHeld()) {
    // A handler that returns false does not stop the search, so a later binding with the same key
    // gets its turn and the key can still reach the exit rule.
    for (HotkeyBinding* b : m_Hotkeys)
      if (b->key == wParam && b->message == msg && b->handler && b->handler(b->argument)) return true;
  }
  if (m_pMainScene) {
    Camera* camera = m_pMainScene->GetCurrentCamera();
    // The name is tested first because the cast is unchecked and only suits a CControlledCamera.
    if (camera && camera->GetName() == "ControlledCamera" &&
        static_cast<CControlledCamera*>(camera)->IsControlKey(static_cast<int>(wParam)))
      return true;
  }
  // Render sets this flag while drawing a frame. As long as it is false, input closes nothing.
  if (!m_bExitOnInput) return true;
  // The message is tested along with the key because mouse messages carry button and modifier
  // flags in wParam, not a key code.
  if (msg == WM_KEYDOWN && wParam == VK_SNAPSHOT) return false;
  if (!(m_bWallpaperMode && m_bWallpaperReady)) {
    m_bActive = 0;
    PostMessageA(hWnd, WM_CLOSE, 0, 0);
  }
  return false;
}

// Ends the program once the pointer leaves the first position seen. Windows can send WM_MOUSEMOVE
// without real movement, so the first message just sets the reference: after (400, 300), another
// (400, 300) does nothing and (401, 300) closes the window.
bool CScreensaverApp::OnMouseMove(HWND hWnd, UINT, WPARAM, LPARAM lParam) {
  if (!m_bExitOnInput) return true;
  if (GetIntSetting("DisableOnMouseActivate") != 0 || (m_bWallpaperMode && m_bWallpaperReady)) return false;
  // The casts to short keep the sign, as a pointer left of or above the client area has negative
  // coordinates: 0xFFF6 becomes -10.
  const int x = static_cast<short>(LOWORD(lParam));
  const int y = static_cast<short>(HIWORD(lParam));
  if (m_nLastMouseX == -1) m_nLastMouseX = x;
  if (m_nLastMouseY == -1) m_nLastMouseY = y;
  if (x != m_nLastMouseX || y != m_nLastMouseY) {
    m_bActive = 0;
    PostMessageA(hWnd, WM_CLOSE, 0, 0);
  }
  return false;
}

// A nonzero wParam silences sounds and music. Zero brings sounds back to 100 and music to its
// configured percentage, so no earlier volume has to be remembered.
bool CScreensaverApp::OnMuteMessage(HWND, UINT, WPARAM wParam, LPARAM) {
  const int volume = wParam ? 0 : GetIntSetting("MusicVolumePercentage");
  SetSoundsVolume(wParam ? 0 : 100, false);
  if (m_pMusicPlayer) {
    m_pMusicPlayer->SetVolume(volume);
    if (MusicTrack* track = m_pMusicPlayer->GetTrack(static_cast<unsigned>(m_pMusicPlayer->GetCurrentTrack())))
      track->SetVolume(volume);
  }
  return false;
}

// Performs the action of a key. True reports the key as used; false lets the caller treat it as
// unhandled, which in OnInput leads on to the exit rule.
bool CScreensaverApp::OnHotkey(UINT_PTR key) {
  switch (key) {
    case VK_F1:
      DrawTitle();
      return true;
    case 'W':
      if (!m_bWidescreenMonitor && m_Tuning.GetValue("Tuning.EnableDraw") < 0.5f && !m_bSuperWide) {
        m_bWidescreenEmulation = !m_bWidescreenEmulation;
        m_fCurrentAspect = m_bWidescreenEmulation ? m_fEmulatedAspect : GetMonitorAspectRatio();
        // The pattern matches every object name, and the visitor picks out the cameras. The aspect
        // has to be updated first, since the visitor reads it through the pointer.
        if (m_pMainScene) m_pMainScene->ForEachObjectWithData(".*", ApplyAspectToCamera, &m_fCurrentAspect);
        m_bWidescreenChanged = true;
      }
      return true;
    case 'F':
      m_bShowFPS = !m_bShowFPS;
      m_bFPSChanged = true;
      return true;
    case 'M':
      SoundObject::ToggleMuteAll();
      if (m_pMusicPlayer) m_pMusicPlayer->ToggleMute();
      return true;
    case 'P':
      // The frame timer stands still while the picture is taken, so the animation does not jump
      // ahead by that time. Resume comes after the catch block and therefore also runs after a
      // ScreenshotError.
      if (m_pFrameTimer) m_pFrameTimer->Pause();
      try {
        Screenshot(m_dwCurrentMonitor, m_bMultiMonitor, m_pd3dDevice, GetShortName().c_str(), nullptr);
      } catch (const ScreenshotError& e) {
        LogPrintf(g_Log, "%s\n", e.what());
      }
      if (m_pFrameTimer) m_pFrameTimer->Resume();
      return true;
    case 'S':
      m_bOpenSettings = true;
      m_bSettingsRequested = true;
      return false;
    case VK_F9:
      return true;
    default:
      return false;
  }
}

// Switches between the scene's Camera01 on F1 and the controlled camera on F2, which is requested
// with the current camera as its argument. The type 2 passed to FindObject is the one
// ApplyAspectToCamera tests for, which is what the cast to Camera relies on.
bool CScreensaverApp::OnCameraHotkey(HWND, UINT msg, WPARAM key, LPARAM) {
  if (msg != WM_KEYDOWN || !m_pMainScene) return false;
  if (key == VK_F1) {
    m_pMainScene->SetCurrentCamera(static_cast<Camera*>(m_pMainScene->FindObject("Camera01", 2)));
    return true;
  }
  if (key == VK_F2) {
    m_pMainScene->SetCurrentCamera(CControlledCamera::GetInstance(m_pMainScene->GetCurrentCamera()));
    return true;
  }
  return false;
}

// Takes over the keyboard while EnableControl is above 0. It then returns true for every message,
// so a caller sees even unknown keys as used.
bool CScreensaverApp::OnTuningHotkey(HWND hWnd, UINT msg, WPARAM key, LPARAM) {
  if (!(m_Tuning.GetValue("EnableControl") > 0.0f)) return false;
  if (msg == WM_KEYDOWN) {
    if (key == VK_ESCAPE) {
      // Changed values are written before the close is posted; without changes the file is left
      // alone.
      if (m_Tuning.HasChangedValues()) m_Tuning.SaveToFile("values.txt");
      m_bActive = 0;
      PostMessageA(hWnd, WM_CLOSE, 0, 0);
    }
    m_Tuning.HandleKey(static_cast<int>(key));
  }
  return true;
}
