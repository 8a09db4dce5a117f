// CScreensaverApp: the choice between windowed and full-screen presentation
// and the full-screen display mode of a monitor from its per-monitor
// settings or from the desktop, with the formats the device accepts logged.
#include "D3DApplication/ScreensaverAppInclude.h"
#include "D3DApplication/SystemReport.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"

// Reads the settings, decides between windowed and full-screen presentation, then picks the
// display mode of the current monitor. The order matters, because ChooseDisplayMode looks up
// values that ReadSettings has just filled in. Wallpaper mode forces windowed presentation
// whatever the tuning value says. The chosen mode ends up as an index in the adapter record.
HRESULT CScreensaverApp::InitApplication() {
  ReadSettings();
  if (m_Settings.Has("GraphicsQuality", SettingValue::kInteger))
    LogPrintf(g_Log, "Setting graphics quality: %i\n", GetIntSetting("GraphicsQuality"));
  m_bWindowed = static_cast<int>(m_Tuning.GetValueDefault("Windowed", 0.0f));
  if (m_bWallpaperMode) {
    LogPrintf(g_Log, "Switching to windowed mode\n");
    m_bWindowed = TRUE;
  }
  ChooseDisplayMode(m_dwCurrentMonitor);
  return S_OK;
}

void CScreensaverApp::ChooseDisplayMode(UINT monitor) {
  // The check keeps the index inside the adapter table; a number beyond it leaves the records
  // untouched.
  if (monitor >= kMaxAdapters) return;
  AdapterRecord& adapter = m_Adapters[monitor];
  adapter.dwCurrentDevice = 0;

  // Numbered values fall back to the unnumbered ones.
  auto setting = [&](const char* name) {
    try {
      // For monitor 1, ModeWidth is looked up as ModeWidth1 first and then as ModeWidth. When
      // neither exists, the exception becomes 0.
      return m_Settings.GetOr(Format("%s%i", name, static_cast<int>(monitor)), name).GetInt();
    } catch (const Node::KeyNotFound&) {
      return 0;
    }
  };
  const int useDesktop = setting("UseDesktopRes");
  UINT width = static_cast<UINT>(setting("ModeWidth"));
  UINT height = static_cast<UINT>(setting("ModeHeight"));
  UINT refresh = 0;
  D3DFORMAT format = static_cast<D3DFORMAT>(setting("ModeFormat"));
  // The desktop mode replaces all four values together. If the query fails, the configured size
  // and format stay in force and the refresh rate stays 0.
  if ((useDesktop != 0 || m_bWallpaperMode) && m_pD3D) {
    D3DDISPLAYMODE mode{};
    if (SUCCEEDED(m_pD3D->GetAdapterDisplayMode(monitor, &mode))) {
      width = mode.Width;
      height = mode.Height;
      refresh = mode.RefreshRate;
      format = mode.Format;
    }
  }
  adapter.devices[0].dwCurrentMode = FindModeIndex(monitor, width, height, refresh, format);

  const char* name = "";
  // Monitors and adapters are numbered separately, so the description is searched by iAdapter;
  // without a match the name stays empty.
  for (DWORD i = 0; i < m_dwNumMonitors && i < kMaxMonitors; ++i)
    if (m_Monitors[i].iAdapter == static_cast<int>(monitor)) {
      name = m_Monitors[i].strMonitorDesc;
      break;
    }
  LogPrintf(g_Log, "Monitor %s:\n", name);
  const std::string formatName = D3DFormatToString(format);
  LogPrintf(g_Log, useDesktop ? "Setting desktop resolution: %ux%ux%s\n" : "Setting video mode: %ux%ux%s\n", width,
            height, formatName.c_str());
  LogPrintf(g_Log, "Supported texture formats for %s:\n", formatName.c_str());
  LogSupportedTextureFormats(0, format);
  LogPrintf(g_Log, "Supported depth/stencil buffer formats for %s:\n", formatName.c_str());
  LogSupportedDepthFormats(format);
  LogPrintf(g_Log, "Supported render target texture formats for %s:\n", formatName.c_str());
  LogSupportedTextureFormats(D3DUSAGE_RENDERTARGET, format);
  LogPrintf(g_Log, "\n");
}
