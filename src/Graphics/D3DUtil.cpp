/*
 * Direct3D 9 helpers that hand results back through the return value or a record of the caller's,
 * plus two small classes with state. ArcBall turns mouse messages into accumulated rotation and
 * translation matrices; until SetWindow gives it a size and radius, left drags do not turn it.
 * SimpleCamera derives its view, billboard and direction vectors together in SetViewParams, while
 * its projection is built once in the constructor.
 */
#include "Graphics/D3DUtil.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Graphics/BufferManager.h"

HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9* device, HICON icon) {
  HRESULT hr = S_OK;
  ICONINFO info;
  // Zeroed so that the cleanup at the end can test both bitmap handles even when GetIconInfo
  // fails.
  std::memset(&info, 0, sizeof info);
  BITMAP mask;
  IDirect3DSurface9* surface = nullptr;
  HDC screen = nullptr, maskDc = nullptr, colorScreen = nullptr, colorDc = nullptr;
  std::vector<uint32_t> maskPixels, colorPixels;
  bool colour = false;
  DWORD width = 0, height = 0;

  if (!device || !GetIconInfo(icon, &info) || !GetObjectA(info.hbmMask, sizeof mask, &mask)) {
    hr = E_FAIL;
  } else {
    colour = info.hbmColor != nullptr;
    width = (DWORD)mask.bmWidth;
    // A monochrome icon has no colour bitmap; its mask is twice the icon height, with the AND mask
    // above and the image below. A 32 x 64 mask gives a 32 x 32 cursor.
    height = colour ? (DWORD)mask.bmHeight : (DWORD)mask.bmHeight / 2;
    hr = device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr);
  }
  // Fetches a bitmap as 32-bit pixels, so a mask bit becomes zero or non-zero. Both DCs go back
  // through references, so the cleanup frees them even when this returns false.
  auto readBits = [&](HBITMAP bitmap, int lines, std::vector<uint32_t>& out, HDC& screenDc, HDC& memory) {
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof bmi);
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = (LONG)width;
    bmi.bmiHeader.biHeight = lines;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    screenDc = GetDC(nullptr);
    memory = CreateCompatibleDC(screenDc);
    if (!memory) return false;
    out.assign((size_t)width * lines, 0);
    GetDIBits(memory, bitmap, 0, (UINT)lines, out.data(), &bmi, DIB_RGB_COLORS);
    return true;
  };
  if (SUCCEEDED(hr)) {
    if (!readBits(info.hbmMask, mask.bmHeight, maskPixels, screen, maskDc)) hr = E_FAIL;
    if (SUCCEEDED(hr) && colour && !readBits(info.hbmColor, (int)height, colorPixels, colorScreen, colorDc))
      hr = E_FAIL;
  }
  if (SUCCEEDED(hr)) {
    D3DLOCKED_RECT locked;
    hr = surface->LockRect(&locked, nullptr, 0);
    if (SUCCEEDED(hr)) {
      int maskLines = mask.bmHeight;
      for (DWORD r = 0; r < height; ++r) {
        // DIB rows are bottom-up: row r from the top is line lines - 1 - r.
        const uint32_t* maskRow = &maskPixels[(size_t)(maskLines - 1 - (int)r) * width];
        const uint32_t* imageRow = colour ? &colorPixels[(size_t)(height - 1 - r) * width]
                                          : &maskPixels[(size_t)(maskLines - 1 - (int)(r + height)) * width];
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + (size_t)r * locked.Pitch);
        // A set mask bit makes the pixel fully transparent; the others take the image colour with
        // alpha forced to opaque.
        for (DWORD x = 0; x < width; ++x) out[x] = maskRow[x] ? 0 : (imageRow[x] | 0xFF000000u);
      }
      surface->UnlockRect();
      hr = device->SetCursorProperties(info.xHotspot, info.yHotspot, surface);
      if (SUCCEEDED(hr)) hr = S_OK;
    }
  }
  // GetIconInfo creates both bitmaps for the caller, who must delete them. Failures above set hr
  // instead of returning, so they reach this cleanup too.
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (screen) ReleaseDC(nullptr, screen);
  if (colorScreen) ReleaseDC(nullptr, colorScreen);
  if (maskDc) DeleteDC(maskDc);
  if (colorDc) DeleteDC(colorDc);
  if (surface) surface->Release();
  return hr;
}

// D3DX_DEFAULT takes the size from the file, rounded up to powers of two, and builds a full mip
// chain. The texture is registered only on D3D_OK, when *texture is valid.
HRESULT CreateTextureFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                              D3DFORMAT format) {
  HRESULT hr = D3DXCreateTextureFromFileExA(device, fileName, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, format,
                                            D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, 0, nullptr,
                                            nullptr, texture);
  if (hr == D3D_OK) CResourceManager::GetInstance().AddTexture(fileName ? fileName : "", *texture);
  return hr;
}

// Sets each level 0 pixel that equals the key to zero, which is transparent black. The key is
// first packed into the texture's own format; formats without a case fail before the lock.
HRESULT SetTextureColorKey(IDirect3DTexture9* texture, DWORD key) {
  D3DSURFACE_DESC desc;
  if (!texture || FAILED(texture->GetLevelDesc(0, &desc))) return E_FAIL;
  DWORD r = (key >> 16) & 0xFF, g = (key >> 8) & 0xFF, b = key & 0xFF;
  DWORD value;
  int bytes;
  switch (desc.Format) {
    case D3DFMT_A8R8G8B8:
      // Alpha takes part in this comparison, so the key must carry the same alpha as the pixels.
      value = key, bytes = 4;
      break;
    case D3DFMT_A1R5G5B5:
      // Key 0xFFFF00FF packs to 0x8000 + 0x7C00 + 0 + 0x1F = 0xFC1F. The alpha bit is set whatever
      // the key's alpha, so only opaque pixels match.
      value = 0x8000 + ((r >> 3) << 10) + ((g >> 3) << 5) + (b >> 3), bytes = 2;
      break;
    case D3DFMT_A4R4G4B4:
      value = 0xF000 + ((r >> 4) << 8) + ((g >> 4) << 4) + (b >> 4), bytes = 2;
      break;
    default:
      return E_FAIL;
  }
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return E_FAIL;
  for (UINT y = 0; y < desc.Height; ++y) {
    uint8_t* row = static_cast<uint8_t*>(locked.pBits) + (size_t)y * locked.Pitch;
    for (UINT x = 0; x < desc.Width; ++x) {
      if (bytes == 4) {
        auto* p = reinterpret_cast<uint32_t*>(row) + x;
        if (*p == value) *p = 0;
      } else {
        auto* p = reinterpret_cast<uint16_t*>(row) + x;
        if (*p == value) *p = 0;
      }
    }
  }
  texture->UnlockRect(0);
  return S_OK;
}

HRESULT CreateVertexShaderFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DVertexShader9** shader) {
  LPD3DXBUFFER code = nullptr;
  HRESULT hr = D3DXAssembleShaderFromFileA(fileName, nullptr, nullptr, 0, &code, nullptr);
  if (FAILED(hr)) return hr;
  hr = device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader);
  code->Release();
  return hr;
}

void InitMaterial(D3DMATERIAL9& material, float r, float g, float b, float a) {
  std::memset(&material, 0, sizeof material);
  material.Diffuse.r = material.Ambient.r = r;
  material.Diffuse.g = material.Ambient.g = g;
  material.Diffuse.b = material.Ambient.b = b;
  material.Diffuse.a = material.Ambient.a = a;
}

void InitLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z) {
  std::memset(&light, 0, sizeof light);
  light.Type = type;
  light.Diffuse.r = light.Diffuse.g = light.Diffuse.b = 1.0f;
  light.Position = D3DXVECTOR3(x, y, z);
  // The position also serves as the direction once normalised: (0, 3, 4) shines along (0, 0.6,
  // 0.8).
  D3DXVECTOR3 direction(x, y, z);
  D3DXVec3Normalize(reinterpret_cast<D3DXVECTOR3*>(&light.Direction), &direction);
  light.Range = 1000.0f;
}

D3DXMATRIX GetCubeMapViewMatrix(D3DXMATRIX* out, DWORD face) {
  static const D3DXVECTOR3 kLook[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  // The Y faces look along the usual up vector, so they take a Z axis as up; a parallel pair would
  // give no view matrix.
  static const D3DXVECTOR3 kUp[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
  D3DXVECTOR3 eye(0, 0, 0);
  // A face outside 0 to 5 takes +X.
  if (face > 5) face = 0;
  D3DXMatrixLookAtLH(out, &eye, &kLook[face], &kUp[face]);
  return *out;
}

D3DXQUATERNION GetRotationFromCursor(D3DXQUATERNION* out, HWND window, float radius) {
  POINT cursor;
  RECT client;
  GetCursorPos(&cursor);
  ScreenToClient(window, &cursor);
  GetClientRect(window, &client);
  float width = (float)(client.right - client.left), height = (float)(client.bottom - client.top);
  float sx = width > 0 ? 2.0f * cursor.x / width - 1.0f : 0.0f;
  float sy = height > 0 ? 2.0f * cursor.y / height - 1.0f : 0.0f;
  D3DXQuaternionIdentity(out);
  if (sx == 0.0f && sy == 0.0f) return *out;
  float d = std::sqrt(sx * sx + sy * sy);
  // Near the centre the point lies on a sphere, further out on a hyperbola, and both give the same
  // z where they meet. With radius 1, d = 0.5 gives 0.866 and d = 1 gives 0.5.
  float z = radius * 0.7071067811865476f > d ? std::sqrt(radius * radius - d * d) : radius * radius / (2 * d);
  D3DXVECTOR3 point(sx, sy, z), pole(0, 0, radius), axis;
  D3DXVec3Cross(&axis, &point, &pole);
  D3DXVECTOR3 difference = pole - point;
  // A chord of length c on a ball of radius r spans an angle of 2 * asin(c / 2r); the clamp keeps
  // asin in its domain.
  float t = radius != 0 ? D3DXVec3Length(&difference) / (2 * radius) : 0.0f;
  t = t > 1 ? 1 : (t < -1 ? -1 : t);
  D3DXQuaternionRotationAxis(out, &axis, 2.0f * std::asin(t));
  return *out;
}

namespace {
// Shared by every ArcBall for the whole process.
D3DXVECTOR3 g_DragStart(0, 0, 0);
int g_LastMouseX = 0, g_LastMouseY = 0;
}  // namespace

ArcBall::ArcBall() {
  D3DXQuaternionIdentity(&m_Down);
  D3DXQuaternionIdentity(&m_Now);
  for (D3DXMATRIX* m : {&m_Rotation, &m_RotationStep, &m_Translation, &m_TranslationStep}) D3DXMatrixIdentity(m);
}

// Maps a pixel to a unit vector on the ball, with y flipped to point up. In an 800 x 600 window
// with radius 1, (600, 300) gives (0.5, 0, 0.866); the corner (800, 0) falls outside and is pulled
// to the rim at (0.707, 0.707, 0).
D3DXVECTOR3 ArcBall::BallPoint(int x, int y) const {
  // Without a window size or radius there is no ball: the centre point.
  if (m_Width <= 0 || m_Height <= 0 || m_Radius == 0) return D3DXVECTOR3(0, 0, 1);
  float px = (x - m_Width / 2) / (m_Width * m_Radius * 0.5f);
  float py = (m_Height / 2 - y) / (m_Height * m_Radius * 0.5f);
  float m = px * px + py * py;
  if (m > 1) {
    float s = 1.0f / std::sqrt(m);
    return D3DXVECTOR3(px * s, py * s, 0);
  }
  return D3DXVECTOR3(px, py, std::sqrt(1 - m));
}

bool ArcBall::HandleMouseMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  int x = (int)(lParam & 0xFFFF), y = (int)((lParam >> 16) & 0xFFFF);
  switch (message) {
    case WM_LBUTTONDOWN:
      m_bDragging = true;
      g_DragStart = BallPoint(x, y);
      return true;
    case WM_LBUTTONUP:
      m_bDragging = false;
      m_Down = m_Now;
      return true;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      g_LastMouseX = x, g_LastMouseY = y;
      return true;
    case WM_MOUSEMOVE:
      if (wParam & MK_LBUTTON) {
        D3DXVECTOR3 current = BallPoint(x, y);
        if (m_bDragging) {
          D3DXVECTOR3 axis;
          D3DXVec3Cross(&axis, &g_DragStart, &current);
          // Cross and dot product of two unit vectors form a quaternion that turns by twice the
          // angle between them.
          D3DXQUATERNION step(axis.x, axis.y, axis.z, D3DXVec3Dot(&g_DragStart, &current));
          D3DXQuaternionMultiply(&m_Now, &m_Down, &step);
        }
        D3DXQUATERNION conjugate;
        D3DXQuaternionConjugate(&conjugate, &m_Now);
        D3DXMATRIX rotation;
        D3DXMatrixRotationQuaternion(&rotation, &conjugate);
        // Transposing undoes the conjugate, so the step is the matrix of m_Now. It is folded into
        // m_Rotation and both quaternions are reset, so the next move counts from this one.
        D3DXMatrixTranspose(&m_RotationStep, &rotation);
        m_Rotation = m_Rotation * m_RotationStep;
        D3DXQuaternionIdentity(&m_Down);
        D3DXQuaternionIdentity(&m_Now);
        g_DragStart = current;
        // A move with the button held but no press seen here starts a drag at this point, without
        // turning.
        m_bDragging = true;
      } else if (wParam & (MK_RBUTTON | MK_MBUTTON)) {
        float w = m_Width ? (float)m_Width : 1.0f, h = m_Height ? (float)m_Height : 1.0f;
        float dx = (float)(g_LastMouseX - x), dy = (float)(g_LastMouseY - y);
        // With width 800 and translation radius 10, a drag of 80 pixels to the right makes dx -80
        // and shifts x by +2.
        if (wParam & MK_RBUTTON)
          D3DXMatrixTranslation(&m_TranslationStep, -2 * dx * m_TranslationRadius / w, 2 * dy * m_TranslationRadius / h,
                                0);
        else
          D3DXMatrixTranslation(&m_TranslationStep, 0, 0, 5 * dy * m_TranslationRadius / h);
        m_Translation = m_Translation * m_TranslationStep;
        g_LastMouseX = x, g_LastMouseY = y;
      }
      return true;
    default:
      return false;
  }
}

SimpleCamera::SimpleCamera() {
  SetViewParams(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
  m_Fov = D3DX_PI / 4, m_Aspect = 1, m_Near = 1, m_Far = 1000;
  D3DXMatrixPerspectiveFovLH(&m_Projection, m_Fov, m_Aspect, m_Near, m_Far);
}

D3DXMATRIX* SimpleCamera::SetViewParams(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up) {
  m_Eye = eye, m_LookAt = lookAt, m_Up = up;
  D3DXVECTOR3 direction = lookAt - eye;
  D3DXVec3Normalize(&m_Direction, &direction);
  D3DXVec3Cross(&m_Cross, &m_Direction, &up);
  D3DXMatrixLookAtLH(&m_View, &eye, &lookAt, &up);
  // The inverse view without its translation turns a quad to face the camera. The result points to
  // m_Billboard, or is null when the view cannot be inverted.
  D3DXMATRIX* result = D3DXMatrixInverse(&m_Billboard, nullptr, &m_View);
  m_Billboard._41 = m_Billboard._42 = m_Billboard._43 = 0;
  return result;
}
