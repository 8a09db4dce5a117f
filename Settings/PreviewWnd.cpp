/*
 * Shows a still picture in a child window of the window handed over by the caller. RunPreview
 * creates the child, loads the picture from the program's resources and runs a message loop.
 * Painting stretches the picture over the client area. When the parent goes, the child is
 * destroyed with it, and OnDestroy's quit message ends the loop.
 */
#include "PreviewWnd.h"

#include <cstring>

namespace {
const int kPictureId = 150;
}  // namespace

CPreviewWnd::~CPreviewWnd() {
  if (m_pPicture) m_pPicture->Release();
}

bool CPreviewWnd::LoadPicture() {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(kPictureId), "JPEGFILE");
  if (!found) return false;
  DWORD size = SizeofResource(module, found);
  HGLOBAL resource = LoadResource(module, found);
  const void* bytes = resource ? LockResource(resource) : nullptr;
  if (!bytes || !size) return false;
  // The bytes are copied because the stream made below needs a movable global block, which
  // resource memory is not.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  void* copy = memory ? GlobalLock(memory) : nullptr;
  if (!copy) {
    if (memory) GlobalFree(memory);
    FreeResource(resource);
    return false;
  }
  std::memcpy(copy, bytes, size);
  GlobalUnlock(memory);
  FreeResource(resource);
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it on its last release. Only when this call
  // fails must the block be freed by hand.
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    GlobalFree(memory);
    return false;
  }
  HRESULT hr = OleLoadPicture(stream, (LONG)size, FALSE, IID_IPicture, reinterpret_cast<void**>(&m_pPicture));
  stream->Release();
  if (FAILED(hr) || !m_pPicture) {
    m_pPicture = nullptr;
    return false;
  }
  // The sizes are in HIMETRIC units, not pixels; OnPaint passes them to Render as the source
  // rectangle.
  m_pPicture->get_Width(&m_nWidth);
  m_pPicture->get_Height(&m_nHeight);
  return true;
}

LRESULT CPreviewWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(m_hWnd, &ps);
  RECT rc{};
  GetClientRect(&rc);
  // HIMETRIC runs bottom-up: start at the top and go down.
  if (m_pPicture) m_pPicture->Render(hdc, 0, 0, rc.right, rc.bottom, 0, m_nHeight, m_nWidth, -m_nHeight, nullptr);
  EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT CPreviewWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  PostQuitMessage(0);
  return 0;
}

int RunPreview(HWND parent) {
  static CPreviewWnd preview;
  CMessageLoop loop;
  _Module.AddMessageLoop(&loop);
  RECT rect{};
  // A parent that is no window has no client area: creation fails below.
  ::GetClientRect(parent, &rect);
  // A child style without border or caption adds no frame, so the size stays that of the parent's
  // client area.
  AdjustWindowRect(&rect, WS_CHILD | WS_VISIBLE, FALSE);
  if (!preview.Create(parent, rect, nullptr, WS_CHILD | WS_VISIBLE)) {
    _Module.RemoveMessageLoop();
    return 0;
  }
  // Loaded before the loop dispatches the first WM_PAINT. If loading fails, the preview still
  // runs, without a picture.
  preview.LoadPicture();
  preview.ShowWindow(SW_SHOW);
  loop.Run();
  _Module.RemoveMessageLoop();
  return 0;
}
