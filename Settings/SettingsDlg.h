// The settings dialog: edits the settings tree that the player reads and
// writes it back to the screensaver's registry key on OK.
#pragma once

#include <windows.h>
#include <atlwin.h>
#include <d3d9.h>

#include <memory>
#include <string>
#include <vector>

#include "Utils/Settings.h"

struct SettingsVideoMode {
  UINT width = 0;
  UINT height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
};

struct SettingsDevice {
  D3DDEVTYPE type = D3DDEVTYPE_HAL;
  D3DCAPS9 caps{};
  std::vector<SettingsVideoMode> modes;  // at most 150, sorted
  unsigned modeIndex = 0;                // the remembered choice in `modes`
};

struct SettingsAdapter {
  D3DADAPTER_IDENTIFIER9 identifier{};
  D3DDISPLAYMODE desktop{};
  unsigned deviceCount = 0;
  SettingsDevice device;
};

struct SettingsMonitor {
  std::string description;
  std::string name;
  HMONITOR handle = nullptr;
  RECT rect{};
};

class CSettingsDlg : public CDialogImpl<CSettingsDlg> {
 public:
  enum { IDD = 2003 };

  CSettingsDlg();
  ~CSettingsDlg() override;

  // Shows the dialog modally; returns when it ends. A parent that is no
  // window counts as none.
  INT_PTR DoModal(HWND parent, LPARAM param);
  // The message map; true when the message was handled.
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId = 0) override;
  // Accepts every device; the enumeration's hook.
  virtual HRESULT ConfirmDevice(D3DCAPS9* caps, DWORD behavior, D3DFORMAT format);

  // Defaults, then the registry tree (a missing or damaged key leaves the defaults).
  void InitModel();
  void DefineDefaults();
  bool SaveSettings();
  // Fills the adapter and monitor tables from the Direct3D object.
  HRESULT EnumerateDisplayAdapters(IDirect3D9* d3d);
  unsigned FindModeIndex(unsigned adapter, UINT width, UINT height, D3DFORMAT format) const;

  // Settings of monitor n: numbered names for n >= 1 (monitor 0 tries "0" first).
  SettingValue& MonitorSetting(const char* name, int monitor);
  std::string MonitorKeyName(const char* name, int monitor) const;
  // Whether the widescreen check box may be used for an aspect item.
  bool WidescreenAllowed(int aspectItem) const;

  BOOL OnInitDialog();
  void FillMonitorCombo();
  void FillVideoModeCombo();
  void FillAspectRatioCombo();
  void OnOK();
  void OnUseDesktopSettings();
  void OnVideoModeChange();
  void OnMonitorChange();
  void OnEnableSounds();
  void OnEnableMusic();
  void OnAspectRatioChange();
  void OnAspectRatioSelChange();
  void OnHScroll(HWND trackbar);
  void OnVisitWebsite();
  void OnDestroy();

  // Test hook: where the dialog gets its Direct3D objects (Direct3DCreate9 when null).
  IDirect3D9* (*m_pCreateDirect3D)() = nullptr;
  // Test hook: called after the dialog's opening, with the dialog window.
  static void (*s_pShownHook)(CSettingsDlg* dialog);

  Node m_Settings;
  D3DCAPS9 m_Caps{};
  std::vector<SettingsAdapter> m_Adapters;
  std::vector<SettingsMonitor> m_Monitors;
  HICON m_hIcon = nullptr;

  HWND m_hMonitorCombo = nullptr, m_hBlackScreens = nullptr, m_hModeCombo = nullptr, m_hUseDesktop = nullptr,
       m_hGamma = nullptr, m_hGammaText = nullptr, m_hEnableSounds = nullptr, m_hSoundsVolume = nullptr,
       m_hSoundsText = nullptr, m_hEnableMusic = nullptr, m_hMusicVolume = nullptr, m_hMusicText = nullptr,
       m_hShowFps = nullptr, m_hExitOnMouse = nullptr, m_hHighQuality = nullptr, m_hAspectCombo = nullptr,
       m_hWidescreen = nullptr;

 private:
  IDirect3D9* CreateDirect3D();
  D3DDISPLAYMODE DesktopMode(unsigned adapter);
  int Tick(HWND box) const;
  void SetGammaText();
  void SetVolumeText(HWND text, const char* format, int value);
  // A sound or music check box: its Disable setting, trackbar and text.
  void OnEnableVolume(HWND box, const char* setting, HWND trackbar, HWND text);
  // The same group as the dialog opens: box, trackbar position and its text.
  void InitVolumeGroup(HWND box, const char* disableSetting, HWND trackbar, HWND text, const char* volumeSetting,
                       const char* format);
};

// The UI language the player would choose, such as "en".
std::string GetSettingsLanguage();
