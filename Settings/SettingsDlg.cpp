/*
 * Runs the settings dialog on top of a settings model kept in memory. Opening fills the model with
 * defaults, loads the registry over them, lists the usable adapters and modes, and only then sets
 * the controls. From then on the handlers copy control changes into the model at once, while the
 * registry is written only by OK, which afterwards tells the player to reload. The adapter and
 * monitor lists run in parallel, and CurMonitor is the index into both. Combo entries carry their
 * meaning as item data.
 */
#include "SettingsDlg.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "MonitorNames.h"
#include "PlayerNotify.h"
#include "Reporting/GoogleAnalytics4.h"
#include "SaverNames.h"
#include "SettingsStatistics.h"
#include "Utils/Helpers.h"
#include "Utils/Localization.h"
#include "Utils/Registry.h"

// The settings program's own built-in language table (never a file on disk).
int LocalizationResourceId() { return 11; }

// When set, it is called at the end of OnInitDialog, with the controls filled and the window
// shown.
void (*CSettingsDlg::s_pShownHook)(CSettingsDlg*) = nullptr;

namespace {
// Bounds for the lists: adapters in all, modes collected per adapter, and modes kept per device.
// The adapter limit also keeps monitor indices far below the 1000 that marks a master entry in the
// monitor combo.
constexpr int kMaxAdapters = 9;
constexpr size_t kMaxCollectedModes = 100;
constexpr size_t kMaxDeviceModes = 150;

struct AspectItem {
  const char* text;
  int data;
};
// The number is what gets stored, not the position in the list: the entry with 5 stands before the
// one with 4. Changing a number would change the meaning of settings already saved.
const AspectItem kAspectItems[] = {
    {"5:4 (most LCDs 17-19\")", 0},           {"4:3 (CRT, most LCDs 15, 20-21\")", 1},
    {"16:9 (widescreen LCDs)", 2},            {"16:10 (most widescreen LCDs)", 3},
    {"21:9 (ultra widescreen LCDs)", 5},      {"Autodetect", 4},
};

// Sorts the largest modes first, by width, then height, then format number. Index 0, which
// FindModeIndex gives when nothing matches, is therefore the largest mode.
bool CompareVideoModes(const SettingsVideoMode& a, const SettingsVideoMode& b) {
  if (a.width != b.width) return a.width > b.width;
  if (a.height != b.height) return a.height > b.height;
  return static_cast<int>(a.format) < static_cast<int>(b.format);
}

// Tries the depth formats in order of preference and takes the first the adapter both supports and
// can pair with the display format. `found` is written only on success.
bool ProbeDepthStencilFormats(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT* found) {
  const D3DFORMAT kDepth[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16};
  for (D3DFORMAT f : kDepth) {
    if (SUCCEEDED(d3d->CheckDeviceFormat(adapter, type, display, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, f)) &&
        SUCCEEDED(d3d->CheckDepthStencilMatch(adapter, type, display, display, f))) {
      *found = f;
      return true;
    }
  }
  return false;
}

void Enable(HWND control, bool enable) {
  if (control) EnableWindow(control, enable ? TRUE : FALSE);
}

void Check(HWND box, bool tick) {
  if (box) SendMessageA(box, BM_SETCHECK, tick ? BST_CHECKED : BST_UNCHECKED, 0);
}

int ComboData(HWND combo) {
  LRESULT sel = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  // -1 stands for no selection; the callers test for it, as the stored data is never negative.
  if (sel == CB_ERR) return -1;
  return static_cast<int>(SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
}

// Returns the position the combo really gave the entry, which in a sorted combo need not be the
// last. The data must be attached to that position.
int AddItem(HWND combo, const std::string& text, LPARAM data) {
  LRESULT i = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), data);
  return static_cast<int>(i);
}
}  // namespace

std::string GetSettingsLanguage() {
  std::string value;
  // The last argument asks for the 64-bit registry view, the same view the constructor chooses for
  // the settings.
  if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kScreensaverKey, "Language", &value, true))) value.clear();
  // The whole text must match, number and all. Anything else, including a failed read, falls
  // through to English.
  if (value == "3: de") return "de";
  if (value == "3: fr") return "fr";
  if (value == "3: ru") return "ru";
  return "en";
}

CSettingsDlg::CSettingsDlg() { m_Settings.m_bUse64BitView = true; }
CSettingsDlg::~CSettingsDlg() = default;

HRESULT CSettingsDlg::ConfirmDevice(D3DCAPS9*, DWORD, D3DFORMAT) { return S_OK; }

IDirect3D9* CSettingsDlg::CreateDirect3D() {
  // The caller owns the result and must release it. It can be null, so the callers test it first.
  return m_pCreateDirect3D ? m_pCreateDirect3D() : Direct3DCreate9(D3D_SDK_VERSION);
}

// ---- Model ----

void CSettingsDlg::DefineDefaults() {
  // Must run after the capabilities are read, because the texture default depends on them, and
  // before the registry load, which goes on top.
  Node& s = m_Settings;
  s.Get("EnableMultiMonitorMode") = 1;
  s.Get("ShowBlackScreens") = 1;
  s.Get("ShowFPS") = 0;
  s.Get("GammaControl") = 50;
  s.Get("DisableOnMouseActivate") = 1;
  s.Get("SoundsVolumePercentage") = 100;
  s.Get("MusicVolumePercentage") = 80;
  s.Get("DisableSound") = 0;
  s.Get("DisableMusic") = 0;
  // 4 is the data of the "Autodetect" entry in kAspectItems.
  s.Get("MonitorAspectRatio") = 4;
  s.Get("WidescreenMode") = 0;
  s.Get("HighQualityTextures") = m_Caps.MaxSimultaneousTextures >= 4 ? 1 : 0;
  s.Get("ModeWidth") = 800;
  s.Get("ModeHeight") = 600;
  s.Get("ModeFormat") = static_cast<int>(D3DFMT_X8R8G8B8);
  s.Get("UseDesktopRes") = 1;
  s.Get("SwitchPeriodCam") = 15;
}

void CSettingsDlg::InitModel() {
  // Zeroed first, so without Direct3D the texture count reads 0 and high quality textures default
  // to off.
  m_Caps = D3DCAPS9{};
  if (IDirect3D9* d3d = CreateDirect3D()) {
    d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Caps);
    d3d->Release();
  }
  DefineDefaults();
  m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, kScreensaverKey);
}

bool CSettingsDlg::SaveSettings() { return m_Settings.SaveToRegistry(HKEY_LOCAL_MACHINE, kScreensaverKey); }

// The name a monitor's choice is written under: "ModeWidth" for monitor 0 and "ModeWidth1" for
// monitor 1.
std::string CSettingsDlg::MonitorKeyName(const char* name, int monitor) const {
  return monitor < 1 ? std::string(name) : Format("%s%i", name, monitor);
}

SettingValue& CSettingsDlg::MonitorSetting(const char* name, int monitor) {
  // Passes the plain name as the fallback, so a monitor without values of its own takes those
  // stored under the plain name.
  return m_Settings.GetOr(Format("%s%i", name, monitor), name);
}

// Decides whether the widescreen box can be used. The 5:4 and 4:3 entries allow it, "Autodetect"
// goes by the current monitor's desktop, and the rest, including -1 for no selection, refuse it.
bool CSettingsDlg::WidescreenAllowed(int aspectItem) const {
  if (aspectItem == 0 || aspectItem == 1) return true;
  if (aspectItem != 4) return false;
  // The unsigned cast turns a negative index into a huge one, so the single range test below
  // catches both ends.
  unsigned n = static_cast<unsigned>(const_cast<Node&>(m_Settings).Get("CurMonitor").GetInt());
  if (n >= m_Adapters.size() || m_Adapters[n].desktop.Height == 0) return false;
  float ratio = static_cast<float>(m_Adapters[n].desktop.Width) / static_cast<float>(m_Adapters[n].desktop.Height);
  // A 1280 x 1024 desktop gives 1.25 and passes; 1920 x 1200 gives 1.6 and does not.
  return ratio < 1.59f;
}

// ---- Display adapters, modes and monitors ----

unsigned CSettingsDlg::FindModeIndex(unsigned adapter, UINT width, UINT height, D3DFORMAT format) const {
  // 0 means both the first mode and no match, so callers can't tell them apart. They use the
  // result as an index or a combo position and must check for an empty list themselves.
  if (adapter >= m_Adapters.size()) return 0;
  const SettingsAdapter& a = m_Adapters[adapter];
  for (unsigned d = 0; d < a.deviceCount; ++d) {
    for (size_t i = 0; i < a.device.modes.size(); ++i) {
      const SettingsVideoMode& m = a.device.modes[i];
      if (m.width == width && m.height == height && m.format == format) return static_cast<unsigned>(i);
    }
  }
  return 0;
}

HRESULT CSettingsDlg::EnumerateDisplayAdapters(IDirect3D9* d3d) {
  // The lists are emptied before the null test, so a failure leaves no old entries behind for the
  // combo fillers.
  m_Adapters.clear();
  m_Monitors.clear();
  if (!d3d) return E_FAIL;
  d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Caps);
  UINT count = d3d->GetAdapterCount();
  for (UINT ordinal = 0; ordinal < count && m_Adapters.size() < kMaxAdapters; ++ordinal) {
    SettingsAdapter a;
    d3d->GetAdapterIdentifier(ordinal, 0, &a.identifier);
    d3d->GetAdapterDisplayMode(ordinal, &a.desktop);

    std::vector<SettingsVideoMode> modes;
    // The 16-bit format is tried only when the 32-bit one gave no modes; the break below ends the
    // search after the first format that did.
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
      UINT n = d3d->GetAdapterModeCount(ordinal, f);
      for (UINT i = 0; i < n && modes.size() < kMaxCollectedModes; ++i) {
        D3DDISPLAYMODE m{};
        if (FAILED(d3d->EnumAdapterModes(ordinal, f, i, &m))) continue;
        if (m.Width < 640 || m.Height < 480) continue;
        // Direct3D lists a mode once per refresh rate. The rate is not compared, so 1920 x 1080 at
        // 60 and at 75 Hz becomes one entry.
        bool seen = std::any_of(modes.begin(), modes.end(), [&](const SettingsVideoMode& o) {
          return o.width == m.Width && o.height == m.Height && o.format == m.Format;
        });
        if (!seen) modes.push_back({m.Width, m.Height, m.Format});
      }
      if (!modes.empty()) break;
    }
    // The desktop's format comes first, followed by at most one other format found among the
    // modes.
    std::vector<D3DFORMAT> formats{a.desktop.Format};
    for (const SettingsVideoMode& m : modes)
      if (formats.size() < 2 && std::find(formats.begin(), formats.end(), m.format) == formats.end())
        formats.push_back(m.format);
    std::stable_sort(modes.begin(), modes.end(), CompareVideoModes);

    SettingsDevice& dev = a.device;
    d3d->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &dev.caps);
    std::vector<D3DFORMAT> usable;
    for (D3DFORMAT f : formats) {
      // Asks for full-screen use, with the same format for display and back buffer.
      if (FAILED(d3d->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, f, f, FALSE))) continue;
      DWORD behavior = (dev.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                                                          : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
      bool confirmed = SUCCEEDED(ConfirmDevice(&dev.caps, behavior, f));
      // A refusal with hardware vertex processing gets a second try with software processing; a
      // refusal with software is final.
      if (!confirmed && behavior == D3DCREATE_HARDWARE_VERTEXPROCESSING)
        confirmed = SUCCEEDED(ConfirmDevice(&dev.caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, f));
      D3DFORMAT depth;
      if (confirmed && ProbeDepthStencilFormats(d3d, ordinal, D3DDEVTYPE_HAL, f, &depth)) usable.push_back(f);
    }
    // Keeps the sorted order. As the usable formats are distinct, no mode is added twice.
    for (const SettingsVideoMode& m : modes)
      for (D3DFORMAT f : usable)
        if (f == m.format && dev.modes.size() < kMaxDeviceModes) dev.modes.push_back(m);
    // Skipped before either list grows. The adapter and its monitor are pushed together at the
    // end, so one index fits both lists.
    if (dev.modes.empty()) continue;
    a.deviceCount = 1;

    SettingsMonitor mon;
    mon.description = std::string(a.identifier.Description).substr(0, 127);
    mon.handle = d3d->GetAdapterMonitor(ordinal);
    MONITORINFOEXA info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoA(mon.handle, reinterpret_cast<LPMONITORINFO>(&info))) mon.rect = info.rcMonitor;
    // The device name stands in until an active monitor below provides a better one.
    mon.name = info.szDevice;
    DISPLAY_DEVICEA device{};
    device.cb = sizeof(device);
    for (DWORD i = 0; EnumDisplayDevicesA(info.szDevice, i, &device, 0); ++i) {
      if (device.StateFlags & 1) {
        // WMI's name is preferred; when it is empty, the device's own description is used instead.
        const std::string friendly = GetMonitorFriendlyNames(device);
        mon.name = friendly.empty() ? std::string(device.DeviceString) : friendly;
        break;
      }
    }
    mon.name = mon.name.substr(0, 127);
    m_Adapters.push_back(a);
    m_Monitors.push_back(mon);
  }
  if (m_Adapters.empty()) return E_FAIL;

  // Each adapter remembers its own saved mode, looked up in its own list.
  for (size_t k = 0; k < m_Adapters.size(); ++k) {
    int n = static_cast<int>(k);
    // Done only after the lists are complete, because FindModeIndex reads m_Adapters. A saved mode
    // the adapter no longer offers becomes index 0.
    m_Adapters[k].device.modeIndex =
        FindModeIndex(static_cast<unsigned>(k), static_cast<UINT>(MonitorSetting("ModeWidth", n).GetInt()),
                      static_cast<UINT>(MonitorSetting("ModeHeight", n).GetInt()),
                      static_cast<D3DFORMAT>(MonitorSetting("ModeFormat", n).GetInt()));
  }
  // A monitor saved earlier may be gone: with CurMonitor 2 and two monitors left, the first is
  // chosen. The cast makes a negative value fail the test as well.
  if (static_cast<unsigned>(m_Settings.Get("CurMonitor").GetInt()) >= m_Monitors.size())
    m_Settings.Get("CurMonitor") = 0;
  return S_OK;
}

D3DDISPLAYMODE CSettingsDlg::DesktopMode(unsigned adapter) {
  // Zeroed, so that without Direct3D the size is 0 x 0, which matches no listed mode.
  D3DDISPLAYMODE mode{};
  if (IDirect3D9* d3d = CreateDirect3D()) {
    d3d->GetAdapterDisplayMode(adapter, &mode);
    d3d->Release();
  }
  return mode;
}

// ---- Opening and the lists ----

int CSettingsDlg::Tick(HWND box) const {
  return box && SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

void CSettingsDlg::SetGammaText() {
  // Maps the trackbar's 0 to 100 onto 0.5 to 1.5: the default 50 shows as 1.00.
  float gamma = static_cast<float>(m_Settings.Get("GammaControl").GetInt()) / 100.0f + 0.5f;
  if (m_hGammaText) SetWindowTextA(m_hGammaText, Format(Translate("Gamma control: %.2f"), gamma).c_str());
}

void CSettingsDlg::SetVolumeText(HWND text, const char* format, int value) {
  if (text) SetWindowTextA(text, Format(Translate(format), value).c_str());
}

void CSettingsDlg::InitVolumeGroup(HWND box, const char* disableSetting, HWND trackbar, HWND text,
                                   const char* volumeSetting, const char* format) {
  // The setting is stored as "disable" while the box says "enable", so the value is turned round
  // here and again in OnEnableVolume.
  const bool on = m_Settings.Get(disableSetting).GetInt() == 0;
  const int volume = m_Settings.Get(volumeSetting).GetInt();
  Check(box, on);
  // The range is set before the position, since a trackbar limits the position to the range it has
  // at that moment.
  SendMessageA(trackbar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
  SendMessageA(trackbar, TBM_SETPOS, TRUE, volume);
  SetVolumeText(text, format, volume);
  Enable(trackbar, on);
  Enable(text, on);
}

BOOL CSettingsDlg::OnInitDialog() {
  // The language and text block are chosen before the first translation; the window and the texts
  // built later depend on them.
  g_Localization.SetLanguage(GetSettingsLanguage());
  g_Localization.SetTextBlock("Screensaver Settings Dialog");
  g_Localization.TranslateWindow(m_hWnd);

  auto item = [this](int id) { return GetDlgItem(m_hWnd, id); };
  m_hMonitorCombo = item(1002);
  m_hBlackScreens = item(1013);
  m_hModeCombo = item(1001);
  m_hUseDesktop = item(1012);
  m_hGamma = item(1043);
  m_hGammaText = item(1042);
  m_hEnableSounds = item(1022);
  m_hSoundsVolume = item(1033);
  m_hSoundsText = item(1046);
  m_hEnableMusic = item(1032);
  m_hMusicVolume = item(1044);
  m_hMusicText = item(1045);
  m_hShowFps = item(1021);
  m_hExitOnMouse = item(1023);
  m_hHighQuality = item(1030);
  m_hAspectCombo = item(1058);
  m_hWidescreen = item(1059);

  // The model must be loaded before the adapters are listed, because the listing reads the saved
  // modes and may correct CurMonitor.
  InitModel();
  IDirect3D9* d3d = CreateDirect3D();
  // A null d3d is allowed here and makes the listing fail. The statistics are set only when there
  // is adapter data to report.
  if (SUCCEEDED(EnumerateDisplayAdapters(d3d))) SetSettingsStatisticsProperties(this);
  if (d3d) d3d->Release();

  Node& s = m_Settings;
  Check(m_hShowFps, s.Get("ShowFPS").GetInt() != 0);
  // Ticked when the setting is 0; the click handler applies the same reversal.
  Check(m_hExitOnMouse, s.Get("DisableOnMouseActivate").GetInt() == 0);

  // Without full-screen gamma support the control still shows its stored value but can't be moved.
  bool gamma = (m_Caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) != 0;
  Enable(m_hGamma, gamma);
  Enable(m_hGammaText, gamma);
  SendMessageA(m_hGamma, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
  SendMessageA(m_hGamma, TBM_SETPOS, TRUE, s.Get("GammaControl").GetInt());
  SetGammaText();

  Check(m_hWidescreen, s.Get("WidescreenMode").GetInt() != 0);
  // Comes after the listing, as the "Autodetect" case looks at the current monitor's desktop size.
  Enable(m_hWidescreen, WidescreenAllowed(s.Get("MonitorAspectRatio").GetInt()));
  FillAspectRatioCombo();

  InitVolumeGroup(m_hEnableSounds, "DisableSound", m_hSoundsVolume, m_hSoundsText, "SoundsVolumePercentage",
                  "Sounds volume: %.01i%%");
  InitVolumeGroup(m_hEnableMusic, "DisableMusic", m_hMusicVolume, m_hMusicText, "MusicVolumePercentage",
                  "Music volume: %.01i%%");

  Check(m_hHighQuality, s.Get("HighQualityTextures").GetInt() != 0);
  FillMonitorCombo();
  FillVideoModeCombo();

  std::string caption = Format(Translate("%s %s Configuration"), kScreensaverName, kSaverVersion);
  SetWindowTextA(m_hWnd, caption.c_str());
  ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
  m_hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100));
  if (m_hIcon) SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  if (s_pShownHook) s_pShownHook(this);
  return TRUE;
}

void CSettingsDlg::FillAspectRatioCombo() {
  if (!m_hAspectCombo) return;
  SendMessageA(m_hAspectCombo, CB_RESETCONTENT, 0, 0);
  int stored = m_Settings.Get("MonitorAspectRatio").GetInt();
  // Stays at the first position when the stored number belongs to no entry.
  int select = 0;
  for (const AspectItem& a : kAspectItems) {
    int i = AddItem(m_hAspectCombo, Translate(a.text), a.data);
    // Compares the data but remembers the position, because the two differ: in an unsorted combo,
    // stored 4 selects position 5.
    if (a.data == stored) select = i;
  }
  SendMessageA(m_hAspectCombo, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

// Lists each monitor that has modes, then, where the adapters form a group, the same monitors
// again as "master" entries. Plain entries carry the index i and master entries i + 1000, which
// OnMonitorChange takes apart again.
void CSettingsDlg::FillMonitorCombo() {
  if (!m_hMonitorCombo) return;
  SendMessageA(m_hMonitorCombo, CB_RESETCONTENT, 0, 0);
  Check(m_hBlackScreens, m_Settings.Get("ShowBlackScreens").GetInt() != 0);
  bool several = m_Monitors.size() > 1;
  // With a single monitor there is nothing to choose and no other screen to blacken.
  Enable(m_hBlackScreens, several);
  Enable(m_hMonitorCombo, several);
  int current = m_Settings.Get("CurMonitor").GetInt();
  std::vector<size_t> added;
  for (size_t i = 0; i < m_Monitors.size(); ++i) {
    if (i >= m_Adapters.size() || m_Adapters[i].device.modes.empty()) continue;
    int item = AddItem(m_hMonitorCombo, Format("%s", m_Monitors[i].name.c_str()), static_cast<LPARAM>(i));
    if (static_cast<int>(i) == current) SendMessageA(m_hMonitorCombo, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    added.push_back(i);
  }
  if (several && m_Caps.NumberOfAdaptersInGroup > 1) {
    for (size_t i : added) {
      std::string text = Format(Translate("Multi-monitor: %s master"), m_Monitors[i].name.c_str());
      int item = AddItem(m_hMonitorCombo, text, static_cast<LPARAM>(i + 1000));
      // Replaces the plain selection made in the first loop, so this must run second. The black
      // screens box is for single-monitor mode only.
      if (m_Settings.Get("EnableMultiMonitorMode").GetInt() != 0 && static_cast<int>(i) == current) {
        SendMessageA(m_hMonitorCombo, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
        Enable(m_hBlackScreens, false);
      }
    }
  }
}

// Rebuilds the mode list for the current monitor and selects its saved mode, or the desktop's when
// the desktop resolution is in use. In that case the combo only shows the mode and is locked.
void CSettingsDlg::FillVideoModeCombo() {
  if (!m_hModeCombo) return;
  SendMessageA(m_hModeCombo, CB_RESETCONTENT, 0, 0);
  int n = m_Settings.Get("CurMonitor").GetInt();
  bool desktop = MonitorSetting("UseDesktopRes", n).GetInt() != 0;
  UINT width = static_cast<UINT>(MonitorSetting("ModeWidth", n).GetInt());
  UINT height = static_cast<UINT>(MonitorSetting("ModeHeight", n).GetInt());
  D3DFORMAT format = static_cast<D3DFORMAT>(MonitorSetting("ModeFormat", n).GetInt());
  if (desktop) {
    D3DDISPLAYMODE mode = DesktopMode(static_cast<unsigned>(n));
    width = mode.Width;
    height = mode.Height;
    format = mode.Format;
  }
  unsigned found = FindModeIndex(static_cast<unsigned>(n), width, height, format);
  Check(m_hUseDesktop, desktop);
  Enable(m_hModeCombo, !desktop);
  // Leaves the combo empty when no adapter was listed; the box and the enabled state are already
  // set by then.
  if (n < 0 || static_cast<size_t>(n) >= m_Adapters.size()) return;
  const std::vector<SettingsVideoMode>& modes = m_Adapters[n].device.modes;
  for (size_t i = 0; i < modes.size(); ++i) {
    std::string text = Format("%ld x %ld", static_cast<long>(modes[i].width), static_cast<long>(modes[i].height));
    AddItem(m_hModeCombo, text, static_cast<LPARAM>(i));
  }
  // Uses the mode index as the combo position, so the combo must keep its entries in the order
  // they were added.
  SendMessageA(m_hModeCombo, CB_SETCURSEL, found, 0);
}

// ---- Control handlers ----

void CSettingsDlg::OnUseDesktopSettings() {
  int n = m_Settings.Get("CurMonitor").GetInt();
  int tick = Tick(m_hUseDesktop);
  m_Settings.Get(MonitorKeyName("UseDesktopRes", n)) = tick;
  Check(m_hUseDesktop, tick != 0);
  Enable(m_hModeCombo, tick == 0);
  if (n < 0 || static_cast<size_t>(n) >= m_Adapters.size()) return;
  unsigned index;
  if (tick) {
    D3DDISPLAYMODE mode = DesktopMode(static_cast<unsigned>(n));
    index = FindModeIndex(static_cast<unsigned>(n), mode.Width, mode.Height, mode.Format);
  } else {
    // Unticking brings back the mode last picked in the combo, or the saved one if none was
    // picked.
    index = m_Adapters[n].device.modeIndex;
  }
  SendMessageA(m_hModeCombo, CB_SETCURSEL, index, 0);
}

void CSettingsDlg::OnVideoModeChange() {
  int k = ComboData(m_hModeCombo);
  int n = m_Settings.Get("CurMonitor").GetInt();
  if (k < 0 || n < 0 || static_cast<size_t>(n) >= m_Adapters.size()) return;
  SettingsDevice& dev = m_Adapters[n].device;
  // The combo's data is checked against the current list before it is used as an index.
  if (static_cast<size_t>(k) >= dev.modes.size()) return;
  dev.modeIndex = static_cast<unsigned>(k);
  // Width, height and format belong together: FindModeIndex needs all three to match when the
  // dialog next opens. For monitor 1 they go to "ModeWidth1", "ModeHeight1" and "ModeFormat1".
  m_Settings.Get(MonitorKeyName("ModeWidth", n)) = static_cast<int>(dev.modes[k].width);
  m_Settings.Get(MonitorKeyName("ModeHeight", n)) = static_cast<int>(dev.modes[k].height);
  m_Settings.Get(MonitorKeyName("ModeFormat", n)) = static_cast<int>(dev.modes[k].format);
}

void CSettingsDlg::OnMonitorChange() {
  int d = ComboData(m_hMonitorCombo);
  if (d < 0) return;
  // Data of 1000 or more is a master entry: 1002 turns multi-monitor mode on with monitor 2, while
  // 2 turns it off and picks the same monitor.
  bool multi = d >= 1000;
  m_Settings.Get("EnableMultiMonitorMode") = multi ? 1 : 0;
  m_Settings.Get("CurMonitor") = multi ? d - 1000 : d;
  // Modes are kept per monitor, so the list is rebuilt, and only after CurMonitor has changed, as
  // the filler reads it.
  FillVideoModeCombo();
  Enable(m_hBlackScreens, !multi);
}

void CSettingsDlg::OnEnableSounds() { OnEnableVolume(m_hEnableSounds, "DisableSound", m_hSoundsVolume, m_hSoundsText); }

void CSettingsDlg::OnEnableMusic() { OnEnableVolume(m_hEnableMusic, "DisableMusic", m_hMusicVolume, m_hMusicText); }

// Shared by sounds and music. It greys the trackbar and its text but keeps the stored volume, so
// ticking the box again returns to the same level.
void CSettingsDlg::OnEnableVolume(HWND box, const char* setting, HWND trackbar, HWND text) {
  int disabled = Tick(box) ? 0 : 1;
  m_Settings.Get(setting) = disabled;
  Enable(trackbar, disabled == 0);
  Enable(text, disabled == 0);
}

void CSettingsDlg::OnAspectRatioChange() {
  int d = ComboData(m_hAspectCombo);
  // -1, for no selection, must not replace the stored choice.
  if (d >= 0) m_Settings.Get("MonitorAspectRatio") = d;
}

// Goes by what the combo shows at this moment, not by the stored setting. It changes only whether
// the box can be used, not its tick.
void CSettingsDlg::OnAspectRatioSelChange() { Enable(m_hWidescreen, WidescreenAllowed(ComboData(m_hAspectCombo))); }

void CSettingsDlg::OnHScroll(HWND trackbar) {
  if (!trackbar) return;
  // Asks the trackbar for its position instead of taking it from the message, where only the thumb
  // codes carry one. Keys and clicks on the channel therefore work as well.
  int pos = static_cast<int>(SendMessageA(trackbar, TBM_GETPOS, 0, 0));
  // The three trackbars share one message and are told apart by handle; an unknown one changes
  // nothing.
  if (trackbar == m_hSoundsVolume) {
    m_Settings.Get("SoundsVolumePercentage") = pos;
    SetVolumeText(m_hSoundsText, "Sounds volume: %.01i%%", pos);
  } else if (trackbar == m_hMusicVolume) {
    m_Settings.Get("MusicVolumePercentage") = pos;
    SetVolumeText(m_hMusicText, "Music volume: %.01i%%", pos);
  } else if (trackbar == m_hGamma) {
    m_Settings.Get("GammaControl") = pos;
    SetGammaText();
  }
}

void CSettingsDlg::OnVisitWebsite() {
  // The analytics object may be absent; the page opens either way.
  if (g_pSettingsAnalytics) g_pSettingsAnalytics->SendEvent("VisitWebsiteClicked");
  std::string tag = g_Localization.GetLanguageTag();
  // The default for English and for tags without a site of their own.
  const char* base = "https://www.brimwick.com/";
  if (tag == "de") base = "https://www.brimwick.de/";
  else if (tag == "fr") base = "https://www.brimwick.fr/";
  else if (tag == "ru") base = "https://www.brimwick.ru/";
  std::string address = std::string(base) + "?source=quellmoor&url=settings_more";
  ShellExecuteA(nullptr, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CSettingsDlg::OnOK() {
  if (!SaveSettings()) {
    MessageBoxA(m_hWnd,
                Translate("Error writing to the system registry. Please NOTE: You need to have sufficient "
                          "administrative rights to run this program successfully.")
                    .c_str(),
                Translate("Error!").c_str(), MB_ICONERROR);
  }
  // Sent after the save, because the player answers by reading the registry again.
  NotifyPlayerReload();
  EndDialog(0);
}

void CSettingsDlg::OnDestroy() {
  if (m_hIcon) DestroyIcon(m_hIcon);
  m_hIcon = nullptr;
  PostQuitMessage(0);
}

// ---- Messages ----

BOOL CSettingsDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                        DWORD) {
  result = 0;
  if (message == WM_INITDIALOG) {
    // For this message the result goes back to the system, where TRUE lets it set the initial
    // keyboard focus.
    result = OnInitDialog();
    return TRUE;
  }
  if (message == WM_CLOSE) {
    EndDialog(0);
    return TRUE;
  }
  if (message == WM_DESTROY) {
    OnDestroy();
    return TRUE;
  }
  if (message == WM_HSCROLL) {
    // lParam holds the trackbar's handle. It is null for a window's own scroll bar, which
    // OnHScroll ignores.
    OnHScroll(reinterpret_cast<HWND>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  int id = LOWORD(wParam);
  int code = HIWORD(wParam);
  // Enter and Escape arrive here too, as IDOK and IDCANCEL with this same code.
  if (code == BN_CLICKED) {
    switch (id) {
      case IDOK: OnOK(); return TRUE;
      // Closing without a save drops the changes, since the handlers have touched only the model
      // in memory.
      case IDCANCEL: EndDialog(0); return TRUE;
      case 1012: OnUseDesktopSettings(); return TRUE;
      case 1013: m_Settings.Get("ShowBlackScreens") = Tick(m_hBlackScreens); return TRUE;
      case 1030: m_Settings.Get("HighQualityTextures") = Tick(m_hHighQuality); return TRUE;
      case 1023: m_Settings.Get("DisableOnMouseActivate") = Tick(m_hExitOnMouse) ? 0 : 1; return TRUE;
      case 1059: m_Settings.Get("WidescreenMode") = Tick(m_hWidescreen); return TRUE;
      case 1021: m_Settings.Get("ShowFPS") = Tick(m_hShowFps); return TRUE;
      case 1022: OnEnableSounds(); return TRUE;
      case 1032: OnEnableMusic(); return TRUE;
      case 6: OnVisitWebsite(); return TRUE;
      default: break;
    }
  }
  // Sent when a choice in the list is accepted, so a selection the user backs out of stores
  // nothing.
  if (code == CBN_SELENDOK) {
    if (id == 1001) { OnVideoModeChange(); return TRUE; }
    if (id == 1002) { OnMonitorChange(); return TRUE; }
    if (id == 1058) { OnAspectRatioChange(); return TRUE; }
  }
  // The aspect combo reacts to two notices: this one updates the widescreen box, and the one above
  // stores the value.
  if (code == CBN_SELCHANGE && id == 1058) {
    OnAspectRatioSelChange();
    return TRUE;
  }
  return FALSE;
}

INT_PTR CSettingsDlg::DoModal(HWND parent, LPARAM param) {
  // A handle that is no longer a window would make the dialog fail to open, so it is dropped and
  // the dialog opens without a parent.
  if (parent && !::IsWindow(parent)) parent = nullptr;
  return CDialogImpl<CSettingsDlg>::DoModal(parent, param);
}
