// CD3DApplication: wallpaper presentation. Until the desktop renderers exist
// no desktop window is found, so wallpaper mode shows its start-up error.

#include "D3DApplication/d3dapp.h"
#include "Graphics/RenderToTexture.h"

void CD3DApplication::FindDesktopWindow(bool useProgman) {
  m_bProgmanParent = m_bProgmanParent || useProgman;
}

void CD3DApplication::RefreshDesktop() {}

HRESULT CD3DApplication::SetupWallpaper() {
  m_bWallpaperReady = false;
  return E_NOTIMPL;
}

HRESULT CD3DApplication::PresentToDesktop() { return E_NOTIMPL; }

void CD3DApplication::RetargetToWallpaper() {}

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
