// user32: window classes and windows, the thread's message queue, keyboard
// and mouse state, system metrics, monitors and display settings.
#pragma once
#include "wintypes.h"
#include "winerror.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL(CALLBACK* MONITORENUMPROC)(HMONITOR, HDC, LPRECT, LPARAM);

// ---- Classes and windows ------------------------------------------------------
typedef struct tagWNDCLASSA {
  // A combination of the CS_ bits below, not of the WS_ bits, which belong to a single window.
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  // Bytes reserved per window, reached through the window-long functions with offsets from 0
  // upwards; the built-in slots use negative indexes.
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA, *PWNDCLASSA, *LPWNDCLASSA;
typedef WNDCLASSA WNDCLASS;

typedef struct tagCREATESTRUCTA {
  // The members run in exactly the reverse order of CreateWindowExA's parameters, hence cy before
  // cx and y before x. Assign them by name, since a positional initialiser in call order would mix
  // them up.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  // Signed, so a style with WS_POPUP (the top bit) reads as a negative number when LONG has 32
  // bits. Test it with masks, not with comparisons.
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;
typedef CREATESTRUCTA CREATESTRUCT;
typedef LPCREATESTRUCTA LPCREATESTRUCT;

typedef struct tagMSG {
  // Null for a message addressed to the thread and not to a window, as PostThreadMessageA sends;
  // such a message has no window procedure to go to and must be handled in the loop.
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // A 32-bit millisecond tick that wraps after about 49.7 days. Subtract two of them as unsigned
  // values; do not compare them with less-than.
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800

// Zero, so it cannot be tested with a mask: an overlapped window is one with neither WS_POPUP nor
// WS_CHILD.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// This is WS_BORDER and WS_DLGFRAME together. Check for a title bar with (style & WS_CAPTION) ==
// WS_CAPTION, because a nonzero result alone may come from a plain border.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
// WS_GROUP and WS_TABSTOP use the same two bits as WS_MINIMIZEBOX and WS_MAXIMIZEBOX below. They
// are meant for child controls, the boxes for framed windows.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// Adds up to 0x00CF0000. WS_VISIBLE is not part of it, so such a window stays hidden until it is
// shown.
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOACTIVATE 0x08000000L

// The smallest 32-bit int, used as a marker in place of a coordinate or size. Compare it before
// doing arithmetic, since adding a negative offset would overflow.
#define CW_USEDEFAULT ((int)0x80000000)

// SW_* show commands are in shell.h, which ShellExecuteA shares.
#include "shell.h"

// Null, the same value as HWND_DESKTOP; the parameter it is passed in gives it its meaning.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
// This and the other special handles are small integers cast to a pointer type. They name no
// window object and must be recognised before a handle is looked up.
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
#define HWND_DESKTOP ((HWND)0)
#define HWND_BROADCAST ((HWND)0xffff)
#define HWND_MESSAGE ((HWND)-3)

// The SWP_NO bits switch things off, so flags of 0 ask for move, resize, reorder and activation
// together. A plain move needs SWP_NOSIZE, SWP_NOZORDER and, to leave the focus alone,
// SWP_NOACTIVATE.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// Negative indexes select built-in values, which leaves 0 and above free as byte offsets into the
// cbWndExtra storage. The GWL_ and GWLP_ names share their numbers; the function called sets the
// width of the value.
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_ID (-12)
#define GWLP_USERDATA (-21)

ATOM WINAPI RegisterClassA(const WNDCLASSA* wndClass);
BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance);
BOOL WINAPI GetClassInfoA(HINSTANCE instance, LPCSTR className, LPWNDCLASSA wndClass);
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// A function-like macro that supplies an extended style of 0. There is no function of this name,
// so taking its address does not work; use CreateWindowExA for that.
#define CreateWindowA(c, n, s, x, y, w, h, p, m, i, a) CreateWindowExA(0, c, n, s, x, y, w, h, p, m, i, a)
BOOL WINAPI DestroyWindow(HWND hwnd);
BOOL WINAPI IsWindow(HWND hwnd);
BOOL WINAPI IsWindowVisible(HWND hwnd);
BOOL WINAPI IsIconic(HWND hwnd);
LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A replaced window procedure is called through this function, so that a subclassing procedure can
// pass on the messages it does not handle.
LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI ShowWindow(HWND hwnd, int cmdShow);
BOOL WINAPI UpdateWindow(HWND hwnd);
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect);
BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect);
BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount);
// The length leaves out the terminating zero, while maxCount of GetWindowTextA includes it: a
// title of 5 characters needs a buffer and a maxCount of 6.
int WINAPI GetWindowTextLengthA(HWND hwnd);
BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text);
HWND WINAPI GetTopWindow(HWND hwnd);
HWND WINAPI GetWindow(HWND hwnd, UINT cmd);
HWND WINAPI GetParent(HWND hwnd);
HWND WINAPI GetDesktopWindow();
HWND WINAPI GetForegroundWindow();
BOOL WINAPI SetForegroundWindow(HWND hwnd);
HWND WINAPI GetActiveWindow();
HWND WINAPI SetActiveWindow(HWND hwnd);
HWND WINAPI GetFocus();
HWND WINAPI SetFocus(HWND hwnd);
// LONG_PTR is as wide as a pointer. Store object pointers and window procedures through this pair,
// because the LONG versions below cut off the upper half where LONG is narrower than a pointer.
LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index);
LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
LONG WINAPI GetWindowLongA(HWND hwnd, int index);
LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value);
BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point);
BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point);
// Works in place: the rectangle goes in as the wanted client area and comes out as the outer
// window, so left and top may become negative. Pass the same style as for creating the window or
// the client size will differ.
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect);
DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
BOOL WINAPI CloseWindow(HWND hwnd);  // minimises, as documented

// Painting: the device context holds a buffer of the client area filled with
// the class background. EndPaint shows it in a window made inside another
// program's X11 window (a preview host's); our other windows are drawn by
// Direct3D, and their buffer is dropped.
typedef struct tagPAINTSTRUCT {
  // BeginPaint fills this record and EndPaint reads it back, so keep one record for the pair and
  // do not use the hdc after EndPaint.
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;
HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

#define GCL_HCURSOR (-12)
#define GCL_HICON (-14)
#define GCL_STYLE (-26)
#define GCLP_HCURSOR (-12)
#define GCLP_HICON (-14)
// Returns 32 bits, enough for GCL_STYLE. Cursor and icon handles should be read with
// GetClassLongPtrA, which keeps the full pointer width.
DWORD WINAPI GetClassLongA(HWND hwnd, int index);
ULONG_PTR WINAPI GetClassLongPtrA(HWND hwnd, int index);

// The two flags say which of `key` and `alpha` counts; the other argument is then ignored. Alpha
// runs from 0, invisible, to 255, opaque.
#define LWA_COLORKEY 0x00000001
#define LWA_ALPHA 0x00000002
BOOL WINAPI SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);

// Most bits come in opposing pairs: invalidate and validate, erase and no-erase, frame and
// no-frame, no children and all children. Give one of a pair, not both.
#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800
BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* update, HRGN region, UINT flags);

// ---- Messages -------------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_ENDSESSION 0x0016
#define WM_SHOWWINDOW 0x0018
#define WM_SETTINGCHANGE 0x001A
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_POWERBROADCAST 0x0218
#define WM_DISPLAYCHANGE 0x007E
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_NCMOUSEMOVE 0x00A0
// WM_KEYFIRST and WM_KEYLAST bound the keyboard range for the filter arguments of PeekMessageA and
// GetMessageA. WM_KEYFIRST equals WM_KEYDOWN, so the two cannot both be cases of one switch.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
// The range up to WM_MOUSELAST takes in the wheel but not WM_NCMOUSEMOVE (0x00A0), which a mouse
// filter therefore misses.
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020A
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_HOTKEY 0x0312
// Numbers from here to 0x7FFF belong to the window class that defines them, those from WM_APP to
// 0xBFFF to the application. Registered messages start above that, at 0xC000, so the three ranges
// do not collide.
#define WM_USER 0x0400
#define WM_APP 0x8000
#define WM_DWMCOMPOSITIONCHANGED 0x031E

#define HTERROR (-2)
// The hit-test codes include negative numbers, so keep the result of WM_NCHITTEST in a signed
// type.
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4
#define ICON_SMALL 0
#define ICON_BIG 1

typedef struct tagWINDOWPOS {
  // The members follow the parameter order of SetWindowPos. WM_WINDOWPOSCHANGING passes a pointer
  // to this record in lParam, and the handler may edit it to alter the move; the pointer is good
  // for the duration of that message.
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
// The return value tells whether the message was answered in time; the window procedure's own
// answer comes back through `result`. SendMessageA returns that answer directly and has no time
// limit.
LRESULT WINAPI SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                                   DWORD_PTR* result);
BOOL WINAPI SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// The low four bits of wParam in WM_SYSCOMMAND are not part of the command. Mask them off before
// comparing: 0xF012 & 0xFFF0 gives SC_MOVE.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define SC_SCREENSAVE 0xF140
#define SC_MONITORPOWER 0xF170

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define WHEEL_DELTA 120
// The cast to short restores the sign. A notch towards the user has the high word 0xFF88, which is
// -120 as a short but 65416 without the cast.
#define GET_WHEEL_DELTA_WPARAM(wParam) ((short)HIWORD(wParam))

// Zero, hence the default: the message stays in the queue and the next call finds it again. A loop
// that handles messages needs PM_REMOVE.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
// Waits for a message, where PeekMessageA returns at once. The result is 0 for WM_QUIT and can be
// -1 on an error, so loop while it is greater than 0 rather than while it is nonzero.
BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Call this before DispatchMessageA: it turns key presses into WM_CHAR messages, and without it a
// window gets key codes but no text.
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageA(const MSG* msg);
// Queues the message and returns without waiting, so anything lParam points to must outlive the
// call. SendMessageA returns after the window procedure has finished, which makes a local buffer
// usable there.
BOOL WINAPI PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Ends the calling thread's message loop, not the process: the loop sees WM_QUIT with exitCode in
// wParam and must return by itself.
void WINAPI PostQuitMessage(int exitCode);
BOOL WINAPI WaitMessage();
DWORD WINAPI GetMessageTime();

// ---- Keyboard and mouse ---------------------------------------------------------
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
// The middle button is 4, not 3, because VK_CANCEL sits between the buttons.
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
// The Alt key. This code, like VK_SHIFT and VK_CONTROL, stands for either side; the left and right
// keys have their own codes from 0xA0.
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A.
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_SLEEP 0x5F
// The keypad digits are consecutive, so digit n is VK_NUMPAD0 + n. They differ from the digit row:
// 5 is 0x65 here and 0x35 there.
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
// Function key n is VK_F1 + n - 1, so F12 is 0x70 + 11 = 0x7B.
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
// The OEM codes depend on the keyboard layout for the character they produce, and they are not
// contiguous: VK_OEM_3 is 0xC0 but VK_OEM_4 is 0xDB.
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

// The top bit means "down", which makes the SHORT negative, and the low bit is the toggle state of
// keys such as Caps Lock. Test for < 0, since a nonzero result may be just the toggle.
SHORT WINAPI GetKeyState(int virtKey);
SHORT WINAPI GetAsyncKeyState(int virtKey);
BOOL WINAPI GetCursorPos(LPPOINT point);
BOOL WINAPI SetCursorPos(int x, int y);
// Changes a counter and returns it; the pointer is visible while the count is 0 or more. Two calls
// with FALSE therefore need two with TRUE to bring it back.
int WINAPI ShowCursor(BOOL show);
HCURSOR WINAPI SetCursor(HCURSOR cursor);
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR cursorName);
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR iconName);
HWND WINAPI SetCapture(HWND hwnd);
BOOL WINAPI ReleaseCapture();

#ifndef MAKEINTRESOURCEA
// Carries a 16-bit number in a string pointer, 32512 becoming the address 0x7F00. Code that
// accepts such a name must check for a value below 0x10000 before reading it as text.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#endif
#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#endif
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
// The same number as IDC_ARROW; calling LoadIconA or LoadCursorA decides which of the two is
// meant.
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)

// ---- System metrics -------------------------------------------------------------
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSMICON 49
#define SM_CYSMICON 50
// The origin of the rectangle around the monitors. It is negative when one lies left of the
// primary: with an origin of -1920 and a width of 3840 the right edge is at 1920, not 3840.
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
#define SM_SAMEDISPLAYFORMAT 81
#define SM_SERVERR2 89
#define SM_REMOTESESSION 0x1000

int WINAPI GetSystemMetrics(int index);

// ---- Monitors and display settings ------------------------------------------------
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001
#define CCHDEVICENAME 32
#define CCHFORMNAME 32

typedef struct tagMONITORINFO {
  // Set this before the call. GetMonitorInfoA takes a MONITORINFO pointer for both records, and
  // the size is what announces the longer one with szDevice.
  DWORD cbSize;
  RECT rcMonitor;
  // The monitor without the space reserved for panels and docks; rcMonitor is the full area, as a
  // fullscreen window needs it.
  RECT rcWork;
  DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;

typedef struct tagMONITORINFOEXA {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
  CHAR szDevice[CCHDEVICENAME];
} MONITORINFOEXA, *LPMONITORINFOEXA;
typedef MONITORINFOEXA MONITORINFOEX;

typedef struct _DISPLAY_DEVICEA {
  DWORD cb;
  CHAR DeviceName[32];
  CHAR DeviceString[128];
  DWORD StateFlags;
  CHAR DeviceID[128];
  CHAR DeviceKey[128];
} DISPLAY_DEVICEA, *PDISPLAY_DEVICEA, *LPDISPLAY_DEVICEA;
typedef DISPLAY_DEVICEA DISPLAY_DEVICE;

#define DISPLAY_DEVICE_ATTACHED_TO_DESKTOP 0x00000001
#define DISPLAY_DEVICE_MULTI_DRIVER 0x00000002
#define DISPLAY_DEVICE_PRIMARY_DEVICE 0x00000004
#define DISPLAY_DEVICE_MIRRORING_DRIVER 0x00000008
#define DISPLAY_DEVICE_VGA_COMPATIBLE 0x00000010
// The same bits as DISPLAY_DEVICE_ATTACHED_TO_DESKTOP and DISPLAY_DEVICE_MULTI_DRIVER. These two
// names apply when the entry is a monitor, the others when it is an adapter.
#define DISPLAY_DEVICE_ACTIVE 0x00000001
#define DISPLAY_DEVICE_ATTACHED 0x00000002

// The display-mode record of EnumDisplaySettingsA (the display fields only).
typedef struct _devicemodeA {
  BYTE dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  // The caller stores the size of the record here before the call.
  WORD dmSize;
  WORD dmDriverExtra;
  // DM_ bits that name the members holding a value; a member whose bit is clear should not be
  // relied on.
  DWORD dmFields;
  POINT dmPosition;
  DWORD dmDisplayOrientation;
  DWORD dmDisplayFixedOutput;
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  BYTE dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
} DEVMODEA, *PDEVMODEA, *LPDEVMODEA;
typedef DEVMODEA DEVMODE;

#define DM_POSITION 0x00000020L
#define DM_BITSPERPEL 0x00040000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define DM_DISPLAYFLAGS 0x00200000L
#define DM_DISPLAYFREQUENCY 0x00400000L
// Goes in modeNum, where ordinary values count the modes from 0. As a DWORD it is 0xFFFFFFFF, so
// it cannot be mistaken for an index.
#define ENUM_CURRENT_SETTINGS ((DWORD)-1)
#define ENUM_REGISTRY_SETTINGS ((DWORD)-2)

BOOL WINAPI EnumDisplayMonitors(HDC hdc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data);
HMONITOR WINAPI MonitorFromRect(LPCRECT rect, DWORD flags);
HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD flags);
HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags);
BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);
BOOL WINAPI EnumDisplayDevicesA(LPCSTR device, DWORD devNum, PDISPLAY_DEVICEA displayDevice, DWORD flags);
BOOL WINAPI EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNum, DEVMODEA* devMode);

// ---- Timers -------------------------------------------------------------------------
// WM_TIMER is made by PeekMessageA when a timer is due and nothing else waits;
// DispatchMessageA calls the TIMERPROC when there is one (lParam).
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
// Keep the returned id for KillTimer: without a window the `id` argument is not used and a new one
// is chosen.
UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id);

// ---- Registered messages and windows of other processes -----------------------------
// A registered message is a stable hash of its name (case-insensitive) in
// 0xC000-0xFFFF, the same in every process. FindWindowA/FindWindowExA with no
// parent also find the top-level windows other processes of the user publish;
// PostMessageA, SendNotifyMessageA and HWND_BROADCAST reach them as datagrams
// (integer messages only; pointer-carrying ones fail with
// ERROR_INVALID_PARAMETER).
UINT WINAPI RegisterWindowMessageA(LPCSTR name);
HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName);
// Passing the last result as `childAfter` continues the search behind it, which is how several
// windows of one class are found.
HWND WINAPI FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName);
int WINAPI GetClassNameA(HWND hwnd, LPSTR className, int maxCount);
// The same windows in the same order as FindWindowExA walks them: top-level
// ones (ours, the dialogs', other processes'), or every descendant of one of
// ours, parents before their children. The list is taken before the first
// call; a FALSE from the callback stops.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND hwnd, LPARAM lParam);
BOOL WINAPI EnumWindows(WNDENUMPROC proc, LPARAM lParam);
BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);

// ---- System parameters ----------------------------------------------------------------
#define SPI_GETSCREENSAVETIMEOUT 0x000E
// The action decides how the other arguments are used: the GET actions write their result through
// pvParam, so it must point to a variable of the type that action expects.
#define SPI_GETSCREENSAVEACTIVE 0x0010
#define SPI_GETPOWEROFFTIMEOUT 0x0050
#define SPI_SETSCREENSAVERRUNNING 0x0061
#define SPI_GETSCREENSAVERRUNNING 0x0072
#define SPIF_UPDATEINIFILE 0x0001
#define SPIF_SENDCHANGE 0x0002
#define SPIF_SENDWININICHANGE 0x0002
// The screensaver-running flag is shared by the user's processes and cleared
// when the process that set it ends. Power-off and screensaver time-outs are
// 0: the desktop's own power manager does that on Linux.
BOOL WINAPI SystemParametersInfoA(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);
// The desktop wallpaper (SPI_GET/SETDESKWALLPAPER) and COLOR_BACKGROUND are
// the user's state, shared by the user's processes; SPIF_SENDCHANGE and
// SetSysColors broadcast WM_SETTINGCHANGE / WM_SYSCOLORCHANGE to them.
#define SPI_SETDESKWALLPAPER 0x0014
#define SPI_GETDESKWALLPAPER 0x0073
#define COLOR_BACKGROUND 1
#define COLOR_WINDOW 5
// The colour has red in the lowest byte, 0x00BBGGRR, so pure red is 0x000000FF. Swap the bytes
// before using it where 0xRRGGBB is expected.
DWORD WINAPI GetSysColor(int index);
// `elements` and `values` are parallel arrays, and both must hold at least `count` entries.
BOOL WINAPI SetSysColors(int count, const INT* elements, const COLORREF* values);

// ---- Input and power notifications --------------------------------------------------
typedef struct tagLASTINPUTINFO {
  UINT cbSize;
  // Idle time is the current tick minus this one as unsigned 32-bit values, which stays right
  // across a wrap: 0x00000010 - 0xFFFFFFF0 is 0x20, or 32 ms.
  DWORD dwTime;
} LASTINPUTINFO, *PLASTINPUTINFO;
// The tick of the last input the layer delivered (process start before any).
BOOL WINAPI GetLastInputInfo(PLASTINPUTINFO info);

typedef PVOID HPOWERNOTIFY;
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000
#define PBT_APMQUERYSUSPEND 0x0000
#define PBT_APMSUSPEND 0x0004
#define PBT_APMRESUMESUSPEND 0x0007
#define PBT_APMRESUMEAUTOMATIC 0x0012
#define PBT_POWERSETTINGCHANGE 0x8013
typedef struct {
  GUID PowerSetting;
  DWORD DataLength;
  // The first byte of a block that is DataLength bytes long. The size of the struct does not cover
  // the rest, so copy by DataLength and not by sizeof.
  UCHAR Data[1];
} POWERBROADCAST_SETTING, *PPOWERBROADCAST_SETTING;
// {02731015-4510-4526-99E6-E5A17EBD1AEA}
static const GUID GUID_MONITOR_POWER_ON = {0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};
// Succeeds for GUID_MONITOR_POWER_ON and posts WM_POWERBROADCAST with the
// initial state "on" (the monitor is reported as always on).
HPOWERNOTIFY WINAPI RegisterPowerSettingNotification(HANDLE recipient, const GUID* setting, DWORD flags);
BOOL WINAPI UnregisterPowerSettingNotification(HPOWERNOTIFY handle);

// ---- Rectangles -------------------------------------------------------------------
BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL WINAPI SetRectEmpty(LPRECT rect);
BOOL WINAPI CopyRect(LPRECT dst, const RECT* src);
// Empty means no area: right is not greater than left, or bottom is not greater than top. The
// coordinates need not be zero.
BOOL WINAPI IsRectEmpty(const RECT* rect);
// Left and top belong to the rectangle, right and bottom do not. In a rectangle from 0 to 10, x =
// 9 is inside and x = 10 is outside, so adjoining rectangles do not both claim a point.
BOOL WINAPI PtInRect(const RECT* rect, POINT pt);
BOOL WINAPI OffsetRect(LPRECT rect, int dx, int dy);
// Moves both opposite edges, so the width grows by twice dx: 10 to 20 with dx = 3 becomes 7 to 23.
// Negative amounts shrink it.
BOOL WINAPI InflateRect(LPRECT rect, int dx, int dy);
// Returns FALSE and an empty `dst` when the two do not overlap; sharing just an edge does not
// count as overlap.
BOOL WINAPI IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
// The smallest rectangle around both, including any gap between them. An empty one is left out, so
// its coordinates do not stretch the result.
BOOL WINAPI UnionRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL WINAPI EqualRect(const RECT* a, const RECT* b);
