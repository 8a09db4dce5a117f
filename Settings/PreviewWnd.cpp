#include "PreviewWnd.h"

#include <cstring>

namespace {
const char kPreviewClass[] = "QuellmoorPreviewWnd";
const int kPictureId = 150;
}  // namespace

CPreviewWnd::~CPreviewWnd() {
  if (m_pPicture) m_pPicture->Release();
}

HWND CPreviewWnd::Create(HWND parent) {
  RECT rect{};
  if (!GetClientRect(parent, &rect)) return nullptr;
  AdjustWindowRect(&rect, WS_CHILD | WS_VISIBLE, FALSE);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  if (!GetClassInfoA(instance, kPreviewClass, &wc)) {
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = kPreviewClass;
    if (!RegisterClassA(&wc)) return nullptr;
  }
  return CreateWindowExA(0, kPreviewClass, "", WS_CHILD | WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                         rect.bottom - rect.top, parent, nullptr, instance, this);
}

bool CPreviewWnd::LoadPicture() {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(kPictureId), "JPEGFILE");
  if (!found) return false;
  DWORD size = SizeofResource(module, found);
  HGLOBAL resource = LoadResource(module, found);
  const void* bytes = resource ? LockResource(resource) : nullptr;
  if (!bytes || !size) return false;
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
  m_pPicture->get_Width(&m_nWidth);
  m_pPicture->get_Height(&m_nHeight);
  return true;
}

BOOL CPreviewWnd::ProcessWindowMessage(HWND window, UINT message, WPARAM, LPARAM, LRESULT& result) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(window, &ps);
      RECT rc{};
      GetClientRect(window, &rc);
      // HIMETRIC runs bottom-up: start at the top and go down.
      if (m_pPicture)
        m_pPicture->Render(hdc, 0, 0, rc.right, rc.bottom, 0, m_nHeight, m_nWidth, -m_nHeight, nullptr);
      EndPaint(window, &ps);
      result = 0;
      return TRUE;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      result = 0;
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK CPreviewWnd::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
    auto* self = static_cast<CPreviewWnd*>(cs->lpCreateParams);
    self->m_hWnd = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<CPreviewWnd*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  LRESULT result = 0;
  if (self && self->ProcessWindowMessage(window, message, wParam, lParam, result)) return result;
  if (self && message == WM_NCDESTROY) self->m_hWnd = nullptr;
  return DefWindowProcA(window, message, wParam, lParam);
}

int RunPreview(HWND parent) {
  static CPreviewWnd preview;
  if (!preview.Create(parent)) return 0;
  preview.LoadPicture();
  ShowWindow(preview.m_hWnd, SW_SHOW);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
