// The benchmarks' drawing surface: an offscreen window and a windowed
// Direct3D device on it, presenting without waiting for the display.
#pragma once

#include <d3d9.h>
#include <time.h>

#include <cstdlib>

namespace qmbench {

inline LRESULT CALLBACK BenchWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Opens the window (class `name`) and the device; `depth` adds a D24S8
// depth buffer. False when either is missing.
inline bool OpenBenchDevice(const char* name, int width, int height, bool depth, HWND* window, IDirect3D9** d3d,
                            IDirect3DDevice9** device) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  WNDCLASSA wc{};
  wc.lpfnWndProc = BenchWindowProc;
  wc.lpszClassName = name;
  RegisterClassA(&wc);
  *window = CreateWindowExA(0, name, "bench", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
  *d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!*window || !*d3d) return false;
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.EnableAutoDepthStencil = depth;
  pp.AutoDepthStencilFormat = depth ? D3DFMT_D24S8 : D3DFMT_UNKNOWN;
  pp.hDeviceWindow = *window;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return SUCCEEDED((*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, *window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, device));
}

// CPU time of the calling thread: the main-thread cost without the wait for
// the GPU.
inline double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

}  // namespace qmbench
