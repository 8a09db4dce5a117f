// Internal: our window objects, shared by the files of platform_user.
#pragma once

#include <SDL2/SDL.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "windows.h"

namespace qmuser {

struct Window {
  std::string className;
  std::string text;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  Window* parent = nullptr;
  std::vector<Window*> children;  // in z order, top first
  SDL_Window* sdl = nullptr;      // top-level windows, and children of the desktop's
  RECT rect{};                    // top-level: screen; child: parent's client area
  bool visible = false;
  bool destroying = false;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  std::thread::id thread;
  DWORD threadId = 0;  // GetCurrentThreadId() of the creating thread
  bool desktop = false;  // one of the desktop's windows: a record, no SDL window
};

std::recursive_mutex& WindowLock();
Window* FromHwnd(HWND hwnd);  // NULL unless hwnd is a live window of ours
inline HWND ToHwnd(Window* w) { return reinterpret_cast<HWND>(w); }
std::vector<Window*>& TopLevelWindows();  // z order, top first
void AddWindowRecord(Window* w);  // a window the layer makes without CreateWindowExA
void PostToWindowThread(const MSG& msg);
void ForgetWindowMessages(HWND hwnd);

// Timers (Timers.cpp).
bool TakeDueTimer(HWND filter, UINT lo, UINT hi, bool remove, MSG* out);
bool IsTimerProc(HWND hwnd, UINT_PTR id, LPARAM proc);
void ForgetWindowTimers(HWND hwnd);

// Windows of other processes (CrossProcess.cpp).
void PublishWindows();  // after a top-level window came, went or was renamed
void DrainForeignMessages();
bool CarriesPointer(UINT message);
bool IsForeignWindow(HWND hwnd);
bool IsLiveForeignWindow(HWND hwnd);
bool ForeignInfo(HWND hwnd, std::string* className, std::string* title, DWORD* pid);
BOOL PostForeign(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL BroadcastForeign(UINT message, WPARAM wParam, LPARAM lParam);
HWND FindForeignWindow(HWND after, const char* className, const char* title);
std::string MessageSocketPath(int pid);
// The decoders of what other processes write (also for the fuzz targets): a
// window list file's text, and a received datagram of `size` bytes (why it is
// dropped, or null when it is delivered).
struct ForeignListEntry {
  uint64_t remote;
  std::string className;
  std::string title;
};
bool DecodeWindowList(const std::string& text, int pid, unsigned long long* start, std::vector<ForeignListEntry>* out);
const char* CheckDatagram(const void* data, size_t size, bool truncated, bool sameUser, UINT* message, uint64_t* target,
                          WPARAM* wParam, LPARAM* lParam);

// The last input the layer delivered (SystemParams.cpp).
void NoteInput();

// SIGTERM as WM_CLOSE to the top-level windows (Termination.cpp): the handler
// is installed with the first top-level window, delivered by the pump.
void InstallTerminationHandler();
void DeliverTermination();

}  // namespace qmuser
