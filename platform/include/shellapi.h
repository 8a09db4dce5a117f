// shell32: ShellExecuteA and the folders live in win32/shell.h; the
// notification-area icon is here, as GtkStatusIcon (platform/win32/shell).
#pragma once
#include "windows.h"

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETFOCUS 0x00000003
#define NIM_SETVERSION 0x00000004

#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_STATE 0x00000008
#define NIF_INFO 0x00000010

#define NIIF_NONE 0x00000000
#define NIIF_INFO 0x00000001
#define NIIF_WARNING 0x00000002
#define NIIF_ERROR 0x00000003

// The full record (Vista's; 508 bytes on 32-bit Windows): balloon, version,
// GUID and balloon-icon fields.
typedef struct _NOTIFYICONDATAA {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  CHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  CHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  CHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
} NOTIFYICONDATAA, *PNOTIFYICONDATAA;

// One GtkStatusIcon per (hWnd, uID). A left click posts uCallbackMessage
// (wParam uID, lParam WM_LBUTTONUP) to hWnd, a right click the same with
// WM_RBUTTONUP. A balloon (NIF_INFO) shows as the tooltip for its time-out.
// When a system tray appears again, "TaskbarCreated" is posted to the
// icons' windows. Without a display or with QUELLMOOR_HEADLESS=1 the icons
// are only recorded (NIM_MODIFY/NIM_DELETE of an unknown icon fail).
BOOL WINAPI Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data);
#define Shell_NotifyIcon Shell_NotifyIconA
