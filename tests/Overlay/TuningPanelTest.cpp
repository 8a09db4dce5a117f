/*
 * Drives the tuning panel with key codes and checks the resulting tree, reported changes, saved
 * text and drawn pixels, then does the same for a textured rectangle placed by tuning values. Each
 * panel test starts from one fixture, which loads a small value tree, attaches a recorder for
 * change reports and presses F5. Ordinary keys go straight to HandleKey, while Control and Shift
 * travel through the window layer's messages and last as long as a scoped object. The drawing
 * tests need the harness device and look at pixels; the panel's also reads the lines collected in
 * the text cache.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <cstdlib>
#include <map>

#include "Graphics/CachedText.h"
#include "TestHome.h"
#include "TextHarness.h"
#include "Utils/TuningControl.h"
#include "win32/user/SdlWindow.h"

namespace {

const std::vector<std::string> kLines = {
    "Tuning.EnableDraw 1",
    "Camera.Fov 0.5 0.1 <0, 0.55>",
    "Camera.Speed 2 (int)",
    "Camera.Zoom 0.5 0.1 <0, >",
    "Lights.Camber 3",
    "Scene.Mode 0 {A = 0} {B = 1} {C = 2}",
    "Scene.Colors[] 1; 2",
    "Scene.Single[] 7",
    "Scene.Sub.Flag 1 (bool)",
};

// Stores a copy of the value at the time of the report, so later edits through the reference do
// not alter the history.
struct Recorder : TuningControl::CChangeHandler {
  void OnValueChanged(const std::string& name, float& value) override { changes.push_back({name, value}); }
  std::vector<std::pair<std::string, float>> changes;
};

// Holds a modifier down through the window layer's own key path.
class Modifier {
 public:
  // The key goes down on construction and up on destruction, so the enclosing block decides which
  // Keys calls see the modifier.
  Modifier(SDL_Keycode key, SDL_Scancode sc) : m_Key(key), m_Sc(sc) { Send(SDL_KEYDOWN); }
  ~Modifier() { Send(SDL_KEYUP); }

 private:
  void Send(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = SDL_GetWindowID(qmuser::SdlWindowOf(qmtext::Device::Get().window));
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = m_Key;
    e.key.keysym.scancode = m_Sc;
    SDL_PushEvent(&e);
    // Draining the queue makes the window layer process the event before Send returns; otherwise
    // the next HandleKey could still see the old modifier state.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  SDL_Keycode m_Key;
  SDL_Scancode m_Sc;
};
struct Control : Modifier {
  Control() : Modifier(SDLK_LCTRL, SDL_SCANCODE_LCTRL) {}
};
struct Shift : Modifier {
  Shift() : Modifier(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT) {}
};

class TuningPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qmtext::Device::Get().ok());
    ASSERT_TRUE(tuning.LoadLines(kLines, 2));
    tuning.SetChangeHandler(&recorder);
    // F5 belongs to the starting state: the cursor test expects an element line inside Scene to be
    // showing.
    Keys({VK_F5});
  }
  void Keys(std::initializer_list<int> keys) {
    for (int k : keys) tuning.HandleKey(k);
  }
  // Moves the cursor and proves that it arrived. Element -1 stands ahead of element 0. A failed
  // ASSERT leaves only this helper, so the calling test still runs on.
  void GoTo(const std::string& path, int element = 0) {
    tuning.SetCursorToPath(TuningControl::CNodeFinder::Split(path), element);
    ASSERT_EQ(path, tuning.GetCurrentPath());
  }
  // The name must be a loaded leaf, because callers use the pointer directly.
  TuningControl::CLeaf* Leaf(const std::string& name) { return tuning.GetFinder().FindLeaf(name); }
  bool Visible(const std::string& name) { return Leaf(name)->IsVisible(); }

  TuningControl tuning;
  Recorder recorder;
};

TEST_F(TuningPanelTest, OnlyXActsWhileDrawingIsOff) {
  // Writing through the reference does not reach the change handler, so the single report counted
  // below comes from X alone.
  tuning.GetValue("Tuning.EnableDraw") = 0;
  int line = tuning.GetCursorLine();
  Keys({'A', 'A', 'I'});
  EXPECT_EQ(line, tuning.GetCursorLine());
  EXPECT_TRUE(tuning.GetDetails());
  Keys({'X'});
  EXPECT_EQ(1.0f, tuning.GetValue("Tuning.EnableDraw"));
  ASSERT_EQ(1u, recorder.changes.size());
  EXPECT_EQ("Tuning.EnableDraw", recorder.changes[0].first);
  EXPECT_EQ(1.0f, recorder.changes[0].second);
  Keys({'A'});
  EXPECT_EQ(line + 1, tuning.GetCursorLine());
}

TEST_F(TuningPanelTest, CursorStaysInsideTheLines) {
  Keys({'Q', 'Q'});
  EXPECT_EQ(0, tuning.GetCursorLine());
  EXPECT_EQ(&tuning.GetRoot(), tuning.GetCurrentNode());
  // Five presses more than needed try to push the cursor past the end. Scene.Sub.Flag was loaded
  // after Scene.Single, yet the last line is Scene.Single's, so the line of branch Sub comes
  // earlier.
  int last = tuning.GetRoot().GetLineCount() - 1;
  for (int i = 0; i < last + 5; ++i) Keys({'A'});
  EXPECT_EQ(last, tuning.GetCursorLine());
  EXPECT_EQ("Scene.Single", tuning.GetCurrentPath());  // its element line
  EXPECT_EQ(0, tuning.GetCurrentElement());
}

TEST_F(TuningPanelTest, TabShowsAndHidesABranch) {
  Keys({VK_F6});
  int collapsed = tuning.GetRoot().GetLineCount();
  Keys({'A', 'A'});  // Tuning, then Camera
  ASSERT_EQ("Camera", tuning.GetCurrentPath());
  // Counted again after moving the cursor; equality with the first count at the end shows that
  // moving opens nothing. Opening Camera adds its three leaves, Fov, Speed and Zoom.
  int before = tuning.GetRoot().GetLineCount();
  Keys({VK_TAB});
  EXPECT_EQ(before + 3, tuning.GetRoot().GetLineCount());
  Keys({VK_TAB});
  EXPECT_EQ(before, tuning.GetRoot().GetLineCount());
  EXPECT_EQ(collapsed, before);
}

TEST_F(TuningPanelTest, ControlKeysNarrowTheTreeByFilterWords) {
  {
    Control control;
    Keys({'C', 'A', 'M'});
  }
  EXPECT_EQ("CAM", tuning.GetFilter().text);
  EXPECT_TRUE(Visible("Camera.Fov"));
  EXPECT_TRUE(Visible("Camera.Speed"));
  EXPECT_TRUE(Visible("Lights.Camber"));
  EXPECT_FALSE(Visible("Scene.Mode"));
  EXPECT_TRUE(tuning.GetFinder().FindLeaf("Tuning.EnableDraw") && !Visible("Tuning.EnableDraw"));
  {
    Control control;
    // 0xBE types the full stop, which splits the filter into words matched along the path.
    // Camera.Speed fits CAM then S, Camera.Fov has no S after Camera, and Lights.Camber has
    // nothing after Camber.
    Keys({0xBE, 'S'});
  }
  EXPECT_EQ("CAM.S", tuning.GetFilter().text);
  EXPECT_TRUE(Visible("Camera.Speed"));
  EXPECT_FALSE(Visible("Camera.Fov"));
  EXPECT_FALSE(Visible("Lights.Camber"));
  // Control is released by now: plain Backspace cuts one character and plain Delete clears the
  // whole filter.
  Keys({VK_BACK});
  EXPECT_EQ("CAM.", tuning.GetFilter().text);
  Keys({VK_DELETE});
  EXPECT_EQ("", tuning.GetFilter().text);
  EXPECT_TRUE(Visible("Scene.Mode"));
  {
    Control control;
    // A lone full stop leaves text but no words, and a filter without words must hide nothing.
    Keys({0xBE});
  }
  EXPECT_EQ(".", tuning.GetFilter().text);
  EXPECT_TRUE(tuning.GetFilter().words.empty());
  EXPECT_TRUE(Visible("Scene.Mode"));
}

TEST_F(TuningPanelTest, BackspaceWithoutFilterKeepsThePath) {
  GoTo("Scene.Sub.Flag");
  Keys({VK_BACK});
  EXPECT_EQ("Scene.Sub.Flag", tuning.GetCurrentPath());
}

TEST_F(TuningPanelTest, SteppingClampsAndCyclesLabels) {
  GoTo("Camera.Zoom");
  Keys({'W'});
  EXPECT_NEAR(0.6f, Leaf("Camera.Zoom")->GetFirst().Get(), 1e-6);
  Keys({'S'});
  EXPECT_NEAR(0.5f, Leaf("Camera.Zoom")->GetFirst().Get(), 1e-6);
  GoTo("Camera.Fov");
  // 0.5 + 0.1 would be 0.6, so the value stops at the upper bound 0.55.
  Keys({'W'});
  EXPECT_FLOAT_EQ(0.55f, Leaf("Camera.Fov")->GetFirst().Get());
  // Each E multiplies the step by ten, from 0.1 to 1 to 10; S then aims at 0.55 - 10 = -9.45 and
  // stops at 0.
  Keys({'E', 'E', 'S'});  // step 10
  EXPECT_FLOAT_EQ(0.0f, Leaf("Camera.Fov")->GetFirst().Get());
  GoTo("Scene.Mode");
  // Labelled values wrap round: S from the first label, 0, goes to the last, 2, and W from there
  // returns to 0.
  Keys({'S'});
  EXPECT_FLOAT_EQ(2, Leaf("Scene.Mode")->GetFirst().Get());
  Keys({'W'});
  EXPECT_FLOAT_EQ(0, Leaf("Scene.Mode")->GetFirst().Get());
  Keys({'N', 'W'});  // label mode off: plain step of 1
  EXPECT_FLOAT_EQ(1, Leaf("Scene.Mode")->GetFirst().Get());
  ASSERT_FALSE(recorder.changes.empty());
  EXPECT_EQ("Scene.Mode", recorder.changes.back().first);
  EXPECT_FLOAT_EQ(1, recorder.changes.back().second);
}

TEST_F(TuningPanelTest, TypedTextBecomesTheValueOnEnter) {
  GoTo("Lights.Camber");
  // Typing starts a fresh text instead of extending the old 3. The panel shows it at once, but
  // value and handler stay untouched until Enter.
  Keys({'1', '2', 0xBE, '5'});
  EXPECT_EQ("12.5", Leaf("Lights.Camber")->GetFirst().GetDisplayText());
  EXPECT_TRUE(recorder.changes.empty());
  Keys({VK_RETURN});
  EXPECT_FLOAT_EQ(12.5f, Leaf("Lights.Camber")->GetFirst().Get());
  ASSERT_EQ(1u, recorder.changes.size());
  EXPECT_EQ("Lights.Camber", recorder.changes[0].first);
  // A minus sign alone is no number, so Enter discards the text and keeps 12.5.
  Keys({VK_SUBTRACT, VK_RETURN});
  EXPECT_FLOAT_EQ(12.5f, Leaf("Lights.Camber")->GetFirst().Get());
  EXPECT_TRUE(Leaf("Lights.Camber")->GetFirst().editText.empty());
  GoTo("Camera.Fov");
  // Typed values obey the range too: 9 becomes 0.55.
  Keys({'9', VK_RETURN});
  EXPECT_FLOAT_EQ(0.55f, Leaf("Camera.Fov")->GetFirst().Get());
}

TEST_F(TuningPanelTest, VectorElementsAreInsertedAndRemoved) {
  GoTo("Scene.Colors", -1);
  // Inserting from ahead of the first element puts a new 0 at index 0 and moves the cursor onto
  // it, which is the element Shift+Delete then removes.
  Keys({VK_ADD});
  ASSERT_EQ(3u, Leaf("Scene.Colors")->GetValues().size());
  EXPECT_FLOAT_EQ(0, Leaf("Scene.Colors")->GetValues()[0].Get());
  EXPECT_EQ(0, tuning.GetCurrentElement());
  EXPECT_EQ("Scene.Colors", recorder.changes.back().first);
  {
    Shift shift;
    Keys({VK_DELETE});
  }
  EXPECT_EQ(2u, Leaf("Scene.Colors")->GetValues().size());
  GoTo("Scene.Single", 0);
  size_t reports = recorder.changes.size();
  {
    Shift shift;
    Keys({VK_DELETE});
  }
  // The last element cannot be removed, so the size stays 1, but the key press still sends one
  // report.
  EXPECT_EQ(1u, Leaf("Scene.Single")->GetValues().size());
  EXPECT_EQ(reports + 1, recorder.changes.size());
}

TEST_F(TuningPanelTest, ShiftDeleteHidesABranchAndTheSavedValuesShowIt) {
  GoTo("Camera.Fov");
  // Changes Camera.Fov from 0.5 to 0.55, giving HasChangedValues something to find and the file a
  // value that differs from the loaded one.
  Keys({'W'});
  GoTo("Lights");
  {
    Shift shift;
    Keys({VK_DELETE});
  }
  EXPECT_FALSE(Visible("Lights.Camber"));
  std::string dir = qmtest::MakeTempDir("panel");
  // SaveToFile gets a bare file name, so the working directory decides where it lands. The change
  // lasts for the rest of the process.
  ASSERT_EQ(0, chdir(dir.c_str()));
  ASSERT_TRUE(tuning.HasChangedValues());
  ASSERT_TRUE(tuning.SaveToFile("values.txt"));
  std::vector<uint8_t> bytes = qmtext::ReadFile(dir + "/values.txt");
  std::string text(bytes.begin(), bytes.end());
  // Numbers are saved with ten decimals, which exposes float rounding: 0.55 reads 0.5500000119 and
  // 0.1 reads 0.1000000015. Hidden leaves are kept with a leading #.
  EXPECT_NE(std::string::npos, text.find("Camera.Fov 0.5500000119 0.1000000015 <0.0000000000, 0.5500000119>\r\n"))
      << text;
  EXPECT_NE(std::string::npos, text.find("#Lights.Camber 3.0000000000\r\n")) << text;
  EXPECT_NE(std::string::npos, text.find("Scene.Sub.Flag 1.0000000000 (bool)\r\n")) << text;
}

// The texts of each screen row, joined in order.
std::map<float, std::string> Rows(const CachedText& text) {
  std::map<float, std::string> rows;
  // Pieces join only when their y is exactly equal, so lookups must repeat the panel's own
  // rounding.
  for (const auto& line : text.GetLines()) rows[line.y] += line.text;
  return rows;
}

TEST_F(TuningPanelTest, DrawsTheLinesAroundTheCursorWithDetailsAndBoxes) {
  qmtext::Device& d = qmtext::Device::Get();
  BitmapFont font;
  ASSERT_TRUE(font.LoadFromFile(qmtext::FontPath("NEWFONT.FNT").c_str()));
  for (auto [name, value] : std::initializer_list<std::pair<const char*, float>>{
           {"Tuning.Pos.x", 20}, {"Tuning.Pos.y", 120}, {"Tuning.FontScale", 0.5f}, {"Tuning.TabShift", 16},
           {"Tuning.ShowedParametersDispl", 3}, {"Tuning.EnableBackground", 1}, {"Tuning.BackgroundDispl.x", 2},
           {"Tuning.BackgroundDispl.y", 1}, {"Tuning.Colors.Branches.r", 1}, {"Tuning.Colors.Branches.g", 0.8f},
           {"Tuning.Colors.Leaves.g", 1}, {"Tuning.Colors.Values.r", 1}, {"Tuning.Colors.Values.g", 1},
           {"Tuning.Colors.Values.b", 1}, {"Tuning.Colors.Details.b", 1}, {"Tuning.Colors.Details.g", 0.5f},
           {"Tuning.Colors.BackgroundColor.b", 0.3f}, {"Tuning.Colors.Path.r", 1}, {"Tuning.Colors.Path.b", 1},
           {"Tuning.Colors.ActiveAdd.r", 0.5f}})
    tuning.GetValue(name) = value;
  // Set after the style values, since new leaves under Tuning can add lines above Camera.
  GoTo("Camera.Zoom");
  auto style = TuningControl::CPanelStyle::FromTuning(tuning, "Tuning");
  EXPECT_EQ(3, style.ShowedParametersDispl);
  EXPECT_TRUE(style.EnableBackground);

  CachedText text;
  text.SetFont(&font);
  d.Clear();
  ASSERT_TRUE(d.BeginScene());
  tuning.DrawPanel(text, style);
  text.Draw();
  d.EndScene();
  if (const char* dir = std::getenv("QM_SCREENSHOT_DIR")) d.Screenshot(std::string(dir) + "/panel.png");
  // The box behind the cursor line, and ink on it.
  std::vector<uint32_t> px = d.Read();
  // The line stands at Pos x + 2 levels x TabShift = 52; its box reaches 2 further left.
  EXPECT_TRUE(qmtext::ColorDistance(0xFF00004D, px[(size_t)121 * d.width + 51]) <= 2) << std::hex
                                                                                     << px[(size_t)121 * d.width + 51];
  // The box begins at x 50, so x 48 must still show the cleared black.
  EXPECT_EQ(0xFF000000u, px[(size_t)121 * d.width + 48]);
  // Counts pixels far from the box colour as glyph ink. The blue 0x4D is 77, from
  // BackgroundColor.b 0.3 x 255 = 76.5 rounded up.
  int ink = 0;
  for (int y = 122; y < 140; ++y)
    for (int x = 52; x < 300; ++x) ink += qmtext::ColorDistance(0xFF00004D, px[(size_t)y * d.width + x]) > 100;
  EXPECT_GT(ink, 200);

  std::map<float, std::string> rows = Rows(text);
  // A row is 21.5 pixels high at FontScale 0.5. Positions are cut to whole pixels before 0.5 is
  // added: one row up is 120 - 21.5 = 98.5, then 98, then 98.5.
  float step = 43 * 0.5f;
  // Path line two lines above the window; the cursor line at Pos; 3 lines either side.
  EXPECT_EQ("Camera.Zoom", rows[std::floor((float)(int)(-5 * step + 120)) + 0.5f]);
  // Looking up a wrong y with [] would add an empty row, so a misplaced path line also upsets this
  // count.
  EXPECT_EQ(1 + 7u, rows.size());
  EXPECT_EQ("Zoom = 0.5000000000 (0.1000000015 [0.0000000000 - ..])", rows[120.5f]);
  // Only the cursor row spells out step and range; other rows shorten them to two dots.
  EXPECT_EQ("Speed = 2 (..)", rows[(float)(int)(-1 * step + 120) + 0.5f]);
  EXPECT_EQ("- Camera", rows[(float)(int)(-3 * step + 120) + 0.5f]);
  EXPECT_EQ("- Lights", rows[(float)(int)(1 * step + 120) + 0.5f]);
  Keys({'I'});
  // Without clearing, the earlier lines would remain and Rows would join old and new text at the
  // same y.
  text.Clear();
  tuning.DrawPanel(text, style);
  EXPECT_EQ("Zoom = 0.5000000000 (..)", Rows(text)[120.5f]);
  GoTo("Scene.Sub.Flag");
  text.Clear();
  tuning.DrawPanel(text, style);
  EXPECT_EQ("Flag = true ", Rows(text)[120.5f]);

  font.Release();
}

}  // namespace

#include "Graphics/TexturePanel.h"

namespace {

TEST(TexturePanel, DrawsTheTextureWhereTheTuningValuesSay) {
  qmtext::Device& d = qmtext::Device::Get();
  ASSERT_TRUE(d.ok());
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3D_OK, d.device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
  D3DLOCKED_RECT r;
  ASSERT_EQ(D3D_OK, texture->LockRect(0, &r, nullptr, 0));
  // Pitch is in bytes and may exceed the 16 bytes of four pixels, so each row's start is computed
  // from it.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) static_cast<uint32_t*>(r.pBits)[y * r.Pitch / 4 + x] = 0xFF00FF00;
  texture->UnlockRect(0);
  TuningControl tuning;

  auto draw = [&] {
    d.Clear();
    ASSERT_TRUE(d.BeginScene());
    DrawTexturePanel(texture, tuning, "Debug.Panel");
    d.EndScene();
  };
  draw();  // "Enable" is 0 at first
  EXPECT_TRUE(tuning.Exists("Debug.Panel.Enable"));
  EXPECT_FALSE(tuning.Exists("Debug.Panel.X"));
  EXPECT_EQ(0xFF000000u, d.Pixel(300, 100));

  tuning.GetValue("Debug.Panel.Enable") = 1;
  draw();
  // The first enabled draw has created these entries with their defaults, which the test reads
  // back.
  EXPECT_FLOAT_EQ(200, tuning.GetValue("Debug.Panel.X"));
  EXPECT_FLOAT_EQ(300, tuning.GetValue("Debug.Panel.Height"));
  EXPECT_FLOAT_EQ(255, tuning.GetValue("Debug.Panel.Alpha"));
  EXPECT_LE(qmtext::ColorDistance(0xFF00FF00, d.Pixel(300, 100)), 2);
  EXPECT_EQ(0xFF000000u, d.Pixel(198, 100));

  tuning.GetValue("Debug.Panel.Alpha") = 128;
  // Moves the rectangle left so that it covers x 100. Alpha 128 over black turns green 255 into
  // about 128, or 0x80.
  tuning.GetValue("Debug.Panel.X") = 0;
  draw();
  EXPECT_LE(qmtext::ColorDistance(0xFF008000, d.Pixel(100, 100)), 3);
  texture->Release();
}

}  // namespace
