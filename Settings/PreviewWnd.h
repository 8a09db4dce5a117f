// The preview: one still picture stretched over the small window a settings
// page hands the screensaver, until that window goes away.
#pragma once

#include <windows.h>
#include <atlapp.h>
#include <atlwin.h>
#include <olectl.h>

typedef CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0> CPreviewWinTraits;

class CPreviewWnd : public CWindowImpl<CPreviewWnd, CWindow, CPreviewWinTraits> {
 public:
  DECLARE_WND_CLASS_EX(nullptr, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)

  CPreviewWnd() = default;
  ~CPreviewWnd() override;

  // JPEGFILE 150 of the program as the picture; false leaves none.
  bool LoadPicture();

  BEGIN_MSG_MAP(CPreviewWnd)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  END_MSG_MAP()

  LRESULT OnPaint(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);

  IPicture* m_pPicture = nullptr;
  OLE_XSIZE_HIMETRIC m_nWidth = 0;
  OLE_YSIZE_HIMETRIC m_nHeight = 0;
};

// The program's module (WTL's): message loops by thread.
extern CAppModule _Module;

// Preview mode: the window in `parent`, the picture, the message loop until
// the window is destroyed. 0 in every case.
int RunPreview(HWND parent);
