// CD3DApplication: device creation with its fallbacks, the depth format
// choice, and the clean-up at the end of the run.

#include <dxerr.h>

#include <cstdio>
#include <cstring>

#include "D3DApplication/d3dapp.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/ControlledCamera.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

// Brings the Direct3D device up and takes it down again. The depth format comes from a preference
// table; InitializeDevice turns the selected adapter, device and mode records into present
// parameters, tries CreateDevice with successively simpler settings, and prepares shared state
// before InitDeviceObjects runs. A fallback may change the present parameters, multi-monitor flag,
// focus window and swap chain count, so later code must read those members and not the original
// request. Cleanup releases device objects first, then extra swap chains, the device and the
// Direct3D interface.
bool CD3DApplication::ChooseDepthStencilFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT format,
                                               D3DFORMAT* depthFormat) {
  struct Candidate {
    D3DFORMAT format;
    DWORD depthBits;
    DWORD stencilBits;
  };
  // Order is preference: the first entry that meets both minimums and passes the driver checks
  // wins. With minimums of 24 depth and 8 stencil bits, D32 and D24X8 are skipped for lack of
  // stencil and D24S8 is the one left.
  static const Candidate kCandidates[] = {{D3DFMT_D32, 32, 0},     {D3DFMT_D24X8, 24, 0}, {D3DFMT_D24S8, 24, 8},
                                          {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1}};
  for (const Candidate& c : kCandidates) {
    if (m_dwMinDepthBits > c.depthBits || m_dwMinStencilBits > c.stencilBits) continue;
    // Two checks are needed: a format may exist as a depth surface on the adapter and still not
    // pair with a render target of the given format.
    if (SUCCEEDED(m_pD3D->CheckDeviceFormat(adapter, deviceType, format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                            c.format)) &&
        SUCCEEDED(m_pD3D->CheckDepthStencilMatch(adapter, deviceType, format, format, c.format))) {
      *depthFormat = c.format;
      return true;
    }
  }
  // Without a match, *depthFormat keeps its old value, so callers must look at the result first.
  return false;
}

namespace {

// Empties the message queue without waiting, so windows can react between two device attempts.
void PumpWaitingMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace

// The current monitor, device and mode indices must already be valid, and m_d3dCaps must be filled
// when several monitors are used. D3DERR_DEVICELOST skips the fallbacks, since simpler settings do
// not cure a lost device. A failure returns its code with no device kept.
HRESULT CD3DApplication::InitializeDevice() {
  AdapterRecord& adapter = m_Adapters[m_dwCurrentMonitor];
  DeviceRecord& device = adapter.devices[adapter.dwCurrentDevice];
  // This reference is bound once. Later steps keep using this mode's flags and depth format even
  // if a fallback selects another mode index.
  ModeRecord& mode = device.modes[device.dwCurrentMode];
  BeforeCreateDevice();
  if (m_bMultiMonitor) m_bVSync = FALSE;

  m_d3dpp.BackBufferCount = 1;
  m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  m_d3dpp.hDeviceWindow = m_hWnd;
  m_d3dpp.Windowed = m_bWindowed;
  // With several monitors the automatic depth buffer is off, and one is created by hand once the
  // device exists.
  m_d3dpp.EnableAutoDepthStencil = !m_bMultiMonitor && m_bUseDepthBuffer;
  m_d3dpp.AutoDepthStencilFormat = mode.DepthStencilFormat;
  m_d3dpp.Flags = 0;
  m_d3dpp.FullScreen_RefreshRateInHz = 0;
  m_d3dpp.PresentationInterval = m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

  m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
  m_d3dpp.MultiSampleQuality = 0;
  if (m_nAntialiasingMode == 1) {
    m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
    DWORD levels = 0;
    m_pD3D->CheckDeviceMultiSampleType(m_dwCurrentMonitor, device.DeviceType, adapter.d3ddmDesktop.Format,
                                       m_d3dpp.Windowed, D3DMULTISAMPLE_NONMASKABLE, &levels);
    // Quality counts from zero, so the highest usable value is one below the reported count: with
    // 4 levels, a request of 6 becomes 3.
    DWORD quality = (DWORD)m_nAntialiasingLevel;
    // Unsigned on purpose: a check that reports no levels keeps the request.
    if (quality > levels - 1) quality = levels - 1;
    m_d3dpp.MultiSampleQuality = quality;
  } else if (m_nAntialiasingMode == 2) {
    // Here the level picks a sample count: 1 gives 2 samples, 2 gives 4, and 3 or more gives 8.
    // Level 0 leaves multisampling off.
    if (m_nAntialiasingLevel >= 3) m_d3dpp.MultiSampleType = D3DMULTISAMPLE_8_SAMPLES;
    else if (m_nAntialiasingLevel == 2) m_d3dpp.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    else if (m_nAntialiasingLevel == 1) m_d3dpp.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
  }

  // Until the wallpaper is ready, wallpaper mode falls through to the windowed or full-screen
  // sizes below.
  if (m_bWallpaperMode && m_bWallpaperReady) {
    m_d3dpp.BackBufferWidth = adapter.d3ddmDesktop.Width;
    m_d3dpp.BackBufferHeight = adapter.d3ddmDesktop.Height;
    m_d3dpp.BackBufferFormat = adapter.d3ddmDesktop.Format;
  } else if (m_bWindowed) {
    m_d3dpp.BackBufferWidth = (UINT)(m_rcWindowClient.right - m_rcWindowClient.left);
    m_d3dpp.BackBufferHeight = (UINT)(m_rcWindowClient.bottom - m_rcWindowClient.top);
    m_d3dpp.BackBufferFormat = adapter.d3ddmDesktop.Format;
  } else {
    m_d3dpp.BackBufferWidth = mode.Width;
    m_d3dpp.BackBufferHeight = mode.Height;
    m_d3dpp.BackBufferFormat = mode.Format;
  }

  UINT createAdapter = m_dwCurrentMonitor;
  D3DDEVTYPE deviceType = device.DeviceType;
  DWORD behavior = mode.dwBehavior;
  // An adapter whose description contains this text replaces the chosen one for the first
  // CreateDevice call, together with the reference device type and hardware vertex processing. The
  // fallbacks return to the current monitor.
  for (DWORD a = 0; a < m_dwNumAdapters; ++a) {
    if (std::strstr(m_Adapters[a].d3dAdapterIdentifier.Description, "PerfHUD")) {
      createAdapter = a;
      deviceType = D3DDEVTYPE_REF;
      behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
      break;
    }
  }

  // These windows must exist before the group parameters are built, because windowOfAdapter reads
  // their handles from the monitor records.
  if (m_bBlackScreens || m_bMultiMonitor) {
    for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
      MonitorRecord& mon = m_Monitors[i];
      if (!mon.hMonitor || mon.iAdapter == (int)m_dwCurrentMonitor) continue;
      const RECT& r = mon.rcScreen;
      mon.hWnd = CreateWindowExA(WS_EX_TOPMOST, "Direct3D Window", m_strWindowTitle, m_dwWindowStyle, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleA(nullptr),
                                 nullptr);
    }
  }

  // Returns null when no monitor has this ordinal or when its window was not created.
  auto windowOfAdapter = [&](int ordinal) -> HWND {
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
      if (m_Monitors[i].iAdapter == ordinal) return m_Monitors[i].hWnd;
    return nullptr;
  };

  m_pPresentParameters = &m_d3dpp;
  if (m_bMultiMonitor) {
    behavior |= D3DCREATE_ADAPTERGROUP_DEVICE;
    // An adapter-group device expects an array with one parameter block per head, so the count
    // comes from the caps and not from the monitor list.
    UINT group = m_d3dCaps.NumberOfAdaptersInGroup;
    delete[] m_pGroupPresentParameters;
    // The array is a member because m_pPresentParameters goes on pointing into it after this
    // method, and Cleanup may reset the device with it.
    m_pGroupPresentParameters = new D3DPRESENT_PARAMETERS[group];
    for (UINT k = 0; k < group; ++k) {
      m_pGroupPresentParameters[k] = m_d3dpp;
      if (k == m_dwCurrentMonitor) continue;
      ChooseDisplayMode(k);
      m_pGroupPresentParameters[k].hDeviceWindow = windowOfAdapter((int)k);
      // An ordinal beyond the adapter records keeps the size and format copied from m_d3dpp.
      if (k < (UINT)kMaxAdapters) {
        const DeviceRecord& dk = m_Adapters[k].devices[m_Adapters[k].dwCurrentDevice];
        const ModeRecord& mk = dk.modes[dk.dwCurrentMode];
        m_pGroupPresentParameters[k].BackBufferWidth = mk.Width;
        m_pGroupPresentParameters[k].BackBufferHeight = mk.Height;
        m_pGroupPresentParameters[k].BackBufferFormat = mk.Format;
      }
    }
    // The group device takes its focus window from adapter 0; the single-device fallbacks below
    // switch back to the window of the current monitor.
    m_hWndFocus = windowOfAdapter(0);
    m_pPresentParameters = m_pGroupPresentParameters;
  }

  // Without D3DCREATE_FPU_PRESERVE, Direct3D 9 may lower the floating-point unit to single
  // precision for this thread, which would spoil double arithmetic elsewhere.
  HRESULT hr = m_pD3D->CreateDevice(createAdapter, deviceType, m_hWndFocus, behavior | D3DCREATE_FPU_PRESERVE,
                                    m_pPresentParameters, &m_pd3dDevice);
  // The capture is by reference, so the test sees the result of the latest attempt.
  auto lost = [&]() { return hr == D3DERR_DEVICELOST; };

  // First fallback: one windowed device on the current monitor, with an additional swap chain for
  // the other heads in place of the adapter group.
  if (FAILED(hr) && !lost() && m_bMultiMonitor) {
    LogPrintf(g_Log, "ERROR: Failed to create multihead device %s\n", DXGetErrorStringA(hr));
    m_bWindowed = TRUE;
    PumpWaitingMessages();
    UINT count = m_pD3D->GetAdapterCount();
    UINT group = m_d3dCaps.NumberOfAdaptersInGroup;
    for (UINT k = 0; k < count && k < group; ++k) {
      D3DDISPLAYMODE dm{};
      m_pD3D->GetAdapterDisplayMode(k, &dm);
      D3DPRESENT_PARAMETERS& pk = m_pGroupPresentParameters[k];
      // The windows are resized to their desktop modes to match the back buffer sizes set below.
      if (pk.hDeviceWindow)
        SetWindowPos(pk.hDeviceWindow, nullptr, 0, 0, (int)dm.Width, (int)dm.Height,
                     SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER);
      pk.Windowed = TRUE;
      pk.BackBufferWidth = dm.Width;
      pk.BackBufferHeight = dm.Height;
      pk.BackBufferFormat = dm.Format;
      pk.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    }
    m_d3dpp.Windowed = TRUE;
    m_d3dpp.BackBufferWidth = (UINT)(m_rcWindowClient.right - m_rcWindowClient.left);
    m_d3dpp.BackBufferHeight = (UINT)(m_rcWindowClient.bottom - m_rcWindowClient.top);
    m_d3dpp.BackBufferFormat = adapter.d3ddmDesktop.Format;
    m_d3dpp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_d3dpp.MultiSampleQuality = 0;
    // A device outside a group can own its automatic depth buffer again.
    m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer;
    // The group flag has to go, because this call passes a single parameter block instead of an
    // array.
    behavior &= ~(DWORD)D3DCREATE_ADAPTERGROUP_DEVICE;
    m_hWndFocus = windowOfAdapter((int)m_dwCurrentMonitor);
    // The shared pointer must follow the switch, or a later reset would use the group array on a
    // single-head device.
    m_pPresentParameters = &m_d3dpp;
    hr = m_pD3D->CreateDevice(m_dwCurrentMonitor, deviceType, m_hWndFocus, behavior | D3DCREATE_FPU_PRESERVE,
                              &m_d3dpp, &m_pd3dDevice);
    if (SUCCEEDED(hr)) {
      // A count above zero later tells CopyToOtherMonitors that the other screens have chains of
      // their own, which it must present itself.
      m_wSwapChainCount = 0;
      for (UINT k = 0; k < count && k < group; ++k) {
        if (k == m_dwCurrentMonitor) continue;
        IDirect3DSwapChain9* chain = nullptr;
        // Running out of slots is treated like a failed creation: the chains are kept as a full
        // set or dropped altogether.
        if (m_wSwapChainCount >= kMaxSwapChains ||
            FAILED(m_pd3dDevice->CreateAdditionalSwapChain(&m_pGroupPresentParameters[k], &chain))) {
          LogPrintf(g_Log, "ERROR: Failed to create additional swap chain\n");
          // The chains made so far are not used.
          for (WORD i = 0; i < m_wSwapChainCount; ++i) {
            m_pSwapChains[i]->Release();
            m_pSwapChains[i] = nullptr;
          }
          m_wSwapChainCount = 0;
          break;
        }
        m_pSwapChains[m_wSwapChainCount++] = chain;
      }
    } else if (!lost()) {
      LogPrintf(g_Log, "ERROR: Failed to create device in multi head mode: %s\n", DXGetErrorStringA(hr));
      LogPrintf(g_Log, "       Trying to create device when multi head mode is disabled\n");
      m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer;
      // Clearing the flag sends the later depth, render target and presentation steps down the
      // single-monitor path.
      m_bMultiMonitor = FALSE;
      m_hWndFocus = windowOfAdapter((int)m_dwCurrentMonitor);
      hr = m_pD3D->CreateDevice(m_dwCurrentMonitor, deviceType, m_hWndFocus, behavior | D3DCREATE_FPU_PRESERVE,
                                &m_d3dpp, &m_pd3dDevice);
    }
  }
  // After the multi-monitor fallback Windowed is already TRUE, so this step applies to a failed
  // full-screen start.
  if (FAILED(hr) && !lost() && !m_d3dpp.Windowed) {
    LogPrintf(g_Log, "ERROR: Failed to create device %s\n", DXGetErrorStringA(hr));
    LogPrintf(g_Log, "       Trying to create device in windowed mode\n");
    m_d3dpp.Windowed = TRUE;
    hr = m_pD3D->CreateDevice(m_dwCurrentMonitor, deviceType, m_hWndFocus, behavior | D3DCREATE_FPU_PRESERVE,
                              &m_d3dpp, &m_pd3dDevice);
  }
  if (FAILED(hr) && !lost()) {
    LogPrintf(g_Log, "ERROR: Failed to create device %s\n", DXGetErrorStringA(hr));
    LogPrintf(g_Log, "       Trying to create device in 640x480x16 mode\n");
    m_d3dpp.BackBufferWidth = 640;
    m_d3dpp.BackBufferHeight = 480;
    m_d3dpp.BackBufferFormat = D3DFMT_R5G6B5;
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_COPY;
    // The last attempt goes back to the recorded device type and flags, dropping any substitution
    // made for the first call.
    hr = m_pD3D->CreateDevice(m_dwCurrentMonitor, device.DeviceType, m_hWndFocus, mode.dwBehavior, &m_d3dpp,
                              &m_pd3dDevice);
    if (SUCCEEDED(hr)) {
      DeviceRecord& d0 = m_Adapters[m_dwCurrentMonitor].devices[0];
      d0.dwCurrentMode = FindModeIndex(m_dwCurrentMonitor, 640, 480, 0, D3DFMT_R5G6B5);
    }
  }
  if (FAILED(hr)) {
    LogPrintf(g_Log, "Can't CreateDevice: %s!\n", DXGetErrorStringA(hr));
    return hr;
  }

  for (DWORD i = 0; i < m_dwNumMonitors; ++i)
    if (m_Monitors[i].hWnd && m_Monitors[i].iAdapter != (int)m_dwCurrentMonitor)
      ShowWindow(m_Monitors[i].hWnd, SW_SHOWMAXIMIZED);

  // The manager needs the device before InitDeviceObjects and the first frame, since drawing code
  // sets its states through it.
  CDeviceStateManager::GetInstance().SetDevice(m_pd3dDevice);
  if (MouseDevice* mouse = GetMouseDevice(); mouse && mouse->device) {
    mouse->device->SetDataFormat(&c_dfDIMouse);
    mouse->device->Acquire();
  }

  // Replaces the earlier caps with those of the device actually created; CopyToOtherMonitors later
  // picks its filter from them.
  m_pd3dDevice->GetDeviceCaps(&m_d3dCaps);
  m_dwCreateFlags = mode.dwBehavior;
  // The scales are relative to a 1024x768 layout: a 1280x1024 back buffer gives 1.25 and about
  // 1.33.
  m_fScreenScaleX = (float)m_d3dpp.BackBufferWidth / 1024.0f;
  m_fScreenScaleY = (float)m_d3dpp.BackBufferHeight / 768.0f;

  const DeviceRecord& used = m_Adapters[m_dwCurrentMonitor].devices[m_Adapters[m_dwCurrentMonitor].dwCurrentDevice];
  bool hal = used.DeviceType == D3DDEVTYPE_HAL;
  std::string stats = used.DeviceType == D3DDEVTYPE_REF ? "REF" : hal ? "HAL" : "SW";
  DWORD flags = m_dwCreateFlags;
  // The combined test comes first because a pure device also carries the hardware flag and would
  // otherwise be described as plain "hw vp". A HAL device with both flags reads "HAL (pure hw vp):
  // " and the adapter description.
  if ((flags & D3DCREATE_PUREDEVICE) && (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING))
    stats += hal ? " (pure hw vp)" : " (simulated pure hw vp)";
  else if (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING)
    stats += hal ? " (hw vp)" : " (simulated hw vp)";
  else if (flags & D3DCREATE_MIXED_VERTEXPROCESSING)
    stats += hal ? " (mixed vp)" : " (simulated mixed vp)";
  else if (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
    stats += " (sw vp)";
  if (hal) {
    stats += ": ";
    stats += m_Adapters[m_dwCurrentMonitor].d3dAdapterIdentifier.Description;
  }
  // A long adapter description is cut to the buffer size, with the terminator kept.
  std::snprintf(m_strDeviceStats, sizeof m_strDeviceStats, "%s", stats.c_str());
  LogPrintf(g_Log, "Using device: %s\n", m_strDeviceStats);
  LogPrintf(g_Log, "Available texture memory: %.2f MB\n", m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);
  LogPrintf(g_Log, "\n");

  IDirect3DSurface9* back = nullptr;
  if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
    back->GetDesc(&m_d3dsdBackBuffer);
    // The description is a copy, so the surface can go at once. A reference held on a back buffer
    // would make a later device Reset fail.
    back->Release();
  }

  if (m_bMultiMonitor) {
    if (m_bUseDepthBuffer) {
      IDirect3DSurface9* depth = nullptr;
      const D3DDISPLAYMODE& desk = m_Adapters[m_dwCurrentMonitor].d3ddmDesktop;
      HRESULT dr = m_pd3dDevice->CreateDepthStencilSurface(desk.Width, desk.Height, mode.DepthStencilFormat,
                                                           m_d3dpp.MultiSampleType, m_d3dpp.MultiSampleQuality, TRUE,
                                                           &depth, nullptr);
      if (FAILED(dr)) {
        LogPrintf(g_Log, "ERROR: Failed to create depth stencil surface: %s\n", DXGetErrorStringA(dr));
        // ExitWithReason ends the process, so the lines below do not run with a null surface.
        ExitWithReason(0, "no depth stencil surface");
      }
      m_pd3dDevice->SetDepthStencilSurface(depth);
      // The device keeps its own reference to the bound surface, so the local one is given up
      // here.
      depth->Release();
    }
    // Rendering starts on the back buffer of chain 0. If the main picture belongs to another head,
    // the render target has to be moved there.
    if (m_dwCurrentMonitor != 0) {
      IDirect3DSwapChain9* chain = nullptr;
      // With additional chains the device was created on the current monitor, so its own chain is
      // 0. In an adapter group, chains are numbered by head: monitor 1 uses chain 1.
      HRESULT cr = m_pd3dDevice->GetSwapChain(m_wSwapChainCount ? 0 : m_dwCurrentMonitor, &chain);
      // Failures in this part are logged and start-up continues with the existing render target.
      if (FAILED(cr)) {
        LogPrintf(g_Log, "ERROR: Failed to get main swap chain: %s\n", DXGetErrorStringA(cr));
      } else {
        IDirect3DSurface9* bb = nullptr;
        cr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
        if (FAILED(cr)) {
          LogPrintf(g_Log, "ERROR: Failed to get main swap chain back buffer: %s\n", DXGetErrorStringA(cr));
        } else {
          cr = m_pd3dDevice->SetRenderTarget(0, bb);
          if (FAILED(cr)) LogPrintf(g_Log, "ERROR: Failed to set render target for main chain: %s\n", DXGetErrorStringA(cr));
          bb->Release();
        }
        chain->Release();
      }
    }
  }

  if (m_bWallpaperMode) {
    if (!m_bDesktopChild) {
      if (FAILED(SetupWallpaper())) {
        MessageBoxA(nullptr, "Failed to setup wallpaper", "Error", MB_ICONERROR);
        ExitWithReason(0, "the wallpaper could not be set up");
      }
    } else {
      m_bWallpaperReady = true;
    }
  }

  hr = InitDeviceObjects();
  // Loading must not count as animation time: the clock is zeroed and held until RenderFrame
  // resumes it after the first complete frame.
  m_pFrameTimer->SetTime(0);
  m_pFrameTimer->Pause();
  LogPrintf(g_Log, "Available texture memory: %.2f MB\n", m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);
  if (FAILED(hr)) {
    g_Log.Write("Error: InitDeviceObjects FAILED!\n");
    InvalidateDeviceObjects();
    DeleteDeviceObjects();
    m_pd3dDevice->Release();
    m_pd3dDevice = nullptr;
    return hr;
  }
  // This flag alone does not start rendering; Run also waits for m_bReady.
  m_bActive = 1;
  return 0;
}

HRESULT CD3DApplication::Cleanup() {
  g_Log.SetLineLimit(-1);
  // Both flags fall before anything is released, because Run renders while both are set.
  m_bActive = 0;
  m_bReady = 0;
  if (m_pd3dDevice) {
    // Device objects go before the Reset below, which fails while resources in the default pool
    // are still alive.
    InvalidateDeviceObjects();
    DeleteDeviceObjects();
    // In a group the pointer leads to the whole parameter array; without one set, the single block
    // is used.
    if (m_bSettingsRequested) m_pd3dDevice->Reset(m_pPresentParameters ? m_pPresentParameters : &m_d3dpp);
    ShowWindow(m_hWnd, SW_HIDE);
    UpdateWindow(m_hWnd);
    LogPrintf(g_Log, "Release m_pd3dDevice\n");
    // The additional chains hold on to the device, so they are released ahead of it.
    for (WORD i = 0; i < m_wSwapChainCount; ++i) {
      if (m_pSwapChains[i]) m_pSwapChains[i]->Release();
      m_pSwapChains[i] = nullptr;
    }
    m_wSwapChainCount = 0;
    m_pd3dDevice->Release();
    m_pd3dDevice = nullptr;
    LogPrintf(g_Log, "Release m_pD3D\n");
    if (m_pD3D) m_pD3D->Release();
    m_pD3D = nullptr;
  }
  LogPrintf(g_Log, "FinalCleanup\n");
  return FinalCleanup();
}
