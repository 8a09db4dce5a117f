// The settings dialog, headless: the layer answers it and a hook acts on the
// filled controls first.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>

#include "FakeDirect3D.h"
#include "SaverNames.h"
#include "SettingsDlg.h"
#include "SettingsFixtures.h"
#include "TestHome.h"
#include "Utils/Registry.h"

namespace {
// The hooks are plain function pointers and can't capture anything, so the running test passes its
// fake, its actions and its answer through these globals.
FakeDirect3D* g_Fake = nullptr;
std::function<void(CSettingsDlg*)> g_Act;
int g_Answer = IDOK;

IDirect3D9* CreateFake() {
  // The dialog gets a reference of its own to release; the fake itself is a member of the fixture.
  g_Fake->AddRef();
  return g_Fake;
}
void OnShown(CSettingsDlg* d) {
  if (g_Act) g_Act(d);
}
// Only the dialog gets the test's answer; a message box gets 0, so it is never taken for OK.
int Answer(const char*, bool messageBox) { return messageBox ? 0 : g_Answer; }

D3DDISPLAYMODE Mode(UINT w, UINT h, UINT hz = 60, D3DFORMAT f = D3DFMT_X8R8G8B8) { return {w, h, hz, f}; }

// Each test stores values, sets g_Act and calls Run, which returns once the dialog has been
// answered; the registry is checked after that. The hooks are global, so TearDown takes them out
// again.
class SettingsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeAdapter a;
    // Deliberately not sorted by size, and 1024x768 appears at two refresh rates;
    // ModeChoiceOnMonitorTwoWritesNumberedKeys relies on the dialog to bring 1280x1024 to the top.
    a.modes = {Mode(800, 600), Mode(1024, 768, 60), Mode(1024, 768, 75), Mode(640, 400), Mode(1280, 1024)};
    fake.adapters = {a};
    fake.caps.MaxSimultaneousTextures = 8;
    fake.caps.Caps2 = D3DCAPS2_FULLSCREENGAMMA;
    fake.caps.NumberOfAdaptersInGroup = 1;
    g_Fake = &fake;
    // No test sends usage statistics unless it asks for them.
    qmsettings::DisableStatistics();
    CSettingsDlg::s_pShownHook = OnShown;
    QmSetDialogAnswerHook(Answer);
    g_Answer = IDOK;
    // The last test's function holds references to locals that are gone by now, so it must not be
    // called again.
    g_Act = nullptr;
  }
  void TearDown() override {
    CSettingsDlg::s_pShownHook = nullptr;
    QmSetDialogAnswerHook(nullptr);
  }
  // Saves a tree of integer values under the screensaver key, as a player would.
  void Store(std::initializer_list<std::pair<const char*, int>> values) {
    Node n;
    // Must be the same registry view that StoredSetting reads.
    n.m_bUse64BitView = true;
    for (auto& v : values) n.Get(v.first) = v.second;
    ASSERT_TRUE(n.SaveToRegistry(HKEY_LOCAL_MACHINE, kScreensaverKey));
  }
  void Run() {
    CSettingsDlg dlg;
    // Has to be set before DoModal, or the dialog wouldn't get its adapters and modes from the
    // fake.
    dlg.m_pCreateDirect3D = CreateFake;
    dlg.DoModal(nullptr, 0);
  }
  static std::string Text(HWND h) {
    char buf[256] = {};
    GetWindowTextA(h, buf, sizeof(buf));
    return buf;
  }
  static void Click(CSettingsDlg* d, int id) {
    HWND c = GetDlgItem(d->m_hWnd, id);
    // BM_SETCHECK changes the tick without telling the parent, so the WM_COMMAND of a real click
    // is sent by hand afterwards.
    LRESULT was = SendMessageA(c, BM_GETCHECK, 0, 0);
    SendMessageA(c, BM_SETCHECK, was == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    SendMessageA(d->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(c));
  }
  static void Pick(CSettingsDlg* d, int id, int index) {
    HWND c = GetDlgItem(d->m_hWnd, id);
    // CB_SETCURSEL sends no notification either. The two that follow are those of a user's pick,
    // and they come after the selection so that the dialog reads the new one.
    SendMessageA(c, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(d->m_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
    SendMessageA(d->m_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(c));
  }
  static void Slide(CSettingsDlg* d, int id, int pos) {
    HWND c = GetDlgItem(d->m_hWnd, id);
    SendMessageA(c, TBM_SETPOS, TRUE, pos);
    // The message carries no position, so the dialog has to read it from the control, which was
    // moved first.
    SendMessageA(d->m_hWnd, WM_HSCROLL, TB_ENDTRACK, reinterpret_cast<LPARAM>(c));
  }
  // Adapters and capabilities can be changed in a test until Run is called.
  FakeDirect3D fake;
};
}  // namespace

TEST_F(SettingsDialog, OkWritesChangesAndKeepsValuesItDoesNotShow) {
  // 7 matches no item of the aspect list and SnowDensity has no control, so both show whether OK
  // keeps what the dialog can't display.
  Store({{"GammaControl", 0}, {"SnowDensity", 77}, {"MonitorAspectRatio", 7}});
  std::string gammaText, soundsText;
  int aspectSel = -1;
  g_Act = [&](CSettingsDlg* d) {
    gammaText = Text(GetDlgItem(d->m_hWnd, 1042));
    aspectSel = static_cast<int>(SendMessageA(GetDlgItem(d->m_hWnd, 1058), CB_GETCURSEL, 0, 0));
    // The tick and the stored value are opposites: clearing "sounds" stores DisableSound as 1, and
    // ticking "exit on mouse move" stores DisableOnMouseActivate as 0.
    Click(d, 1022);           // sounds off
    Click(d, 1023);           // exit on mouse move ticked
    Slide(d, 1044, 35);       // music volume
    soundsText = Text(GetDlgItem(d->m_hWnd, 1045));
  };
  Run();
  // The text shows GammaControl / 100 + 0.5, so 0 reads as 0.50.
  EXPECT_EQ(gammaText, "Gamma control: 0.50");
  EXPECT_EQ(aspectSel, 0);
  EXPECT_EQ(soundsText, "Music volume: 35%");
  EXPECT_EQ(qmsettings::StoredSetting("DisableSound"), 1);
  EXPECT_EQ(qmsettings::StoredSetting("DisableOnMouseActivate"), 0);
  EXPECT_EQ(qmsettings::StoredSetting("MusicVolumePercentage"), 35);
  EXPECT_EQ(qmsettings::StoredSetting("SnowDensity"), 77);
  EXPECT_EQ(qmsettings::StoredSetting("MonitorAspectRatio"), 7);  // kept until an item is picked
  EXPECT_EQ(qmsettings::StoredSetting("GammaControl"), 0);
  EXPECT_EQ(qmsettings::StoredSetting("SoundsVolumePercentage"), 100);  // a default joins the tree
}

TEST_F(SettingsDialog, CancelLeavesTheHiveByteIdentical) {
  Store({{"GammaControl", 60}});
  // As installed: with no language yet the first start writes one.
  ASSERT_TRUE(SUCCEEDED(WriteRegistryString(HKEY_LOCAL_MACHINE, kScreensaverKey, "Language", "3: en", true)));
  // Read after the set-up has written its values, so that any difference later comes from the
  // dialog.
  std::string before = qmsettings::ReadHive();
  g_Answer = IDCANCEL;
  // Something has to change before the cancel, or a dialog that writes at each click would pass
  // too.
  g_Act = [&](CSettingsDlg* d) {
    Click(d, 1013);
    Slide(d, 1043, 90);
  };
  Run();
  EXPECT_EQ(qmsettings::ReadHive(), before);
}

TEST_F(SettingsDialog, GammaTextAtTheEnds) {
  for (int gamma : {100, 50}) {
    Store({{"GammaControl", gamma}});
    std::string text;
    g_Act = [&](CSettingsDlg* d) { text = Text(GetDlgItem(d->m_hWnd, 1042)); };
    Run();
    char expected[64];
    // 100 gives 1.50 and 50 gives 1.00.
    snprintf(expected, sizeof(expected), "Gamma control: %.2f", gamma / 100.0f + 0.5f);
    EXPECT_EQ(text, expected);
  }
}

TEST_F(SettingsDialog, ModeChoiceOnMonitorTwoWritesNumberedKeys) {
  FakeAdapter a = fake.adapters[0];
  fake.adapters = {a, a, a};
  // UseDesktopRes2 at 0 is what makes the mode list usable for monitor 2. The plain ModeWidth is
  // there to show that another monitor's keys are left alone.
  Store({{"CurMonitor", 2}, {"UseDesktopRes2", 0}, {"ModeWidth", 800}});
  std::vector<std::string> items;
  g_Act = [&](CSettingsDlg* d) {
    HWND modes = GetDlgItem(d->m_hWnd, 1001);
    EXPECT_TRUE(IsWindowEnabled(modes));
    Pick(d, 1001, 0);  // the largest mode
  };
  Run();
  EXPECT_EQ(qmsettings::StoredSetting("ModeWidth2"), 1280);
  EXPECT_EQ(qmsettings::StoredSetting("ModeHeight2"), 1024);
  EXPECT_EQ(qmsettings::StoredSetting("ModeFormat2"), D3DFMT_X8R8G8B8);
  EXPECT_EQ(qmsettings::StoredSetting("ModeWidth"), 800);
}

TEST_F(SettingsDialog, UseDesktopTickGoesToThePerMonitorKey) {
  FakeAdapter a = fake.adapters[0];
  fake.adapters = {a, a};
  for (int monitor : {0, 1}) {
    // Both keys start at 1 in each round, so the one that ends at 0 is the one the click wrote.
    // Monitor 0 uses the name without a number.
    Store({{"CurMonitor", monitor}, {"UseDesktopRes", 1}, {"UseDesktopRes1", 1}});
    g_Act = [&](CSettingsDlg* d) { Click(d, 1012); };
    Run();
    EXPECT_EQ(qmsettings::StoredSetting(monitor == 0 ? "UseDesktopRes" : "UseDesktopRes1"), 0) << monitor;
    EXPECT_EQ(qmsettings::StoredSetting(monitor == 0 ? "UseDesktopRes1" : "UseDesktopRes"), 1) << monitor;
  }
}

TEST_F(SettingsDialog, MultiMonitorItemsAndOneMonitor) {
  FakeAdapter a = fake.adapters[0];
  fake.adapters = {a, a};
  fake.caps.NumberOfAdaptersInGroup = 2;
  Store({{"CurMonitor", 0}, {"EnableMultiMonitorMode", 0}});
  std::vector<int> data;
  bool blackEnabledAfter = true;
  g_Act = [&](CSettingsDlg* d) {
    HWND list = GetDlgItem(d->m_hWnd, 1002);
    int n = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
    // Item data is the monitor's index, plus 1000 when it is to be the master of multi-monitor
    // mode. Index 3 holds 1001, which is stored as EnableMultiMonitorMode 1 and CurMonitor 1.
    for (int i = 0; i < n; ++i) data.push_back(static_cast<int>(SendMessageA(list, CB_GETITEMDATA, i, 0)));
    Pick(d, 1002, 3);  // second monitor as multi-monitor master
    blackEnabledAfter = IsWindowEnabled(GetDlgItem(d->m_hWnd, 1013));
  };
  Run();
  EXPECT_EQ(data, (std::vector<int>{0, 1, 1000, 1001}));
  EXPECT_FALSE(blackEnabledAfter);
  EXPECT_EQ(qmsettings::StoredSetting("EnableMultiMonitorMode"), 1);
  EXPECT_EQ(qmsettings::StoredSetting("CurMonitor"), 1);

  // The second run starts from what the first one saved: monitor 1 is still stored although only
  // one adapter is left.
  fake.adapters = {a};
  bool listEnabled = true, blackEnabled = true;
  g_Act = [&](CSettingsDlg* d) {
    listEnabled = IsWindowEnabled(GetDlgItem(d->m_hWnd, 1002));
    blackEnabled = IsWindowEnabled(GetDlgItem(d->m_hWnd, 1013));
  };
  Run();
  EXPECT_FALSE(listEnabled);
  EXPECT_FALSE(blackEnabled);
}

// Ratios 0 and 1 leave the control enabled, while 2, 3 and 5 disable it. With 4 the desktop
// decides: 1280x1024 (1.25) and 1024x768 (1.33) enable it, 1680x1050 (1.6) and 1920x1080 (1.78)
// don't.
TEST_F(SettingsDialog, WidescreenRule) {
  struct Case {
    int aspect;
    UINT w, h;
    bool enabled;
  } cases[] = {{0, 1920, 1080, true},  {1, 1920, 1080, true},  {2, 1024, 768, false}, {3, 1024, 768, false},
               {5, 1024, 768, false},  {4, 1024, 768, true},   {4, 1280, 1024, true}, {4, 1680, 1050, false},
               {4, 1920, 1080, false}};
  for (const Case& c : cases) {
    fake.adapters[0].desktop = Mode(c.w, c.h);
    Store({{"MonitorAspectRatio", c.aspect}});
    // Starts as the wrong answer, so the check fails if the hook never runs.
    bool enabled = !c.enabled;
    g_Act = [&](CSettingsDlg* d) { enabled = IsWindowEnabled(GetDlgItem(d->m_hWnd, 1059)); };
    Run();
    EXPECT_EQ(enabled, c.enabled) << c.aspect << " " << c.w << "x" << c.h;
  }
}

TEST_F(SettingsDialog, LanguageTranslatesCaptionAndControls) {
  // Texts in the table's code page (1251 for Russian).
  struct Case {
    const char* tag;
    const char* cancel;
    // Null where the exact translation isn't checked; the text then only has to differ from the
    // English one.
    const char* useDesktop;
  } cases[] = {{"de", "Abbrechen", nullptr},
               {"ru", "\xce\xf2\xec\xe5\xed\xe0", nullptr},
               {"xx", "Cancel", "Use desktop settings"},
               {"en", "Cancel", "Use desktop settings"}};
  for (const Case& c : cases) {
    Node n;
    n.m_bUse64BitView = true;
    n.Get("Language") = c.tag;
    ASSERT_TRUE(n.SaveToRegistry(HKEY_LOCAL_MACHINE, kScreensaverKey));
    std::string cancel, useDesktop, caption;
    g_Act = [&](CSettingsDlg* d) {
      cancel = Text(GetDlgItem(d->m_hWnd, IDCANCEL));
      useDesktop = Text(GetDlgItem(d->m_hWnd, 1012));
      caption = Text(d->m_hWnd);
    };
    // Each round stores its own language and leaves by Cancel, so the dialog saves nothing for the
    // next round to inherit.
    g_Answer = IDCANCEL;
    Run();
    EXPECT_EQ(cancel, c.cancel) << c.tag;
    if (c.useDesktop) EXPECT_EQ(useDesktop, c.useDesktop) << c.tag;
    else EXPECT_NE(useDesktop, "Use desktop settings") << c.tag;
    EXPECT_NE(caption.find("Quellmoor 3D Screensaver"), std::string::npos) << caption;
    EXPECT_NE(caption.find("1.2"), std::string::npos) << caption;
  }
}
