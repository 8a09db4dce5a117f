// user32: modal dialogs from templates, their controls, message boxes.
//
// A dialog template is a text resource of type RT_DIALOG, one item a line:
//   DIALOG <width> <height>                       (dialog units)
//   CAPTION "<text>"
//   FONT <points> "<face>"
//   STYLE <style>|<style>...                      (WS_*, DS_* names or numbers)
//   CONTROL <id> <class> "<text>" <x> <y> <w> <h> [<style>|...]
// Classes: BUTTON, STATIC, EDIT, COMBOBOX, msctls_trackbar32. Texts take the
// escapes \n, \t, \" and \\. Lines starting with "#" and blank lines are
// skipped.
//
// Without a display, or with QUELLMOOR_HEADLESS=1, a dialog or message box is
// written to stderr and answered at once: by its default button, or by the
// control id (dialogs) or button id (message boxes) in QUELLMOOR_DIALOG_ANSWER,
// or by a test's answer hook.
#pragma once
#include "wintypes.h"
#include "winerror.h"

#include <string>
#include <vector>

#ifndef WM_INITDIALOG
#define WM_INITDIALOG 0x0110
#endif
#ifndef WM_COMMAND
#define WM_COMMAND 0x0111
#endif
#ifndef WM_CLOSE
#define WM_CLOSE 0x0010
#endif
#ifndef WM_SETTEXT
#define WM_SETTEXT 0x000C
#endif
#ifndef WM_GETTEXT
#define WM_GETTEXT 0x000D
#endif
#ifndef WM_GETTEXTLENGTH
#define WM_GETTEXTLENGTH 0x000E
#endif
#ifndef WM_HSCROLL
#define WM_HSCROLL 0x0114
#endif
#ifndef MAKEWPARAM
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)(((WORD)(l)) | ((DWORD)((WORD)(h))) << 16))
#endif

// Dialog and control ids.
#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDC_STATIC (-1)
#endif

// Window and dialog styles.
#ifndef WS_POPUP
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#endif
#ifndef DS_SETFONT
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_CENTER 0x0800L
#define DS_SHELLFONT (DS_SETFONT | 0x0008L)
#endif

// Button styles, notifications and messages.
#ifndef BS_PUSHBUTTON
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_TYPEMASK 0x0000000FL
#define BN_CLICKED 0
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#endif

// Static styles.
#ifndef SS_LEFT
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#endif

// Combo boxes.
#ifndef CB_ADDSTRING
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L
#define CBN_SELCHANGE 1
#define CBN_SELENDOK 9
#define CB_ERR (-1)
#define CB_ADDSTRING 0x0143
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#endif

// Trackbars.
#ifndef TBM_GETPOS
#define TRACKBAR_CLASSA "msctls_trackbar32"
#define TBS_HORZ 0x0000
#define TBS_NOTICKS 0x0010
#define TBS_BOTH 0x0008
#define TBM_GETPOS 0x0400
#define TBM_SETPOS 0x0405
#define TBM_SETRANGE 0x0406
#define TB_THUMBTRACK 5
#define TB_ENDTRACK 8
#endif

// Message boxes.
#ifndef MB_OK
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONMASK 0x000000F0L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFMASK 0x00000F00L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#endif

// Window geometry calls the dialog procedures use (the window layer declares
// them too).
#ifndef SWP_NOSIZE
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
#endif
#ifndef SM_CXSCREEN
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
int WINAPI GetSystemMetrics(int index);
#endif

typedef INT_PTR(CALLBACK* DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
#define DialogBoxParam DialogBoxParamA
#define DialogBoxA(i, t, p, f) DialogBoxParamA(i, t, p, f, 0)
#define DialogBox DialogBoxA
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
HWND WINAPI GetDlgItem(HWND dialog, int id);
int WINAPI GetDlgCtrlID(HWND control);
BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size);
LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
#define SetDlgItemText SetDlgItemTextA
#define GetDlgItemText GetDlgItemTextA
#define SendDlgItemMessage SendDlgItemMessageA

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// On dialog controls: returns whether the control was disabled before.
BOOL WINAPI EnableWindow(HWND window, BOOL enable);
BOOL WINAPI IsWindowEnabled(HWND window);
#define MessageBox MessageBoxA

// ---- Layer services for dialogs (not Windows API) -----------------------------

// Whether dialogs and message boxes answer on their own (no display, or
// QUELLMOOR_HEADLESS=1).
bool QmDialogsHeadless();

// A test's answer: called with the dialog's caption (dialogs) or the box's
// caption (message boxes); returns the control or button id to choose, or 0
// for the default. Null removes the hook.
typedef int (*QmDialogAnswerHook)(const char* caption, bool messageBox);
void QmSetDialogAnswerHook(QmDialogAnswerHook hook);

// Whether `window` is a dialog or a control of the dialog layer.
bool QmIsDialogWindow(HWND window);

// Geometry of a dialog layer window in pixels (screen for dialogs, dialog
// client for controls), for the window functions.
bool QmDialogWindowRect(HWND window, RECT* rect);
bool QmDialogMoveWindow(HWND window, int x, int y);

// A parsed dialog template.
struct QmDialogControl {
  int id = 0;
  std::string className;
  std::string text;
  int x = 0, y = 0, cx = 0, cy = 0;
  DWORD style = 0;
};
struct QmDialogTemplate {
  int cx = 0, cy = 0;
  std::string caption;
  std::string fontFace = "MS Shell Dlg";
  int fontPoints = 8;
  DWORD style = 0;
  std::vector<QmDialogControl> controls;
};
// False with a message naming the line when the text is not a template.
bool QmParseDialogTemplate(const std::string& text, QmDialogTemplate* out, std::string* error);

// A modal dialog from a parsed template, as DialogBoxParamA runs one from a
// resource.
INT_PTR QmDialogBoxIndirect(const QmDialogTemplate& dialogTemplate, HWND parent, DLGPROC proc, LPARAM param);
