// The preview: one still picture stretched over the small window a settings
// page hands the screensaver, until that window goes away.
#pragma once

#include <windows.h>
#include <olectl.h>

class CPreviewWnd {
 public:
  CPreviewWnd() = default;
  virtual ~CPreviewWnd();

  // Child window style of the preview.
  static constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

  // Makes the window over the parent's whole client area; NULL when that fails.
  HWND Create(HWND parent);
  // JPEGFILE 150 of the program as the picture; false leaves none.
  bool LoadPicture();
  // WM_PAINT and WM_DESTROY; true when the message was handled.
  virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  HWND m_hWnd = nullptr;
  IPicture* m_pPicture = nullptr;
  OLE_XSIZE_HIMETRIC m_nWidth = 0;
  OLE_YSIZE_HIMETRIC m_nHeight = 0;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// Preview mode: the window in `parent`, the picture, the message loop until
// the window is destroyed. 0 in every case.
int RunPreview(HWND parent);
