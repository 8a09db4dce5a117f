// CD3DApplication: construction, the virtual defaults, Create with the main
// window, and the tables of adapters, modes and monitors.

#include "D3DApplication/d3dapp.h"

#include <dwmapi.h>
#include <mmsystem.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <vector>

#include "D3DApplication/SystemReport.h"
#include "Graphics/DXUtil.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/VideoMemory.h"
#include "Reporting/AnalyticsIdentity.h"
#include "Reporting/CrashHandler.h"
#include "Reporting/GoogleAnalytics4.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

// Takes the application from a command line to a ready window and device. The constructor zeroes
// the tables and registers the object in g_Application, through which the static WndProc finds it.
// Create then builds each stage on the one before: Direct3D, the adapter table, the monitor table,
// the window, InitApplication, the device. EnumerateMonitors matches its displays to adapter
// records by device name, and CreateMainWindow picks monitors by that adapter index, so the two
// enumerations cannot be swapped. The destructor frees what the object owns and takes it out of
// g_Application last.
CD3DApplication* g_Application = nullptr;
HINSTANCE g_hAppInstance = nullptr;

namespace {

const char kSourceName[] = "D3DApplication\\d3dapp.cpp";

void LogErrorLine(unsigned line) { LogPrintf(g_Log, "Error in %s, line %u\n", kSourceName, line); }

// Returns to the caller when no callback is installed, so the code after a call must cope with
// going on.
void CallCrashCallback() {
  if (g_CrashCallback) g_CrashCallback();
}

// qsort order of the kept modes: width, then height ascending, then format
// value descending (R5G6B5 before X8R8G8B8 for one size).
int CompareModes(const void* a, const void* b) {
  const D3DDISPLAYMODE* x = static_cast<const D3DDISPLAYMODE*>(a);
  const D3DDISPLAYMODE* y = static_cast<const D3DDISPLAYMODE*>(b);
  // The sizes are unsigned, so they are compared and not subtracted; 640 wide sorts before 800.
  if (x->Width != y->Width) return x->Width < y->Width ? -1 : 1;
  if (x->Height != y->Height) return x->Height < y->Height ? -1 : 1;
  // D3DFMT_R5G6B5 is 23 and D3DFMT_X8R8G8B8 is 22, so the larger value comes first.
  if (x->Format != y->Format) return x->Format > y->Format ? -1 : 1;
  return 0;
}

}  // namespace

// ---- Construction ---------------------------------------------------------------

CD3DApplication::CD3DApplication(const std::string& commandLine) {
  g_Application = this;
  // The two tables have no initialisers in the class. Zeroed device counts make FindModeIndex find
  // nothing until EnumerateAdapters has run.
  std::memset(m_Adapters, 0, sizeof m_Adapters);
  std::memset(m_Monitors, 0, sizeof m_Monitors);
  ParseTestingMode(commandLine);
  if (m_bTestingMode) EnableDebugTime();
  // Borrowed, unlike the run timer created next: the destructor deletes that one and only clears
  // this pointer.
  m_pFrameTimer = GetGlobalTimer();
  m_pRunTimer = new CMultimediaTimer();
  // OpenEventA only opens an event that already exists. If no process has created it the member
  // stays null, and the destructor skips it.
  m_hMonitorPowerTimerStopEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Brimwick screensaver manager event stop timer");
  m_hMonitorPowerTimerStartEvent =
      OpenEventA(EVENT_MODIFY_STATE, FALSE, "Brimwick screensaver manager event start timer");
  m_hMonitorPowerTimerRestartEvent =
      OpenEventA(EVENT_MODIFY_STATE, FALSE, "Brimwick screensaver manager event restart timer");
  // Opened for waiting only, while the three events above are opened for signalling.
  m_hMonitorPowerOffEvent = OpenEventA(SYNCHRONIZE, FALSE, "Brimwick screensaver manager event monitor power off");
}

// "/TESTINGMODE=5,1000,200" anywhere in the line gives 5 shots, a first delay of 1000 and an
// interval of 200. Without a full match of three numbers the testing members keep their values.
void CD3DApplication::ParseTestingMode(const std::string& commandLine) {
  static const std::regex pattern("/TESTINGMODE=(\\d+),(\\d+),(\\d+)");
  std::smatch m;
  if (!std::regex_search(commandLine, m, pattern)) return;
  m_bTestingMode = true;
  int* targets[3] = {&m_nTestShotCount, &m_nTestFirstShotDelay, &m_nTestShotInterval};
  for (int i = 0; i < 3; ++i) {
    const std::string digits = m[i + 1].str();
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // spoil a good number.
    errno = 0;
    // long has 32 bits on Windows. With long long, 3000000000 is read whole and then caught by the
    // INT_MAX test; only far longer numbers raise ERANGE. The pattern admits digits alone, so no
    // value is negative.
    long long v = std::strtoll(digits.c_str(), nullptr, 10);
    if (errno == ERANGE || v > INT_MAX) {
      // Out of the 32-bit range: read as 0 rather than wrapped.
      LogPrintf(g_Log, "Testing mode number out of range, using 0: %s\n", digits.c_str());
      v = 0;
    }
    *targets[i] = static_cast<int>(v);
  }
}

// Derived parts are already gone here, so virtual calls, including HandleMessage during
// DestroyWindow, run this class's own versions. It must run on the thread that created the monitor
// windows, since DestroyWindow works only there.
CD3DApplication::~CD3DApplication() {
  for (HANDLE* h : {&m_hMonitorPowerTimerStopEvent, &m_hMonitorPowerTimerStartEvent,
                    &m_hMonitorPowerTimerRestartEvent, &m_hMonitorPowerOffEvent}) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
  }
  if (m_hPowerNotify && UnregisterPowerSettingNotification(m_hPowerNotify)) m_hPowerNotify = nullptr;
  // This handle marks "none" with INVALID_HANDLE_VALUE, not with null as the event handles do.
  if (m_hMonitorDevice != INVALID_HANDLE_VALUE) CloseHandle(m_hMonitorDevice);
  m_strPageText.clear();
  m_pAnalytics.reset();
  delete m_pRunTimer;
  m_pRunTimer = nullptr;
  delete m_pLimiterTimer;
  delete m_pFpsTimer;
  // The frame timer is the process's global clock; it stays for the rest of
  // the process (others may still read it while it ends).
  m_pFrameTimer = nullptr;
  ReleaseWallpaperObjects();
  // The other monitors' windows live as long as the application object.
  for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
    HWND w = m_Monitors[i].hWnd;
    // The main window is left alone, and IsWindow passes over handles whose window has already
    // been destroyed.
    if (w && w != m_hWnd && IsWindow(w)) DestroyWindow(w);
    m_Monitors[i].hWnd = nullptr;
  }
  delete[] m_pGroupPresentParameters;
  // The test keeps the registration of another object constructed after this one.
  if (g_Application == this) g_Application = nullptr;
}

// ---- Virtual defaults -------------------------------------------------------------

HRESULT CD3DApplication::BeforeCreateDevice() { return 0; }
// Accepts every format, so EnumerateAdapters settles on hardware vertex processing wherever the
// caps offer it. An override refuses by returning a failure code.
HRESULT CD3DApplication::ConfirmDevice(D3DCAPS9*, DWORD, D3DFORMAT) { return S_OK; }
HRESULT CD3DApplication::InitApplication() { return 0; }
HRESULT CD3DApplication::InitDeviceObjects() { return 0; }
HRESULT CD3DApplication::ResetDevice() { return 0; }
HRESULT CD3DApplication::FrameMove() { return 0; }
HRESULT CD3DApplication::Render() { return 0; }
HRESULT CD3DApplication::InvalidateDeviceObjects() { return 0; }
HRESULT CD3DApplication::DeleteDeviceObjects() { return 0; }
HRESULT CD3DApplication::FinalCleanup() { return 0; }
void CD3DApplication::OnIdle() {}
void CD3DApplication::ChooseDisplayMode(UINT) {}
std::string CD3DApplication::Translate(const std::string& text) { return text; }
void CD3DApplication::OnMonitorPower(bool) {}
void CD3DApplication::OnResume() {}
std::string CD3DApplication::GetShortName() { return "Undefined"; }
std::string CD3DApplication::GetDataFileBaseName() { return "Undefined"; }
std::string CD3DApplication::GetVersion() { return "0.0.0"; }
std::string CD3DApplication::GetLanguage() { return "en"; }
std::string CD3DApplication::GetBuildHash() { return std::string(); }
void CD3DApplication::StartUsageStatistics() {}

// Windows sends the first messages while CreateWindowExA is still running, before m_hWnd is set,
// so handlers must use the hWnd passed in. Without an application object the default procedure
// answers.
LRESULT CALLBACK CD3DApplication::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return g_Application ? g_Application->HandleMessage(hWnd, msg, wParam, lParam)
                       : DefWindowProcA(hWnd, msg, wParam, lParam);
}

// ---- Helpers ----------------------------------------------------------------------

void CD3DApplication::PreciseSleep(DWORD milliseconds) {
  // Each timeBeginPeriod needs a timeEndPeriod with the same value. A resolution of 0, before
  // Create or after a failed query, means a plain Sleep.
  if (m_uTimerResolution) timeBeginPeriod(m_uTimerResolution);
  Sleep(milliseconds);
  if (m_uTimerResolution) timeEndPeriod(m_uTimerResolution);
}

// The rate parameter is unnamed because the table holds no rates. A result of 0 can mean the first
// mode or no match, and the caller cannot tell which.
UINT CD3DApplication::FindModeIndex(UINT adapter, UINT width, UINT height, UINT, D3DFORMAT format) {
  if (adapter >= (UINT)kMaxAdapters) return 0;
  const AdapterRecord& a = m_Adapters[adapter];
  for (DWORD d = 0; d < a.dwNumDevices && d < (DWORD)kMaxDevices; ++d) {
    const DeviceRecord& dev = a.devices[d];
    for (DWORD i = 0; i < dev.dwNumModes; ++i)
      if (dev.modes[i].Width == width && dev.modes[i].Height == height && dev.modes[i].Format == format) return i;
  }
  return 0;
}

UINT CD3DApplication::GetTotalVideoMemory() {
  // CreateMainWindow stores the size when WMI reports one; -1 means it never did. The member has
  // 64 bits, so a reported 4294967295 is not mistaken for -1.
  if (m_nTotalVideoMemory != -1 && m_nTotalVideoMemory != 0) return (UINT)m_nTotalVideoMemory;
  HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
  if (!ddraw) return 0;
  // DirectDraw is absent here, so this path answers 0 as the failing step would.
  FARPROC create = GetProcAddress(ddraw, "DirectDrawCreateEx");
  FreeLibrary(ddraw);
  (void)create;
  return 0;
}

// The limit divides the common rates evenly: 50 Hz gives 25, two refreshes a frame, 75 Hz gives
// 25, three refreshes, and 60 Hz gives 30, two refreshes.
float CD3DApplication::FpsLimitForRefreshRate(DWORD refreshRate) { return refreshRate % 25 == 0 ? 25.0f : 30.0f; }

// ---- Create -------------------------------------------------------------------------

HRESULT CD3DApplication::Create(HINSTANCE instance) {
  g_hAppInstance = instance;
  LASTINPUTINFO lii{sizeof(LASTINPUTINFO), 0};
  if (GetLastInputInfo(&lii)) {
    // Unsigned subtraction stays right when the tick count wraps after about 49.7 days: 0x10 minus
    // 0xFFFFFFF0 is 0x20, so 32 ms or 0.032 s.
    m_fIdleSeconds = (float)(GetTickCount() - lii.dwTime) * 0.001f;
  } else {
    LogPrintf(g_Log, "PM: GetLastInputInfo call failed! Error code: %u\n", (unsigned)GetLastError());
    m_fIdleSeconds = 0.0f;
  }
  TIMECAPS tc;
  if (timeGetDevCaps(&tc, sizeof tc) == TIMERR_NOERROR) {
    m_uTimerResolution = tc.wPeriodMin;
    LogPrintf(g_Log, "Multimedia timer resolution: %u\n", m_uTimerResolution);
  } else {
    // Tells PreciseSleep to leave the timer period alone.
    m_uTimerResolution = 0;
  }
  LogSystemInformation();

  // A Direct3D object set before Create (a test's) is used as it is.
  if (!m_pD3D) m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!m_pD3D) {
    DisplayErrorMessage(D3DAPPERR_NODIRECT3D);
    return E_FAIL;
  }

  HRESULT hr = EnumerateAdapters();
  if (hr == D3DAPPERR_NOCOMPATIBLEDEVICES) {
    LogPrintf(g_Log, "\nNo hardware-accelerated Direct3D devices");
    // Asks Direct3D for its own count, because the adapter table is empty on this path. The
    // identifiers must be logged before m_pD3D is released.
    for (UINT i = 0; i < m_pD3D->GetAdapterCount(); ++i) {
      LogPrintf(g_Log, "\n");
      LogPrintf(g_Log, "\nDevice %u:", i);
      LogPrintf(g_Log, "\n");
      D3DADAPTER_IDENTIFIER9 id{};
      m_pD3D->GetAdapterIdentifier(i, 0, &id);
      LogAdapterIdentifier(id);
    }
    m_pD3D->Release();
    m_pD3D = nullptr;
    DisplayErrorMessage(D3DAPPERR_NOHARDWAREDEVICE);
    // Does not return, so the code below can count on at least one adapter record.
    ExitWithReason(0, "no hardware-accelerated Direct3D device");
  } else if (FAILED(hr)) {
    LogErrorLine(__LINE__);
    CallCrashCallback();
  }

  EnumerateMonitors();
  // The caps of the first kept adapter stand for the application from here on, whichever monitor
  // is chosen.
  m_d3dCaps = m_Adapters[0].devices[0].d3dCaps;

  if (m_bWallpaperMode) {
    OSVERSIONINFOA vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    BOOL composition = FALSE;
    // Becoming a child of the desktop needs Windows 7 or later with composition on. Version 6.1
    // gives 601 and passes, 6.0 gives 600 and does not, 10.0 gives 1000. The version fields are
    // read only if GetVersionExA succeeded.
    m_bDesktopChild = GetVersionExA(&vi) && vi.dwPlatformId == VER_PLATFORM_WIN32_NT &&
                      vi.dwMajorVersion * 100 + vi.dwMinorVersion >= 601 &&
                      SUCCEEDED(DwmIsCompositionEnabled(&composition)) && composition;
    if (!m_bDesktopChild) m_dwCurrentMonitor = 0;
    m_bMultiMonitor = FALSE;
    m_bBlackScreens = FALSE;
  }
  // An adapter group needs two heads or more; Direct3D reports 1 for a single-head card and 0 for
  // a subordinate head.
  if (m_d3dCaps.NumberOfAdaptersInGroup < 2) m_bMultiMonitor = FALSE;
  if (m_dwCurrentMonitor >= m_dwNumMonitors) m_dwCurrentMonitor = 0;

  // A window set beforehand is kept. CreateMainWindow is then skipped, and with it the frame limit
  // and refresh rate it takes from the monitor.
  if (!m_hWnd) {
    hr = CreateMainWindow(instance);
    if (FAILED(hr)) return hr;
  }

  LogPrintf(g_Log, "\n");
  LogAdapterIdentifier(m_Adapters[0].d3dAdapterIdentifier);
  LogPrintf(g_Log, "\n");
  LogDeviceCaps(m_d3dCaps);
  LogPrintf(g_Log, "\n");

  if (!m_hWndFocus) m_hWndFocus = m_hWnd;
  // CreateMainWindow also returns success when no monitor matched or CreateWindowExA gave null, so
  // the handle itself is checked here.
  if (!m_hWnd) {
    LogPrintf(g_Log, "Failed to create window.\n");
    ExitWithReason(0, "no window");
  }
  m_dwWindowStyle = (DWORD)GetWindowLongA(m_hWnd, GWL_STYLE);
  // Replaces the bounds stored by CreateMainWindow, which for a desktop child are relative to the
  // parent, with screen coordinates.
  GetWindowRect(m_hWnd, &m_rcWindowBounds);
  GetClientRect(m_hWnd, &m_rcWindowClient);

  if (FAILED(InitApplication())) {
    if (m_pD3D) m_pD3D->Release();
    m_pD3D = nullptr;
    LogErrorLine(__LINE__);
    CallCrashCallback();
  }

  hr = InitializeDevice();
  if (FAILED(hr)) {
    m_d3dpp.Windowed = TRUE;
    // A windowed reset gives up exclusive full screen, which could otherwise cover the error
    // message.
    if (m_pd3dDevice) m_pd3dDevice->Reset(&m_d3dpp);
    // CloseWindow minimises the window; it does not destroy it.
    CloseWindow(m_hWnd);
    // Running out of memory is told to the user, a lost device ends with only the log line, and
    // any other failure goes to the crash callback. All three then end the process.
    if (hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY) {
      DisplayErrorMessage(hr);
    } else if (hr != D3DERR_DEVICELOST) {
      LogErrorLine(__LINE__);
      CallCrashCallback();
    }
    ExitWithReason(0, "the device could not be initialized");
  }

  if (!IsAnalyticsDisabled()) StartUsageStatistics();
  SetupPowerManagement();
  DXUtil::Timer(DXUtil::TIMER_START);
  // Set last, so a nonzero value means that window, device and power set-up have all been passed.
  m_bReady = 1;
  return 0;
}

// Opens a window on each attached monitor whose adapter index equals m_dwCurrentMonitor and leaves
// the last one in m_hWnd. It fails only when the desktop parent cannot be found.
HRESULT CD3DApplication::CreateMainWindow(HINSTANCE instance) {
  WNDCLASSA wc{};
  wc.style = 0;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(100));
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = nullptr;  // GL draws the whole client area: nothing to erase
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = "Direct3D Window";
  RegisterClassA(&wc);

  // A wallpaper window that is not a desktop child starts hidden; all others start visible.
  DWORD style = (m_bWallpaperMode && !m_bDesktopChild) ? WS_POPUP : (WS_POPUP | WS_VISIBLE);
  m_dwWindowStyle = style;
  RECT rc{0, 0, (LONG)m_dwCreationWidth, (LONG)m_dwCreationHeight};
  // A bare popup has no frame, so the default 400 by 300 stays 400 by 300.
  AdjustWindowRect(&rc, style, FALSE);
  LONG adjustedW = rc.right - rc.left, adjustedH = rc.bottom - rc.top;

  // Finds the top left corner of the whole desktop, since a child is placed relative to its
  // parent. With a monitor at -1920 left of the primary, originX is -1920; the later offset moves
  // that monitor to 0 and the primary to 1920.
  LONG originX = 0, originY = 0;
  if (m_bDesktopChild) {
    for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
      if (!m_Monitors[i].hMonitor) continue;
      originX = std::min(originX, m_Monitors[i].rcScreen.left);
      originY = std::min(originY, m_Monitors[i].rcScreen.top);
    }
  }

  for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
    MonitorRecord& mon = m_Monitors[i];
    if (!mon.hMonitor || mon.iAdapter != (int)m_dwCurrentMonitor) continue;
    RECT r = mon.rcScreen;
    // Only an ordinary window on the first adapter takes the creation size; otherwise the window
    // covers its monitor.
    if (mon.iAdapter == 0 && m_bWindowed && !m_bWallpaperMode)
      r = {mon.rcScreen.left, mon.rcScreen.top, mon.rcScreen.left + adjustedW, mon.rcScreen.top + adjustedH};
    m_fFPSLimit = FpsLimitForRefreshRate(mon.dwRefreshRate);
    m_fRefreshRate = (float)mon.dwRefreshRate;

    DWORD exStyle = 0;
    HWND parent = nullptr;
    DWORD windowStyle = style;
    if (m_bDesktopChild) {
      // Must come before m_hDesktopParent and m_bProgmanParent are used below for the parent and
      // the extended style.
      FindDesktopWindow(false);
      if (!m_hDesktopParent) {
        DisplayErrorMessage(D3DAPPERR_NOWALLPAPER);
        return E_FAIL;
      }
      windowStyle = WS_CHILD | WS_VISIBLE;
      m_dwWindowStyle = windowStyle;
      exStyle = m_bProgmanParent ? WS_EX_LAYERED : 0;
      parent = m_hDesktopParent;
      OffsetRect(&r, -originX, -originY);
    }
    HWND hwnd = CreateWindowExA(exStyle, "Direct3D Window", m_strWindowTitle, windowStyle, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, parent, nullptr, instance, nullptr);
    mon.hWnd = hwnd;
    m_hWnd = hwnd;
    m_rcWindowBounds = r;
    if (hwnd && m_bProgmanParent) {
      // A layered window is not shown until its attributes are set; alpha 255 makes it opaque.
      SetLayeredWindowAttributes(hwnd, 0, 255, LWA_ALPHA);
      HWND defView = FindWindowExA(m_hDesktopParent, nullptr, "SHELLDLL_DefView", nullptr);
      // Puts the window directly beneath the shell view that holds the desktop icons, so they stay
      // visible. If that view is not found, the null handle equals HWND_TOP.
      SetWindowPos(hwnd, defView, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
      RedrawWindow(nullptr, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    }
    if (hwnd) SendMessageA(hwnd, WM_SETICON, ICON_BIG, (LPARAM)wc.hIcon);
    UINT32 bytes = 0;
    // On failure the old value stays, so GetTotalVideoMemory can still tell that nothing is known.
    if (SUCCEEDED(GetAdapterRamFromWmi(mon.hMonitor, &bytes))) m_nTotalVideoMemory = bytes;
  }
  return 0;
}

// ---- Adapters and monitors -------------------------------------------------------------

HRESULT CD3DApplication::EnumerateAdapters() {
  static const D3DFORMAT kFormats[2] = {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8};
  m_dwNumAdapters = 0;
  UINT count = m_pD3D->GetAdapterCount();
  for (UINT ordinal = 0; ordinal < count && m_dwNumAdapters < (DWORD)kMaxAdapters; ++ordinal) {
    // The record is filled in place, but the count rises only if modes remain, so an adapter
    // without any is overwritten by the next. After such a skip the table index no longer equals
    // the Direct3D ordinal.
    AdapterRecord& a = m_Adapters[m_dwNumAdapters];
    std::memset(&a, 0, sizeof a);
    m_pD3D->GetAdapterIdentifier(ordinal, 0, &a.d3dAdapterIdentifier);
    m_pD3D->GetAdapterDisplayMode(ordinal, &a.d3ddmDesktop);
    a.dwNumDevices = 0;
    a.dwCurrentDevice = 0;

    std::vector<D3DDISPLAYMODE> modes;
    // The desktop format must stay at index 0: the windowed test further down reads confirmed[0].
    std::vector<D3DFORMAT> formats{a.d3ddmDesktop.Format};
    for (D3DFORMAT f : kFormats) {
      UINT n = m_pD3D->GetAdapterModeCount(ordinal, f);
      for (UINT i = 0; i < n; ++i) {
        D3DDISPLAYMODE m{};
        if (FAILED(m_pD3D->EnumAdapterModes(ordinal, f, i, &m))) continue;
        if (m.Width < 640 || m.Height < 480) continue;
        // Clearing the rate lets the duplicate test merge modes: 1024x768 at 60 and at 75 Hz
        // become one entry.
        m.RefreshRate = 0;
        bool seen = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& k) {
          return k.Width == m.Width && k.Height == m.Height && k.Format == m.Format;
        });
        if (seen) continue;
        modes.push_back(m);
        if (std::find(formats.begin(), formats.end(), m.Format) == formats.end()) formats.push_back(m.Format);
      }
    }
    if (!modes.empty()) std::qsort(modes.data(), modes.size(), sizeof(D3DDISPLAYMODE), CompareModes);

    DeviceRecord& dev = a.devices[0];
    dev.DeviceType = D3DDEVTYPE_HAL;
    m_pD3D->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &dev.d3dCaps);
    dev.strDesc = "HAL";
    dev.dwNumModes = 0;
    dev.dwCurrentMode = 0;
    dev.bCanDoWindowed = FALSE;
    dev.bWindowed = FALSE;
    dev.MultiSampleType = D3DMULTISAMPLE_NONE;

    std::vector<bool> confirmed(formats.size(), false);
    std::vector<DWORD> behavior(formats.size(), 0);
    std::vector<D3DFORMAT> depth(formats.size(), D3DFMT_UNKNOWN);
    for (size_t f = 0; f < formats.size(); ++f) {
      if (FAILED(m_pD3D->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, formats[f], formats[f], FALSE))) continue;
      DWORD b = 0;
      bool ok = false;
      // The high byte of the low word is the major shader version: 0xFFFE0200 masks to 0x0200,
      // version 2, while 0xFFFE0000 masks to 0, no vertex shaders.
      if ((dev.d3dCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) && (dev.d3dCaps.VertexShaderVersion & 0xFF00) != 0) {
        b = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        ok = SUCCEEDED(ConfirmDevice(&dev.d3dCaps, b, formats[f]));
      }
      // Reached both when the hardware lacks support and when ConfirmDevice refused it, so an
      // override may be asked twice about one format.
      if (!ok) {
        b = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        ok = SUCCEEDED(ConfirmDevice(&dev.d3dCaps, b, formats[f]));
      }
      if (!ok) continue;
      // A format without a matching depth buffer is dropped, but only if depth is used; otherwise
      // its depth format stays D3DFMT_UNKNOWN.
      if (m_bUseDepthBuffer && !ChooseDepthStencilFormat(ordinal, dev.DeviceType, formats[f], &depth[f])) continue;
      confirmed[f] = true;
      behavior[f] = b;
    }

    for (const D3DDISPLAYMODE& m : modes) {
      for (size_t f = 0; f < formats.size(); ++f) {
        // Keeps the sorted order, drops modes of unconfirmed formats and stops at the fixed
        // array's 150 entries.
        if (!confirmed[f] || formats[f] != m.Format || dev.dwNumModes >= (DWORD)kMaxModes) continue;
        ModeRecord& r = dev.modes[dev.dwNumModes++];
        r.Width = m.Width;
        r.Height = m.Height;
        r.Format = m.Format;
        r.dwBehavior = behavior[f];
        r.DepthStencilFormat = depth[f];
      }
    }
    // A window shares the desktop's format, so only that format decides whether windowed mode is
    // possible.
    if (confirmed[0]) {
      dev.bCanDoWindowed = TRUE;
      dev.bWindowed = TRUE;
    }
    if (dev.dwNumModes > 0) {
      a.dwNumDevices = 1;
      ++m_dwNumAdapters;
    }
  }
  if (m_dwNumAdapters == 0) return D3DAPPERR_NOCOMPATIBLEDEVICES;
  DeviceRecord& dev0 = m_Adapters[0].devices[0];
  const D3DDISPLAYMODE& desk = m_Adapters[0].d3ddmDesktop;
  // If the desktop mode is not in the table, for example because it is below 640x480, this gives 0
  // and the first mode becomes current.
  UINT mode = FindModeIndex(0, desk.Width, desk.Height, desk.RefreshRate, desk.Format);
  dev0.dwCurrentMode = mode > dev0.dwNumModes ? 0 : mode;
  m_bWindowed = TRUE;
  return 0;
}

// Lists the displays attached to the desktop. As with adapters, a record counts only once
// m_dwNumMonitors is raised, so a detached display's entry is reused by the next device.
void CD3DApplication::EnumerateMonitors() {
  m_dwNumMonitors = 0;
  DISPLAY_DEVICEA device{};
  device.cb = sizeof device;
  // n runs over all devices while m_dwNumMonitors counts the kept ones, so the two drift apart
  // after a skip. The cb field must be set before each call.
  for (DWORD n = 0; m_dwNumMonitors < (DWORD)kMaxMonitors && EnumDisplayDevicesA(nullptr, n, &device, 0); ++n) {
    if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) {
      device.cb = sizeof device;
      continue;
    }
    DISPLAY_DEVICEA monitor{};
    monitor.cb = sizeof monitor;
    // Passing the adapter's device name asks for the monitor connected to it. If there is none,
    // the zeroed structure leaves the description empty.
    EnumDisplayDevicesA(device.DeviceName, 0, &monitor, 0);
    MonitorRecord& rec = m_Monitors[m_dwNumMonitors];
    std::memset(&rec, 0, sizeof rec);
    std::snprintf(rec.strAdapterDesc, sizeof rec.strAdapterDesc, "%s", device.DeviceString);
    std::snprintf(rec.strMonitorDesc, sizeof rec.strMonitorDesc, "%s", monitor.DeviceString);
    rec.iAdapter = -1;
    for (DWORD a = 0; a < m_dwNumAdapters; ++a) {
      // Direct3D and Windows use the same device names, which ties a monitor to its adapter
      // record. Without a match the index stays -1.
      if (std::strcmp(m_Adapters[a].d3dAdapterIdentifier.DeviceName, device.DeviceName) == 0) {
        rec.iAdapter = (int)a;
        break;
      }
    }
    if (device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) {
      DEVMODEA dm{};
      dm.dmSize = sizeof dm;
      EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &dm);
      LONG left = dm.dmPosition.x, top = dm.dmPosition.y;
      if (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) left = top = 0;
      // Right and bottom are exclusive: a 1920 wide monitor at left 1920 ends at 3840.
      rec.rcScreen = {left, top, left + (LONG)dm.dmPelsWidth, top + (LONG)dm.dmPelsHeight};
      // Gives null when the rectangle touches no monitor, and CreateMainWindow then passes over
      // the record.
      rec.hMonitor = MonitorFromRect(&rec.rcScreen, MONITOR_DEFAULTTONULL);
      rec.dwRefreshRate = dm.dmDisplayFrequency;
      LogPrintf(g_Log, "Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n", (unsigned)m_dwNumMonitors,
                (int)rec.rcScreen.left, (int)rec.rcScreen.right, (int)rec.rcScreen.top, (int)rec.rcScreen.bottom,
                (unsigned)rec.dwRefreshRate);
      ++m_dwNumMonitors;
    }
    device = DISPLAY_DEVICEA{};
    device.cb = sizeof device;
  }
}
