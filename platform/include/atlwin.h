// The least of ATL's window classes, header-only: CWindow, CMessageMap,
// CWinTraits, CWindowImplRoot, CWindowImplBaseT and CWindowImpl with the
// message-map macros; CDialogImplBaseT and CDialogImpl for modal dialogs. The window procedure finds its object through a table
// of handles (ATL uses a code thunk; there is none to write here).
// Window classes named by DECLARE_WND_CLASS_EX with a NULL name get the
// automatic name "ATL:" followed by the class record's address.
#pragma once
#include <windows.h>

#include <cstdio>
#include <map>
#include <mutex>

// ---- CWindow ----------------------------------------------------------------------------
class CWindow {
 public:
  HWND m_hWnd = nullptr;

  // The wrapper does not own the handle: no destructor here destroys the window, so a temporary
  // CWindow around any HWND is harmless to the window.
  CWindow(HWND hwnd = nullptr) : m_hWnd(hwnd) {}
  operator HWND() const { return m_hWnd; }
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL GetClientRect(LPRECT rect) const { return ::GetClientRect(m_hWnd, rect); }
  // The handle is forgotten only on success; after a failed call the object still refers to the
  // window.
  BOOL DestroyWindow() {
    if (!::DestroyWindow(m_hWnd)) return FALSE;
    m_hWnd = nullptr;
    return TRUE;
  }
  BOOL Invalidate(BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, nullptr, erase); }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
  }
};

// ---- Message maps -----------------------------------------------------------------------
class CMessageMap {
 public:
  // True when the message was handled, its result in `result`.
  virtual BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                    DWORD mapId = 0) = 0;
};

// Opens a function, a switch and case 0, which END_MSG_MAP must close. The entries between are
// plain if statements, so they are tried in the order written and the first one that leaves
// `handled` set ends the search.
#define BEGIN_MSG_MAP(theClass)                                                                              \
 public:                                                                                                     \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,            \
                            DWORD dwMsgMapID = 0) override {                                                 \
    BOOL bHandled = TRUE;                                                                                    \
    (void)hWnd;                                                                                              \
    (void)wParam;                                                                                            \
    (void)lParam;                                                                                            \
    (void)bHandled;                                                                                          \
    switch (dwMsgMapID) {                                                                                    \
      case 0:
// The handler: LRESULT func(UINT, WPARAM, LPARAM, BOOL& handled); clearing
// `handled` passes the message on.
#define MESSAGE_HANDLER(msg, func)                      \
  if (uMsg == (msg)) {                                  \
    bHandled = TRUE;                                    \
    lResult = func(uMsg, wParam, lParam, bHandled);     \
    if (bHandled) return TRUE;                          \
  }
// Reached when no entry matched or the matching handlers cleared `handled`; FALSE then makes the
// caller use its default treatment. A map id other than 0 lands in default and gives FALSE too.
#define END_MSG_MAP() \
  break;              \
  default:            \
    break;            \
    }                 \
    return FALSE;     \
    }

// ---- Window traits and classes ------------------------------------------------------------
template <DWORD Style = 0, DWORD ExStyle = 0>
class CWinTraits {
 public:
  // A nonzero style replaces the trait's completely, it is not merged with it: passing WS_POPUP
  // with CControlWinTraits gives a window without WS_CHILD or WS_VISIBLE.
  static DWORD GetWndStyle(DWORD style) { return style == 0 ? Style : style; }
  static DWORD GetWndExStyle(DWORD exStyle) { return exStyle == 0 ? ExStyle : exStyle; }
};
typedef CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0> CControlWinTraits;
typedef CWinTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0> CFrameWinTraits;

// One record per window class, filled by the aggregate initialiser in DECLARE_WND_CLASS_EX, so the
// order of the fields must match that macro. `wc` keeps pointers into the record, which therefore
// has to stay at one address.
struct CWndClassInfo {
  WNDCLASSA wc;
  LPCSTR name;  // NULL: named automatically
  ATOM atom;
  char autoName[32];

  // Registers the class once (an already registered name counts); its atom.
  ATOM Register(WNDPROC proc) {
    if (atom) return atom;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    // The record's own address makes the name distinct, since two live records cannot share one.
    if (!name) std::snprintf(autoName, sizeof autoName, "ATL:%p", static_cast<void*>(this));
    wc.lpszClassName = name ? name : autoName;
    atom = RegisterClassA(&wc);
    WNDCLASSA existing;
    // The 1 only marks success: windows are created by class name, so the atom's value is tested
    // for zero and not otherwise used.
    if (!atom && GetClassInfoA(wc.hInstance, wc.lpszClassName, &existing)) atom = 1;
    return atom;
  }
};

// The static local gives every class that uses the macro its own record, built on first call.
// Windows expects a system colour as its index plus one in the brush field, so COLOR_WINDOW, which
// is 5, is stored as 6.
#define DECLARE_WND_CLASS_EX(className, classStyle, background)                                           \
  static CWndClassInfo& GetWndClassInfo() {                                                               \
    static CWndClassInfo info = {{(UINT)(classStyle), nullptr, 0, 0, nullptr, nullptr,                     \
                                  LoadCursorA(nullptr, IDC_ARROW),                                         \
                                  reinterpret_cast<HBRUSH>(static_cast<uintptr_t>((background) + 1)), nullptr, \
                                  nullptr},                                                                \
                                 className, 0, {}};                                                        \
    return info;                                                                                           \
  }
#define DECLARE_WND_CLASS(className) DECLARE_WND_CLASS_EX(className, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)

// ---- Window implementations ----------------------------------------------------------------
template <class TBase = CWindow>
class CWindowImplRoot : public TBase, public CMessageMap {
 public:
  virtual ~CWindowImplRoot() = default;
};

template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImplBaseT : public CWindowImplRoot<TBase> {
 public:
  // Read when the class is registered, not for each window: once the record has its atom, a
  // different return value has no effect.
  virtual WNDPROC GetWindowProc() { return WindowProc; }
  // After WM_NCDESTROY, once the handle is gone from the object.
  virtual void OnFinalMessage(HWND) {}

  // Finds the object for the handle and offers it the message, falling back to DefWindowProcA.
  // Messages that arrive before WM_NCCREATE, such as WM_GETMINMAXINFO, have no object yet and go
  // straight to the default.
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWindowImplBaseT* self = Find(hwnd);
    if (!self && message == WM_NCCREATE) {
      self = Creating();
      // Cleared before the message map runs, so that a window created from inside a handler cannot
      // be bound to this object.
      Creating() = nullptr;
      if (self) {
        // Set before the map sees WM_NCCREATE, so handlers can use the object's handle while
        // CreateWindowExA is still running.
        self->m_hWnd = hwnd;
        // The lock ends with this block. Handlers may send messages that re-enter Find, and the
        // mutex is not recursive.
        Lock l(TableLock());
        Objects()[hwnd] = self;
      }
    }
    if (!self) return DefWindowProcA(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    // WM_NCDESTROY goes on even when the map handled it, because the table entry must be removed
    // in either case.
    if (self->ProcessWindowMessage(hwnd, message, wParam, lParam, result, 0) && message != WM_NCDESTROY)
      return result;
    if (message == WM_NCDESTROY) {
      {
        Lock l(TableLock());
        Objects().erase(hwnd);
      }
      self->m_hWnd = nullptr;
      // The last use of `self`, made with the lock released, so an override may delete the object
      // or create other windows.
      self->OnFinalMessage(hwnd);
      return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }

 protected:
  HWND CreateWithClass(ATOM atom, LPCSTR className, HWND parent, const RECT& rect, LPCSTR name, DWORD style,
                       DWORD exStyle, HMENU menu, LPVOID param) {
    if (!atom) return nullptr;
    // CreateWindowExA sends WM_NCCREATE on this thread before it returns; WindowProc picks the
    // object up from here at that moment.
    Creating() = this;
    // The rectangle holds edges while the call wants a size: left 10 and right 110 give a width of
    // 100.
    HWND hwnd = CreateWindowExA(exStyle, className, name, style, rect.left, rect.top, rect.right - rect.left,
                                rect.bottom - rect.top, parent, menu, GetModuleHandleA(nullptr), param);
    // Matters when creation fails before WM_NCCREATE: the leftover pointer would otherwise be
    // bound to the next window made on this thread.
    Creating() = nullptr;
    return hwnd;
  }

 private:
  using Lock = std::lock_guard<std::mutex>;
  static std::mutex& TableLock() {
    static std::mutex m;
    return m;
  }
  // Each instantiation of the template has its own table and lock, matching its own WindowProc.
  static std::map<HWND, CWindowImplBaseT*>& Objects() {
    static std::map<HWND, CWindowImplBaseT*> objects;
    return objects;
  }
  // Per thread, so windows being created on two threads at once cannot take each other's object.
  static CWindowImplBaseT*& Creating() {
    static thread_local CWindowImplBaseT* creating = nullptr;
    return creating;
  }
  // The lock covers only the lookup; the returned object is used without it and must stay alive
  // while its window exists.
  static CWindowImplBaseT* Find(HWND hwnd) {
    Lock l(TableLock());
    auto it = Objects().find(hwnd);
    return it == Objects().end() ? nullptr : it->second;
  }
};

template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBaseT<TBase, TWinTraits> {
 public:
  DECLARE_WND_CLASS(nullptr)

  // Registers T's class on first use and makes the window; style 0 and
  // exStyle 0 take the traits'.
  HWND Create(HWND parent, const RECT& rect, LPCSTR name = nullptr, DWORD style = 0, DWORD exStyle = 0,
              HMENU menu = nullptr, LPVOID param = nullptr) {
    // Asked through T, so a DECLARE_WND_CLASS in the derived class hides the default one above.
    CWndClassInfo& info = T::GetWndClassInfo();
    // Must come before lpszClassName is read below, since Register is what fills that field in.
    ATOM atom = info.Register(this->GetWindowProc());
    return this->CreateWithClass(atom, info.wc.lpszClassName, parent, rect, name ? name : "",
                                 TWinTraits::GetWndStyle(style), TWinTraits::GetWndExStyle(exStyle), menu, param);
  }
};

// ---- Dialog implementations ----------------------------------------------------------------
// A modal dialog from template T::IDD. The dialog procedure answers
// WM_INITDIALOG with the message map's result and every other message with
// whether the map handled it.
template <class TBase = CWindow>
class CDialogImplBaseT : public CWindowImplRoot<TBase> {
 public:
  virtual DLGPROC GetDialogProc() { return DialogProc; }
  // After WM_NCDESTROY, once the handle is gone from the object.
  virtual void OnFinalMessage(HWND) {}

  // Binds the object on the first message of any kind, because a dialog procedure can get messages
  // such as WM_SETFONT before WM_INITDIALOG and does not see WM_NCCREATE.
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialogImplBaseT* self = Find(hwnd);
    if (!self && Creating()) {
      self = Creating();
      Creating() = nullptr;
      self->m_hWnd = hwnd;
      std::lock_guard<std::mutex> l(TableLock());
      Objects()[hwnd] = self;
    }
    if (!self) return FALSE;
    LRESULT result = 0;
    BOOL handled = self->ProcessWindowMessage(hwnd, message, wParam, lParam, result, 0);
    if (message == WM_NCDESTROY) {
      {
        std::lock_guard<std::mutex> l(TableLock());
        Objects().erase(hwnd);
      }
      // Unlike a plain window, the object must survive OnFinalMessage: ModalWithTemplate still
      // writes to it after the dialog has closed.
      self->m_hWnd = nullptr;
      self->OnFinalMessage(hwnd);
    }
    // For WM_INITDIALOG the value tells Windows whether to set the default focus; with no handler
    // in the map it is 0 and the focus is left alone.
    return message == WM_INITDIALOG ? (INT_PTR)result : handled;
  }

 protected:
  // Blocks until the dialog ends and returns what DialogBoxParamA gives: the EndDialog value, or
  // -1 when the dialog could not be created.
  INT_PTR ModalWithTemplate(int id, HWND parent, LPARAM param) {
    Creating() = this;
    INT_PTR r = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), parent, GetDialogProc(), param);
    // If the dialog could not be created, no message ever took the pointer, and it must not reach
    // the next dialog on this thread.
    Creating() = nullptr;
    {
      // A dialog that ended without WM_NCDESTROY reaching us.
      std::lock_guard<std::mutex> l(TableLock());
      // Searches by object, since the handle may already be cleared; erase returns the next
      // iterator, which keeps the walk valid.
      for (auto it = Objects().begin(); it != Objects().end();)
        it = it->second == this ? Objects().erase(it) : std::next(it);
    }
    this->m_hWnd = nullptr;
    return r;
  }

 private:
  static std::mutex& TableLock() {
    static std::mutex m;
    return m;
  }
  static std::map<HWND, CDialogImplBaseT*>& Objects() {
    static std::map<HWND, CDialogImplBaseT*> objects;
    return objects;
  }
  static CDialogImplBaseT*& Creating() {
    static thread_local CDialogImplBaseT* creating = nullptr;
    return creating;
  }
  static CDialogImplBaseT* Find(HWND hwnd) {
    std::lock_guard<std::mutex> l(TableLock());
    auto it = Objects().find(hwnd);
    return it == Objects().end() ? nullptr : it->second;
  }
};

template <class T, class TBase = CWindow>
class CDialogImpl : public CDialogImplBaseT<TBase> {
 public:
  // Shows dialog T::IDD modally; the EndDialog result.
  INT_PTR DoModal(HWND parent = GetActiveWindow(), LPARAM initParam = 0) {
    return this->ModalWithTemplate(T::IDD, parent, initParam);
  }
  // Only flags the dialog to close: Windows destroys it after the dialog procedure returns, and
  // DoModal then returns `result`.
  BOOL EndDialog(int result) { return ::EndDialog(this->m_hWnd, result); }
};
