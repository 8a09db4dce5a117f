// CD3DApplication: wallpaper presentation. Finding the desktop window behind
// the icons, and the render-to-desktop path that reads each frame back and
// hands it to the desktop renderer.

#include <d3dx9shader.h>
#include <dwmapi.h>
#include <dxerr.h>

#include "D3DApplication/WallpaperState.h"
#include "D3DApplication/d3dapp.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/RenderToTexture.h"
#include "Utils/Log.h"

#include <cstring>
#include <vector>

namespace {

// The first frame fills the overlay before it becomes visible.
bool g_bFirstPresentedFrame = true;

// Tests for version 6.2 or later. The parts are compared in order of weight, so 10.0 passes on its
// major number although its minor number is below 2.
bool IsWindows8OrLater() {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  info.dwMajorVersion = 6;
  info.dwMinorVersion = 2;
  info.wServicePackMajor = 0;
  ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

}  // namespace

// Sets m_hDesktopParent, the window that the wallpaper goes into. It looks for the WorkerW window
// that follows the one holding the icon view, and falls back to Progman. If Progman itself is not
// found, m_hDesktopParent stays as it was.
void CD3DApplication::FindDesktopWindow(bool useProgman) {
  m_bProgmanParent = m_bProgmanParent || useProgman;
  HWND progman = FindWindowA("Progman", "Program Manager");
  if (!progman) return;
  DWORD_PTR result = 0;
  // The time-out limits the wait to about a second per message if the shell does not answer.
  SendMessageTimeoutA(progman, 0x052C, 0xD, 0, SMTO_NORMAL, 1000, &result);
  SendMessageTimeoutA(progman, 0x052C, 0xD, 1, SMTO_NORMAL, 1000, &result);
  if (m_bProgmanParent) {
    m_hDesktopParent = progman;
    return;
  }
  HWND worker = nullptr, lastExamined = nullptr, following = nullptr;
  bool iconViewFound = false;
  DWORD start = GetTickCount();
  // The worker windows may appear late, so the search repeats for up to five seconds. It ends
  // early once a WorkerW is found behind the icon view.
  while (GetTickCount() - start < 5000) {
    PreciseSleep(10);
    // Continues after the previous match. At the end of the list the result is null, and passing
    // that null back in starts the next round from the top.
    worker = FindWindowExA(nullptr, worker, "WorkerW", nullptr);
    if (!worker) continue;
    lastExamined = worker;
    if (FindWindowExA(worker, nullptr, "SHELLDLL_DefView", nullptr)) {
      iconViewFound = true;
      following = FindWindowExA(nullptr, worker, "WorkerW", nullptr);
      if (following) break;
    }
  }
  if (iconViewFound) {
    if (IsWindows8OrLater()) {
      // If no window followed the icon view in time, the last WorkerW examined is used instead.
      m_hDesktopParent = following ? following : lastExamined;
    } else {
      // Before Windows 8 the wallpaper goes into Progman, and the WorkerW behind the icons is
      // hidden so that it does not cover it.
      if (following) ShowWindow(following, SW_HIDE);
      m_hDesktopParent = progman;
    }
  }
  // Recurses at most once: the call sets m_bProgmanParent, which makes this condition false the
  // next time.
  if (!m_hDesktopParent && !m_bProgmanParent) FindDesktopWindow(true);
}

// This send has no time-out, so it returns when the desktop window has handled the message.
void CD3DApplication::RefreshDesktop() {
  SendMessageA(FindWindowA("Progman", "Program Manager"), 0x052C, 0xD, 1);
}

// Builds what PresentToDesktop needs: a texture for the scene, one for the converted frame, a
// lockable copy and the desktop renderer. It may run again, as it releases the earlier textures
// first. Failure of the lockable texture or the renderer clears m_bWallpaperReady, whereas a
// missing shader does not.
HRESULT CD3DApplication::SetupWallpaper() {
  m_bWallpaperReady = true;
  UINT width = m_d3dsdBackBuffer.Width, height = m_d3dsdBackBuffer.Height;
  if (m_pWallpaperTexture) m_pWallpaperTexture->Release();
  m_pWallpaperTexture = new CManagedTexture(width, height);
  if (m_pWallpaperLockableTexture) m_pWallpaperLockableTexture->Release();
  // Cleared before the creation, so a failure leaves null and not a pointer to the released
  // texture.
  m_pWallpaperLockableTexture = nullptr;
  // GetRenderTargetData needs a target in system memory with the size and format of the render
  // target, hence the back buffer's size and this pool.
  HRESULT hr = m_pd3dDevice->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                           &m_pWallpaperLockableTexture, nullptr);
  if (FAILED(hr)) {
    m_bWallpaperReady = false;
    LogPrintf(g_Log, "Failed to create wallpaper lockable texture: %s\n", DXGetErrorStringA(hr));
    return hr;
  }
  if (m_pOverlayTexture) m_pOverlayTexture->Release();
  m_pOverlayTexture = new CManagedTexture(width, height);

  delete m_pDesktop;
  m_pDesktop = new WallpaperState();
  BOOL composition = FALSE;
  if (SUCCEEDED(DwmIsCompositionEnabled(&composition)) && composition) DwmEnableComposition(DWM_EC_DISABLECOMPOSITION);
  m_pDesktop->Save();
  hr = m_pDesktop->CreateOverlayRenderer((int)width, (int)height);
  if (FAILED(hr)) {
    m_bWallpaperReady = false;
    LogPrintf(g_Log, "Failed to initialize RenderToDesktop object: %s\n", DXGetErrorStringA(hr));
    return hr;
  }

  LPD3DXBUFFER code = nullptr, errors = nullptr;
  // A shader file on disk takes precedence over the one in the program's resources.
  hr = D3DXAssembleShaderFromFileA("Overlay.psh", nullptr, nullptr, 0, &code, &errors);
  if (FAILED(hr)) {
    // The first error buffer is released before the second attempt overwrites the pointer.
    if (errors) errors->Release();
    errors = nullptr;
    hr = D3DXAssembleShaderFromResourceA(GetModuleHandleA(nullptr), "Overlay.psh", nullptr, nullptr, 0, &code,
                                         &errors);
    if (FAILED(hr) && errors) LogPrintf(g_Log, "%s\n", static_cast<const char*>(errors->GetBufferPointer()));
  }
  if (code) {
    if (FAILED(m_pd3dDevice->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                               &m_pOverlayPixelShader)))
      LogPrintf(g_Log, "Failed to create pixel shader.\n");
    code->Release();
  } else {
    LogPrintf(g_Log, "Failed to assemble overlay shader.\n");
    if (errors) LogPrintf(g_Log, "%s\n", static_cast<const char*>(errors->GetBufferPointer()));
  }
  if (errors) errors->Release();
  // The renderer is told to expect YUV just when the shader that produces it exists. Without the
  // shader, PresentToDesktop skips the overlay pass and PackRow converts the RGB pixels on the
  // CPU.
  if (m_pOverlayPixelShader && m_pDesktop->m_pCurrentRenderer) m_pDesktop->m_pCurrentRenderer->SetYuvInput(true);
  return 0;
}

// Converts the finished scene with the overlay shader if there is one, copies the result to system
// memory and passes it to the desktop renderer. Afterwards the wallpaper texture is the render
// target again, ready for the next scene.
HRESULT CD3DApplication::PresentToDesktop() {
  // Logs just the first error, since this runs per frame and a lasting failure would otherwise
  // flood the log.
  auto fail = [this](HRESULT code, const char* text) {
    if (!m_bWallpaperErrorLogged) LogPrintf(g_Log, "%s", text);
    m_bWallpaperErrorLogged = true;
    return code;
  };
  // A lost device is caught here, before any surface is acquired.
  HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
  if (FAILED(hr)) return fail(hr, "Wallpaper render error: failed to test cooperative level.\n");
  if (!m_pDesktop || !m_pDesktop->IsActive())
    return fail(E_FAIL, "Wallpaper render error: render to desktop is not initialized.\n");
  IDirect3DSurface9* lockable = nullptr;
  if (!m_pWallpaperLockableTexture || FAILED(hr = m_pWallpaperLockableTexture->GetSurfaceLevel(0, &lockable)))
    return fail(FAILED(hr) ? hr : E_FAIL, "Wallpaper render error: failed to lock wallpaper lockable texture.\n");

  UINT width = m_d3dsdBackBuffer.Width, height = m_d3dsdBackBuffer.Height;
  bool overlayPass = m_pOverlayTexture && m_pOverlayPixelShader;
  IDirect3DSurface9* depth = nullptr;
  // Exits after this point go through here, so the two surfaces are released on success and
  // failure alike. A null text marks a plain return without logging.
  auto done = [&](HRESULT code, const char* text) {
    if (lockable) lockable->Release();
    if (depth) depth->Release();
    return text ? fail(code, text) : code;
  };
  if (overlayPass) {
    IDirect3DSurface9* target = nullptr;
    IDirect3DTexture9* overlay = m_pOverlayTexture->GetTexture();
    if (!overlay || FAILED(hr = overlay->GetSurfaceLevel(0, &target)))
      return done(FAILED(hr) ? hr : E_FAIL, "Wallpaper render error: filed to get overlay render target surface.\n");
    // The current depth surface is kept so that it can be attached again after both changes of
    // render target.
    if (FAILED(hr = m_pd3dDevice->GetDepthStencilSurface(&depth))) {
      target->Release();
      return done(hr, "Wallpaper render error: failed to get depth stencil surface.\n");
    }
    hr = m_pd3dDevice->SetRenderTarget(0, target);
    if (SUCCEEDED(hr)) hr = m_pd3dDevice->SetDepthStencilSurface(depth);
    target->Release();
    if (FAILED(hr))
      return done(hr, "Wallpaper render error: failed to set render target or set depth stencil surface.\n");
    CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
    // The saved states are restored after the draw, so the overlay shader does not carry over into
    // the next scene.
    sm.PushStates();
    m_pd3dDevice->BeginScene();
    m_pd3dDevice->SetPixelShader(m_pOverlayPixelShader);
    DXUtil::DrwaRect(m_pd3dDevice, width, height, m_pWallpaperTexture ? m_pWallpaperTexture->GetTexture() : nullptr);
    m_pd3dDevice->EndScene();
    sm.PopStates();
  }

  IDirect3DSurface9* renderTarget = nullptr;
  // This is the overlay texture if the pass above ran, otherwise the target the scene was drawn
  // to.
  if (FAILED(hr = m_pd3dDevice->GetRenderTarget(0, &renderTarget)))
    return done(hr, "Wallpaper render error: failed to get render target.\n");
  hr = m_pd3dDevice->GetRenderTargetData(renderTarget, lockable);
  renderTarget->Release();
  if (FAILED(hr)) return done(hr, "Wallpaper render error: failed to get render target data.\n");
  D3DLOCKED_RECT locked{};
  if (FAILED(hr = lockable->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    return done(hr, "Wallpaper render error: failed to lock rect.\n");
  // The renderer reads rows without padding; repack when the pitch has some.
  if (m_pDesktop->IsActive()) {
    // A width of 1366 needs 5464 bytes per row. With a pitch of 5504, each row has 40 bytes of
    // padding and the rows are copied one by one.
    if ((UINT)locked.Pitch == width * 4) {
      m_pDesktop->Present(locked.pBits);
    } else {
      std::vector<uint32_t> packed((size_t)width * height);
      for (UINT y = 0; y < height; ++y)
        std::memcpy(&packed[(size_t)y * width], static_cast<const uint8_t*>(locked.pBits) + (size_t)y * locked.Pitch,
                    width * 4);
      m_pDesktop->Present(packed.data());
    }
  }
  lockable->UnlockRect();
  // The first frame to get this far just fills the overlay. The second is presented and then the
  // overlay is shown, so it does not appear empty.
  if (!m_bOverlayShown && !g_bFirstPresentedFrame) {
    m_pDesktop->ShowOverlay();
    m_bOverlayShown = true;
  }
  g_bFirstPresentedFrame = false;
  hr = 0;

  if (overlayPass) {
    IDirect3DSurface9* wallpaperSurface = nullptr;
    IDirect3DTexture9* wallpaper = m_pWallpaperTexture ? m_pWallpaperTexture->GetTexture() : nullptr;
    if (!wallpaper || FAILED(hr = wallpaper->GetSurfaceLevel(0, &wallpaperSurface)))
      return done(FAILED(hr) ? hr : E_FAIL, "Wallpaper render error: failed to get wallpaper render texture surface.\n");
    // Without this step the next scene would be drawn into the overlay texture and the shader
    // would read an outdated image.
    hr = m_pd3dDevice->SetRenderTarget(0, wallpaperSurface);
    if (SUCCEEDED(hr)) hr = m_pd3dDevice->SetDepthStencilSurface(depth);
    wallpaperSurface->Release();
    if (FAILED(hr))
      return done(hr, "Wallpaper render error: failed to restore render target or depth stencil surface.\n");
  }
  return done(hr, nullptr);
}

// Makes the wallpaper texture the render target, so that the scene lands where PresentToDesktop
// reads it.
void CD3DApplication::RetargetToWallpaper() {
  IDirect3DTexture9* texture = m_pWallpaperTexture ? m_pWallpaperTexture->GetTexture() : nullptr;
  IDirect3DSurface9* surface = nullptr;
  if (!texture || FAILED(texture->GetSurfaceLevel(0, &surface)) || FAILED(m_pd3dDevice->SetRenderTarget(0, surface))) {
    // Frames are presented normally from here on.
    m_bWallpaperReady = false;
  }
  // Also reached when SetRenderTarget failed. The device holds its own reference to its target, so
  // this one can go.
  if (surface) surface->Release();
}

// Pointers are cleared after release, so a second call does nothing. The desktop renderer in
// m_pDesktop is left alone.
void CD3DApplication::ReleaseWallpaperObjects() {
  if (m_pWallpaperTexture) m_pWallpaperTexture->Release();
  m_pWallpaperTexture = nullptr;
  if (m_pOverlayTexture) m_pOverlayTexture->Release();
  m_pOverlayTexture = nullptr;
  if (m_pWallpaperLockableTexture) m_pWallpaperLockableTexture->Release();
  m_pWallpaperLockableTexture = nullptr;
  if (m_pOverlayPixelShader) m_pOverlayPixelShader->Release();
  m_pOverlayPixelShader = nullptr;
}
