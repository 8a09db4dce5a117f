// The dialog's own adapter and mode tables, from a hand-made Direct3D object.
#include <gtest/gtest.h>

#include "FakeDirect3D.h"
#include "SettingsDlg.h"

namespace {
D3DDISPLAYMODE Mode(UINT w, UINT h, UINT hz = 60, D3DFORMAT f = D3DFMT_X8R8G8B8) { return {w, h, hz, f}; }

// Keeps the list's order, so comparing the result checks the sorting too; the formats are dropped
// here and need their own check.
std::vector<std::pair<UINT, UINT>> Sizes(const SettingsAdapter& a) {
  std::vector<std::pair<UINT, UINT>> out;
  for (auto& m : a.device.modes) out.push_back({m.width, m.height});
  return out;
}
}  // namespace

TEST(DisplayEnumeration, ModesMergedFilteredAndSorted) {
  FakeDirect3D fake;
  FakeAdapter a;
  // Out of order on purpose, with 1024 x 768 at two refresh rates, one size that is too small and
  // one 16-bit mode beside an X8R8G8B8 desktop.
  a.modes = {Mode(800, 600), Mode(1280, 720), Mode(1024, 768, 60), Mode(1024, 768, 75), Mode(640, 400),
             Mode(1920, 1080), Mode(1280, 1024), Mode(800, 600, 60, D3DFMT_R5G6B5)};
  FakeAdapter only16;
  // With a 16-bit desktop the R5G6B5 modes are the ones to keep, so the format follows the
  // adapter.
  only16.desktop = Mode(800, 600, 60, D3DFMT_R5G6B5);
  only16.modes = {Mode(640, 480, 60, D3DFMT_R5G6B5), Mode(800, 600, 60, D3DFMT_R5G6B5), Mode(320, 240, 60, D3DFMT_R5G6B5)};
  fake.adapters = {a, only16};
  CSettingsDlg dlg;
  dlg.DefineDefaults();
  dlg.m_Settings.Get("CurMonitor") = 5;
  ASSERT_EQ(dlg.EnumerateDisplayAdapters(&fake), S_OK);
  ASSERT_EQ(dlg.m_Adapters.size(), 2u);
  ASSERT_EQ(dlg.m_Monitors.size(), 2u);
  using S = std::vector<std::pair<UINT, UINT>>;
  // Widest first, then tallest: 1280 x 1024 comes before 1280 x 720. The two 1024 x 768 entries
  // became one, and 640 x 400 is gone.
  EXPECT_EQ(Sizes(dlg.m_Adapters[0]), (S{{1920, 1080}, {1280, 1024}, {1280, 720}, {1024, 768}, {800, 600}}));
  for (auto& m : dlg.m_Adapters[0].device.modes) EXPECT_EQ(m.format, D3DFMT_X8R8G8B8);
  // 640 x 480 stays while 320 x 240 is dropped.
  EXPECT_EQ(Sizes(dlg.m_Adapters[1]), (S{{800, 600}, {640, 480}}));
  for (auto& m : dlg.m_Adapters[1].device.modes) EXPECT_EQ(m.format, D3DFMT_R5G6B5);
  EXPECT_EQ(dlg.m_Settings.Get("CurMonitor").GetInt(), 0);  // 5 of two names no monitor

  EXPECT_EQ(dlg.FindModeIndex(0, 1024, 768, D3DFMT_X8R8G8B8), 3u);
  EXPECT_EQ(dlg.FindModeIndex(0, 1024, 768, D3DFMT_R5G6B5), 0u);  // a miss selects the first mode
  // There is no adapter 7; the lookup answers 0 here as well instead of failing.
  EXPECT_EQ(dlg.FindModeIndex(7, 1024, 768, D3DFMT_X8R8G8B8), 0u);
  // The default 800 x 600 is each adapter's remembered choice in its own list.
  EXPECT_EQ(dlg.m_Adapters[0].device.modeIndex, 4u);
  EXPECT_EQ(dlg.m_Adapters[1].device.modeIndex, 0u);
}

TEST(DisplayEnumeration, EachAdapterRemembersItsOwnSavedMode) {
  FakeDirect3D fake;
  FakeAdapter a;
  a.modes = {Mode(800, 600), Mode(1024, 768), Mode(1280, 1024)};
  // Three copies of one adapter, so the remembered modes can differ only through the settings.
  // Sorted, each list reads 1280 x 1024, 1024 x 768, 800 x 600, which makes the indices 0, 1 and
  // 2.
  fake.adapters = {a, a, a};
  CSettingsDlg dlg;
  dlg.DefineDefaults();
  dlg.m_Settings.Get("ModeWidth") = 1280;
  dlg.m_Settings.Get("ModeHeight") = 1024;
  // Only the second adapter gets numbered keys; the test sets none for the third.
  dlg.m_Settings.Get("ModeWidth1") = 1024;
  dlg.m_Settings.Get("ModeHeight1") = 768;
  ASSERT_EQ(dlg.EnumerateDisplayAdapters(&fake), S_OK);
  EXPECT_EQ(dlg.m_Adapters[0].device.modeIndex, 0u);  // 1280 x 1024
  EXPECT_EQ(dlg.m_Adapters[1].device.modeIndex, 1u);  // its numbered keys
  EXPECT_EQ(dlg.m_Adapters[2].device.modeIndex, 0u);  // plain keys as fallback
}

TEST(DisplayEnumeration, NoAdapterOrNoDirect3D) {
  CSettingsDlg dlg;
  dlg.DefineDefaults();
  EXPECT_EQ(dlg.EnumerateDisplayAdapters(nullptr), E_FAIL);
  FakeDirect3D fake;
  FakeAdapter small;
  // Both sizes are too small to be listed, so the adapter is left without a mode and is dropped
  // itself. That leaves no adapter, which fails just as a null Direct3D object does.
  small.modes = {Mode(640, 400), Mode(320, 200)};
  fake.adapters = {small};
  EXPECT_EQ(dlg.EnumerateDisplayAdapters(&fake), E_FAIL);
  EXPECT_TRUE(dlg.m_Adapters.empty());
}
