// The thread's message queue. SDL events become the messages Windows would
// deliver: input is posted to the queue of the window's thread, window
// changes (activation, size, close) are sent to the window procedure while
// the queue is pumped, as Windows does with sent messages.

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>

#include "win32/user/DesktopWindows.h"
#include "win32/user/PumpHooks.h"
#include "win32/user/SdlEventHook.h"
#include "win32/user/ForeignWindows.h"
#include "win32/user/SdlWindow.h"
#include "win32/user/WindowInternal.h"
#include "win32/user/WindowProvider.h"

namespace qmuser {
// Turns SDL events into window messages and runs the per-thread queues from which programs read
// them. PeekMessageA drives it: it pumps every source first, which may run window procedures at
// once or add to a queue, then looks through the calling thread's posted messages, then its quit
// flag, then due timers. GetMessageA repeats that with short waits between tries, and
// DispatchMessageA hands the result to the procedure through SendMessageA. All threads share one
// key table, updated while events are translated, so key state moves on only when somebody pumps.
// Queues and key table have a lock each, and neither is held while a window procedure runs.
void NoteActivation(HWND hwnd, bool active);

namespace {

struct Queue {
  std::deque<MSG> posted;
  // A flag and not a queued message, so that WM_QUIT comes out only after the posted messages that
  // match the caller's filter.
  bool quit = false;
  int quitCode = 0;
  // Set by PeekMessageA when it returns a posted message, removed or not; quit and timer messages
  // leave it as it was.
  DWORD lastTime = 0;
  DWORD threadId = 0;  // GetCurrentThreadId() of its thread, once that thread used it
};

// Guards Queues() and the contents of each Queue. It is not recursive, so code that holds it must
// not post, send or call anything that might.
std::mutex g_queueLock;
// Shared by all waiting threads, hence notify_all: a woken thread checks its own queue and goes
// back to waiting if the message was for another.
std::condition_variable g_queueCv;
std::map<std::thread::id, Queue>& Queues() {
  // Map nodes do not move when others are inserted, so a Queue reference stays valid while other
  // threads add their queues.
  static std::map<std::thread::id, Queue> queues;
  return queues;
}

// The calling thread's queue; g_queueLock held. A thread is known by its id
// to PostThreadMessageA from its first message call on, as on Windows.
Queue& OwnQueue() {
  Queue& q = Queues()[std::this_thread::get_id()];
  // Zero marks a queue that another thread's post created before its owner made a message call;
  // PostThreadMessageA cannot find it until this line has run.
  if (!q.threadId) q.threadId = GetCurrentThreadId();
  return q;
}

BYTE g_keys[256];  // bit 7 down, bit 0 toggled
std::mutex g_keyLock;

// Pass the left or right code for Shift, Ctrl and Alt: the neutral codes are recomputed from the
// two sides on each call, so setting one directly would be overwritten.
void SetKey(int vk, bool down) {
  if (vk <= 0 || vk > 255) return;
  std::lock_guard<std::mutex> lock(g_keyLock);
  // The toggle flips only on a change from up to down, so this must come before the down bit is
  // stored. Caps Lock goes from 0x00 to 0x81 when pressed, stays there on repeats, drops to 0x01
  // on release and becomes 0x80 at the next press.
  if (down && !(g_keys[vk] & 0x80)) g_keys[vk] ^= 1;
  g_keys[vk] = (BYTE)((g_keys[vk] & 1) | (down ? 0x80 : 0));
  // The neutral key is down while either side is, so letting go of left Shift with right Shift
  // still held leaves VK_SHIFT down.
  auto agg = [&](int both, int l, int r) { g_keys[both] = (BYTE)((g_keys[both] & 1) | ((g_keys[l] | g_keys[r]) & 0x80)); };
  agg(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  agg(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  agg(VK_MENU, VK_LMENU, VK_RMENU);
}

// Does not check the range as GetKeyState does; the caller must pass a code from 0 to 255.
bool KeyDown(int vk) {
  std::lock_guard<std::mutex> lock(g_keyLock);
  return (g_keys[vk] & 0x80) != 0;
}

// Reflects the table as it is now. TranslateMouse records the button before calling this, so
// WM_LBUTTONDOWN carries MK_LBUTTON and WM_LBUTTONUP does not.
WPARAM MouseKeyFlags() {
  WPARAM f = 0;
  if (KeyDown(VK_LBUTTON)) f |= MK_LBUTTON;
  if (KeyDown(VK_RBUTTON)) f |= MK_RBUTTON;
  if (KeyDown(VK_MBUTTON)) f |= MK_MBUTTON;
  if (KeyDown(VK_SHIFT)) f |= MK_SHIFT;
  if (KeyDown(VK_CONTROL)) f |= MK_CONTROL;
  return f;
}

// The deepest visible window of ours under a point of the top-level window's
// client area; the point becomes relative to it.
Window* HitTest(Window* top, POINT* pt) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  Window* w = top;
  // Each pass goes down one level and the loop ends when no child is hit, so a point outside all
  // visible children yields the top window with the point unchanged.
  for (bool found = true; found;) {
    found = false;
    for (Window* c : w->children) {
      if (c->visible && PtInRect(&c->rect, *pt)) {
        // Child rectangles are relative to the parent. A point at (50, 40) over a child whose
        // rectangle starts at (20, 10) becomes (30, 30), ready for that child's own children.
        pt->x -= c->rect.left;
        pt->y -= c->rect.top;
        w = c;
        found = true;
        break;
      }
    }
  }
  return w;
}

// Null when SDL no longer knows the window or it is not one of ours; the translators then drop the
// event.
Window* WindowOfEvent(Uint32 windowId) {
  SDL_Window* sdl = SDL_GetWindowFromID(windowId);
  return sdl ? FromHwnd(HwndOfSdlWindow(sdl)) : nullptr;
}

}  // namespace

// Maps by key symbol, so the result follows the user's keyboard layout; the scancode is not used.
// The range tests rely on both sides numbering those keys in sequence: SDLK_c is SDLK_a + 2 and
// gives 'C'. Keypad 0 is handled apart because SDL numbers it after keypad 9. Returns 0 for a key
// with no mapping.
int VirtualKeyFromSdl(SDL_Keycode key, SDL_Scancode sc) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return VK_NUMPAD1 + (key - SDLK_KP_1);
  switch (key) {
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LGUI: return VK_LWIN;
    case SDLK_RGUI: return VK_RWIN;
    case SDLK_APPLICATION: return VK_APPS;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_SCROLLLOCK: return VK_SCROLL;
    case SDLK_LSHIFT: return VK_LSHIFT;
    case SDLK_RSHIFT: return VK_RSHIFT;
    case SDLK_LCTRL: return VK_LCONTROL;
    case SDLK_RCTRL: return VK_RCONTROL;
    case SDLK_LALT: return VK_LMENU;
    case SDLK_RALT: return VK_RMENU;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    default: break;
  }
  (void)sc;
  return 0;
}

namespace {

// Posts the messages made from one event, stamped as Windows stamps them.
struct Emitter {
  // Called at once for each message, so the caller of TranslateSdlEvent decides whether a message
  // is queued or sent.
  void (*post)(const MSG& msg, void* ctx);
  void* ctx;
  void Emit(Window* w, UINT message, WPARAM wp, LPARAM lp) const {
    MSG m{};
    m.hwnd = ToHwnd(w);
    m.message = message;
    m.wParam = wp;
    m.lParam = lp;
    // Time and pointer position are those of the translation, not of the event, which may have
    // waited in SDL's queue.
    m.time = SDL_GetTicks();
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    m.pt = {x, y};
    post(m, ctx);
  }
};

// A key goes to the focused window of the event's top-level window.
void TranslateKey(const SDL_Event& e, const Emitter& out) {
  Window* w = WindowOfEvent(e.key.windowID);
  if (!w) return;
  NoteInput();
  bool down = e.type == SDL_KEYDOWN;
  int vk = VirtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.scancode);
  // An unmapped key still counts as user input above, but changes no key state and makes no
  // message.
  if (!vk) return;
  // Must be read before SetKey, which would make every press look like a repeat.
  bool wasDown = KeyDown(vk);
  SetKey(vk, down);
  // Messages carry the side-neutral code for Shift, Ctrl and Alt.
  int msgVk = vk;
  bool extended = false;
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) msgVk = VK_SHIFT;
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) msgVk = VK_CONTROL, extended = vk == VK_RCONTROL;
  if (vk == VK_LMENU || vk == VK_RMENU) msgVk = VK_MENU, extended = vk == VK_RMENU;
  // This range covers Page Up, Page Down, End, Home and the four arrows, whose codes are
  // consecutive.
  if (msgVk >= VK_PRIOR && msgVk <= VK_DOWN) extended = true;
  if (msgVk == VK_INSERT || msgVk == VK_DELETE || msgVk == VK_DIVIDE) extended = true;
  // Read after SetKey, so the press of Alt itself already counts as Alt held.
  bool alt = KeyDown(VK_MENU);
  // Ctrl together with Alt, which is how AltGr appears on Windows, makes ordinary key messages;
  // Alt alone and F10 make the system ones.
  bool sys = msgVk == VK_F10 || (alt && !KeyDown(VK_CONTROL));
  UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // Repeat count 1 in the low word, then the low byte of SDL's scancode; the flags follow above
  // it. For the right arrow, scancode 0x4F, a first press gives 0x014F0001, a repeat 0x414F0001
  // and the release 0xC14F0001.
  LPARAM lp = 1 | ((LPARAM)(e.key.keysym.scancode & 0xFF) << 16);
  if (extended) lp |= 1L << 24;
  if (alt && sys) lp |= 1L << 29;
  // Bit 30 says the key was down before this message, which holds for any release but only for a
  // repeated press.
  if (down ? (wasDown || e.key.repeat) : true) lp |= 1L << 30;
  if (!down) lp |= (LPARAM)1u << 31;
  Window* target = w;
  HWND focus = GetFocus();
  // The focused window is used only if it lies inside the window the event came from; otherwise
  // the top-level window gets the key.
  if (Window* f = FromHwnd(focus)) {
    Window* top = f;
    while (top->parent) top = top->parent;
    if (top == w) target = f;
  }
  out.Emit(target, message, msgVk, lp);
}

// Buttons and motion go to the window under the pointer, in its client coordinates.
void TranslateMouse(const SDL_Event& e, const Emitter& out) {
  // Motion and button events are different members of SDL's event union, so the type decides which
  // one may be read.
  Uint32 id = e.type == SDL_MOUSEMOTION ? e.motion.windowID : e.button.windowID;
  Window* top = WindowOfEvent(id);
  if (!top) return;
  NoteInput();
  POINT pt = e.type == SDL_MOUSEMOTION ? POINT{e.motion.x, e.motion.y} : POINT{e.button.x, e.button.y};
  Window* w = HitTest(top, &pt);
  UINT message = WM_MOUSEMOVE;
  if (e.type != SDL_MOUSEMOTION) {
    bool down = e.type == SDL_MOUSEBUTTONDOWN;
    bool dbl = down && e.button.clicks >= 2;
    switch (e.button.button) {
      case SDL_BUTTON_LEFT:
        // Recorded before MouseKeyFlags is called at the end, so the message's flags include this
        // change.
        SetKey(VK_LBUTTON, down);
        message = down ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
        break;
      case SDL_BUTTON_RIGHT:
        SetKey(VK_RBUTTON, down);
        message = down ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP;
        break;
      case SDL_BUTTON_MIDDLE:
        SetKey(VK_MBUTTON, down);
        message = down ? (dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN) : WM_MBUTTONUP;
        break;
      default:
        // Other buttons, such as the side buttons, make no message and leave the key table alone.
        return;
    }
    // Only windows whose class asks for them get double clicks.
    if (dbl) {
      // A double click turns back into a plain press when the class lacks CS_DBLCLKS or cannot be
      // found, so the program still sees every press.
      WNDCLASSA wc;
      if (!GetClassInfoA(nullptr, w->className.c_str(), &wc) || !(wc.style & CS_DBLCLKS))
        message = message == WM_LBUTTONDBLCLK ? WM_LBUTTONDOWN
                  : message == WM_RBUTTONDBLCLK ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
    }
  }
  out.Emit(w, message, MouseKeyFlags(), MAKELPARAM(pt.x, pt.y));
}

void TranslateWheel(const SDL_Event& e, const Emitter& out) {
  // The wheel goes to the top-level window without a hit test, and its position is in screen
  // coordinates, unlike that of buttons and motion.
  Window* w = WindowOfEvent(e.wheel.windowID);
  if (!w) return;
  NoteInput();
  int delta = e.wheel.y * WHEEL_DELTA;
  // SDL reports negated values for a flipped wheel; negating again gives the direction in which
  // the wheel turned.
  if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  // The cast to short and then WORD keeps the sign in the high word: one notch back is -120,
  // stored as 0xFF88.
  out.Emit(w, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeyFlags(), (WORD)(short)delta), MAKELPARAM(x, y));
}

void TranslateWindowEvent(const SDL_Event& e, const Emitter& out) {
  Window* w = WindowOfEvent(e.window.windowID);
  if (!w) return;
  switch (e.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
      out.Emit(w, WM_CLOSE, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      out.Emit(w, WM_ACTIVATEAPP, TRUE, 0);
      out.Emit(w, WM_ACTIVATE, WA_ACTIVE, 0);
      out.Emit(w, WM_SETFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      out.Emit(w, WM_ACTIVATE, WA_INACTIVE, 0);
      out.Emit(w, WM_ACTIVATEAPP, FALSE, 0);
      out.Emit(w, WM_KILLFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // SDL raises this event for size changes made by the program as well as by the user.
      // SDL_WINDOWEVENT_RESIZED falls to the default, as handling it too would send WM_SIZE twice.
      out.Emit(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(e.window.data1, e.window.data2));
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      out.Emit(w, WM_SIZE, SIZE_MINIMIZED, 0);
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: {
      // These events carry no size, so the window is asked for it.
      int cw = 0, ch = 0;
      SDL_GetWindowSize(w->sdl, &cw, &ch);
      out.Emit(w, WM_SIZE, e.window.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED,
           MAKELPARAM(cw, ch));
      break;
    }
    case SDL_WINDOWEVENT_MOVED:
      out.Emit(w, WM_MOVE, 0, MAKELPARAM(e.window.data1, e.window.data2));
      break;
    default:
      break;
  }
}

}  // namespace

// Calls post before returning, from zero to three times per event; gaining focus makes three
// messages. It also updates the key table, so a key press passed in twice would come out the
// second time as a repeat.
void TranslateSdlEvent(const SDL_Event& e, void (*post)(const MSG& msg, void* ctx), void* ctx) {
  const Emitter out{post, ctx};
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      TranslateKey(e, out);
      break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      TranslateMouse(e, out);
      break;
    case SDL_MOUSEWHEEL:
      TranslateWheel(e, out);
      break;
    case SDL_WINDOWEVENT:
      TranslateWindowEvent(e, out);
      break;
    default:
      break;
  }
}

// A message without a window goes to the calling thread's own queue; one for a window that no
// longer exists is dropped. The window lock is released before the queue lock is taken, so the two
// are not nested here.
void PostToWindowThread(const MSG& msg) {
  std::thread::id t = std::this_thread::get_id();
  if (msg.hwnd) {
    std::lock_guard<std::recursive_mutex> lock(WindowLock());
    Window* w = FromHwnd(msg.hwnd);
    // A dialog's window is served by the thread whose modal loop runs it.
    if (!w && !ProviderOf(msg.hwnd)) return;
    if (w) t = w->thread;
  }
  std::lock_guard<std::mutex> lock(g_queueLock);
  // Creates the queue if that thread has none yet, so messages posted early wait for its first
  // read.
  Queues()[t].posted.push_back(msg);
  g_queueCv.notify_all();
}

void ForgetWindowMessages(HWND hwnd) {
  ForgetWindowTimers(hwnd);
  std::lock_guard<std::mutex> lock(g_queueLock);
  // Searches all queues, since messages for a provider's window sit with whichever thread posted
  // them.
  for (auto& [t, q] : Queues())
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                   q.posted.end());
}

namespace {

// Applies only to messages made from SDL events; a WM_CLOSE given to PostMessageA is queued like
// any other.
bool IsSentKind(UINT message) {
  switch (message) {
    case WM_CLOSE: case WM_ACTIVATEAPP: case WM_ACTIVATE: case WM_SETFOCUS: case WM_KILLFOCUS:
    case WM_SIZE: case WM_MOVE:
      return true;
    default:
      return false;
  }
}

void DeliverSdlMessage(const MSG& m, void*) {
  if (IsSentKind(m.message)) {
    if (m.message == WM_ACTIVATE) NoteActivation(m.hwnd, LOWORD(m.wParam) != WA_INACTIVE);
    if (m.message == WM_SIZE || m.message == WM_MOVE) {
      // Keep our record of the rectangle in step with the window system.
      RECT r;
      GetWindowRect(m.hwnd, &r);
    }
    // The procedure runs on the pumping thread, inside PeekMessageA, even if that call then
    // returns no message.
    SendMessageA(m.hwnd, m.message, m.wParam, m.lParam);
  } else {
    PostToWindowThread(m);
  }
}

void PumpSdl() {
  // Comes before the SDL check so that it also runs in a program that has not started SDL's
  // events.
  DeliverTermination();
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
  SDL_PumpEvents();
  PumpDesktopWindows();
  SDL_Event events[64];
  int n;
  // Takes up to 64 events at a time until SDL's queue is empty, so events raised by a window
  // procedure during one batch are handled in the next.
  while ((n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0)
    for (int i = 0; i < n; ++i) {
      // Observers see the raw event first, including those that make no message.
      NotifySdlEventObservers(events[i]);
      TranslateSdlEvent(events[i], DeliverSdlMessage, nullptr);
    }
}

// A null window matches everything, (HWND)-1 only messages without a window, and any other handle
// that window and its descendants. Zero for both limits means no message filter; otherwise both
// ends are included. PeekMessageA calls this with g_queueLock held, so nothing used here may take
// that lock.
bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (hwnd && hwnd != (HWND)-1 && m.hwnd != hwnd) {
    // Messages of the window's children match too.
    bool child = false;
    for (HWND p = GetParent(m.hwnd); p; p = GetParent(p))
      if (p == hwnd) child = true;
    if (!child) return false;
  }
  if (hwnd == (HWND)-1 && m.hwnd) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

}  // namespace
}  // namespace qmuser

using namespace qmuser;

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi, UINT remove) {
  if (!msg) return FALSE;
  // These four steps may run window procedures that post messages, so they must finish before the
  // queue lock is taken; what they post can be returned by this same call.
  PumpSdl();
  DrainForeignMessages();
  DrainX11Windows();
  RunPumpHooks();
  std::unique_lock<std::mutex> lock(g_queueLock);
  Queue& q = OwnQueue();
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (Matches(*it, hwnd, lo, hi)) {
      *msg = *it;
      q.lastTime = msg->time;
      // Without PM_REMOVE the message stays in place and the next call finds it again. Erasing
      // invalidates the iterator, so the function must return straight away.
      if (remove & PM_REMOVE) q.posted.erase(it);
      return TRUE;
    }
  }
  // The window filter is not consulted, so a loop reading for one window still learns of the quit;
  // a message range that leaves out WM_QUIT hides it until a later call.
  if (q.quit && ((lo == 0 && hi == 0) || (WM_QUIT >= lo && WM_QUIT <= hi))) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = (WPARAM)q.quitCode;
    if (remove & PM_REMOVE) q.quit = false;
    return TRUE;
  }
  // The timer code runs without the queue lock, which is not recursive.
  lock.unlock();
  // Timers only when nothing else waits.
  return TakeDueTimer(hwnd, lo, hi, (remove & PM_REMOVE) != 0, msg) ? TRUE : FALSE;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi) {
  if (!msg) return -1;
  for (;;) {
    if (PeekMessageA(msg, hwnd, lo, hi, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
    // Returns after about 10 ms even when nothing came, so each turn of the loop pumps again and
    // notices due timers.
    WaitMessage();
  }
}

BOOL WINAPI WaitMessage() {
  if (SDL_WasInit(SDL_INIT_EVENTS)) {
    {
      // The lock must be released before the SDL wait below, or no other thread could post
      // meanwhile.
      std::lock_guard<std::mutex> lock(g_queueLock);
      Queue& q = OwnQueue();
      if (!q.posted.empty() || q.quit) return TRUE;
    }
    // With a null event SDL leaves the event in its queue for PumpSdl. A post from another thread
    // signals only g_queueCv and does not end this wait, so the 10 ms limit bounds the delay.
    SDL_WaitEventTimeout(nullptr, 10);
    return TRUE;
  }
  std::unique_lock<std::mutex> lock(g_queueLock);
  Queue& q = OwnQueue();
  // Without SDL events a post or quit ends the wait early. TRUE is returned on a timeout as well,
  // so it does not promise a message.
  g_queueCv.wait_for(lock, std::chrono::milliseconds(10), [&] { return !q.posted.empty() || q.quit; });
  return TRUE;
}

DWORD WINAPI GetMessageTime() {
  std::lock_guard<std::mutex> lock(g_queueLock);
  return OwnQueue().lastTime;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  int vk = (int)msg->wParam;
  bool shift = KeyDown(VK_SHIFT);
  bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
  int ch = 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl+C gives 0x43 - 0x41 + 1 = 3. With Alt held too, the letter itself is produced, in the
    // case that Shift and Caps Lock choose; both together cancel out to lower case.
    if (KeyDown(VK_CONTROL) && !KeyDown(VK_MENU)) ch = vk - 'A' + 1;  // control characters
    else ch = (shift != caps) ? vk : vk - 'A' + 'a';
  } else if (vk >= '0' && vk <= '9') {
    // The string is indexed by digit and follows the US layout: Shift+2 picks '@' at index 2.
    ch = shift ? ")!@#$%^&*("[vk - '0'] : vk;
  } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
    ch = '0' + vk - VK_NUMPAD0;
  } else {
    switch (vk) {
      case VK_SPACE: ch = ' '; break;
      case VK_RETURN: ch = '\r'; break;
      case VK_ESCAPE: ch = 27; break;
      case VK_BACK: ch = 8; break;
      case VK_TAB: ch = '\t'; break;
      case VK_OEM_MINUS: ch = shift ? '_' : '-'; break;
      case VK_OEM_PLUS: ch = shift ? '+' : '='; break;
      case VK_OEM_COMMA: ch = shift ? '<' : ','; break;
      case VK_OEM_PERIOD: ch = shift ? '>' : '.'; break;
      case VK_OEM_1: ch = shift ? ':' : ';'; break;
      case VK_OEM_2: ch = shift ? '?' : '/'; break;
      case VK_OEM_7: ch = shift ? '"' : '\''; break;
      default: break;
    }
  }
  // Keys that make no character, such as arrows and function keys, queue nothing.
  if (!ch) return FALSE;
  // The copy keeps the window, time and lParam of the key message. It joins the end of the queue,
  // so messages already waiting come first.
  MSG c = *msg;
  c.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  c.wParam = (WPARAM)ch;
  PostToWindowThread(c);
  return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  // Only a TIMERPROC of a live timer is called: lParam may come from anywhere.
  if (msg->message == WM_TIMER && msg->lParam && IsTimerProc(msg->hwnd, msg->wParam, msg->lParam)) {
    // The procedure gets the current tick count, not the time stored in the message.
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  // Messages from PostThreadMessageA have no window and end here; the program's loop must handle
  // them before dispatching.
  if (!msg->hwnd) return 0;
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> all;
    {
      std::lock_guard<std::recursive_mutex> lock(WindowLock());
      ScreenTopLevels(&all);
    }
    // A pointer means nothing in another process, so such a message is refused before any window
    // receives it.
    if (CarriesPointer(message)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The handles were copied under the lock, which is free again by now; each call checks its
    // window afresh.
    for (HWND h : all) PostMessageA(h, message, wParam, lParam);
    return BroadcastForeign(message, wParam, lParam);
  }
  if (hwnd && !FromHwnd(hwnd) && !ProviderOf(hwnd)) {
    if (IsForeignWindow(hwnd)) return PostForeign(hwnd, message, wParam, lParam);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  // SDL's clock, as for translated events, or 0 while neither its timer nor its video part is
  // running.
  m.time = SDL_WasInit(SDL_INIT_TIMER | SDL_INIT_VIDEO) ? SDL_GetTicks() : 0;
  PostToWindowThread(m);
  return TRUE;
}

BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> lock(g_queueLock);
  for (auto& [t, q] : Queues()) {
    // The test for a non-zero id keeps 0 from matching queues whose owner has not registered
    // itself yet.
    if (threadId && q.threadId == threadId) {
      MSG m{};
      m.message = message;
      m.wParam = wParam;
      m.lParam = lParam;
      q.posted.push_back(m);
      g_queueCv.notify_all();
      return TRUE;
    }
  }
  return FALSE;
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The procedure is looked up under the lock and called after its release, so it may run long or
  // use other threads' windows without blocking them. It runs on the calling thread, even for a
  // window that belongs to another. An unknown handle gives 0.
  WNDPROC proc = nullptr;
  const WindowProvider* provider = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowLock());
    Window* w = FromHwnd(hwnd);
    if (w) proc = w->proc;
    else if (!(provider = ProviderOf(hwnd))) return 0;
  }
  // The dialog's procedure runs without the window lock, as ours do.
  if (provider) return provider->send(hwnd, message, wParam, lParam);
  return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT WINAPI SendMessageTimeoutA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT,
                                   DWORD_PTR* result) {
  // Windows of this process answer at once; others are not reachable from here.
  if (hwnd == HWND_BROADCAST) {
    SendNotifyMessageA(hwnd, message, wParam, lParam);
    if (result) *result = 0;
    return TRUE;
  }
  // On this path the caller's result is left untouched.
  if (!FromHwnd(hwnd)) return 0;
  LRESULT r = SendMessageA(hwnd, message, wParam, lParam);
  if (result) *result = (DWORD_PTR)r;
  return TRUE;
}

BOOL WINAPI SendNotifyMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> all;
    {
      std::lock_guard<std::recursive_mutex> lock(WindowLock());
      ScreenTopLevels(&all);
    }
    // A procedure may destroy windows later in the list; SendMessageA returns 0 for a handle that
    // is gone.
    for (HWND h : all) SendMessageA(h, message, wParam, lParam);
    BroadcastForeign(message, wParam, lParam);
    return TRUE;
  }
  if (!FromHwnd(hwnd)) {
    if (IsForeignWindow(hwnd)) return PostForeign(hwnd, message, wParam, lParam);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Our own windows have handled the message by the time this returns, while those of other
  // programs only have it posted.
  SendMessageA(hwnd, message, wParam, lParam);
  return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
  std::lock_guard<std::mutex> lock(g_queueLock);
  Queue& q = OwnQueue();
  // Affects the calling thread alone. A second call before the quit is read replaces the exit
  // code.
  q.quit = true;
  q.quitCode = exitCode;
  g_queueCv.notify_all();
}

SHORT WINAPI GetKeyState(int vk) {
  if (vk <= 0 || vk > 255) return 0;
  std::lock_guard<std::mutex> lock(g_keyLock);
  BYTE k = g_keys[vk];
  // Bit 15 makes the result negative while the key is down, so both a sign test and a mask work;
  // Caps Lock held and switched on gives 0x8001.
  return (SHORT)(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

// Reads the same table as GetKeyState, without the toggle. A program that polls this must keep
// pumping messages, or the answer does not change.
SHORT WINAPI GetAsyncKeyState(int vk) {
  if (vk <= 0 || vk > 255) return 0;
  std::lock_guard<std::mutex> lock(g_keyLock);
  return (SHORT)((g_keys[vk] & 0x80) ? 0x8000 : 0);
}

// Without SDL video this succeeds and reports (0, 0).
BOOL WINAPI GetCursorPos(LPPOINT pt) {
  if (!pt) return FALSE;
  int x = 0, y = 0;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_GetGlobalMouseState(&x, &y);
  *pt = {x, y};
  return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return FALSE;
  return SDL_WarpMouseGlobal(x, y) == 0 ? TRUE : FALSE;
}

namespace {
std::atomic<int> g_cursorCount{0};
}

int WINAPI ShowCursor(BOOL show) {
  // A count, not a switch: it starts at 0 and the cursor shows while it is 0 or more, so two hides
  // need two shows. Taking the result of the atomic step gives each thread its own value.
  int n = show ? ++g_cursorCount : --g_cursorCount;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(n >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return n;
}

// Only remembers the handle so that the next call can return it; the pointer's shape is not
// changed.
HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  static HCURSOR current = nullptr;
  HCURSOR prev = current;
  current = cursor;
  return prev;
}

// Keeps the low 16 bits of the name and sets bit 16: IDC_ARROW, 0x7F00, becomes 0x17F00. Nothing
// is allocated.
HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR name) {
  // Stock cursors only: a stable non-null handle per name id.
  return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(reinterpret_cast<uintptr_t>(name) & 0xFFFF) | 0x10000);
}

// Uses bit 17 instead, so an icon and a cursor with the same id get different handles.
HICON WINAPI LoadIconA(HINSTANCE, LPCSTR name) {
  return reinterpret_cast<HICON>(static_cast<uintptr_t>(reinterpret_cast<uintptr_t>(name) & 0xFFFF) | 0x20000);
}

HWND WINAPI SetCapture(HWND hwnd) {
  static HWND capture = nullptr;
  HWND prev = capture;
  capture = hwnd;
  // While captured, SDL goes on reporting the mouse outside the window.
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_CaptureMouse(hwnd ? SDL_TRUE : SDL_FALSE);
  return prev;
}

BOOL WINAPI ReleaseCapture() {
  // Going through SetCapture clears the remembered window and ends SDL's capture together.
  SetCapture(nullptr);
  return TRUE;
}
