/*
 * Drives the debug overlay through its queueing calls, then checks either the pixels it renders or
 * the vertex and text lists it has built. The DebugInfoTest fixture prepares what the overlay
 * relies on: a font in the current folder, identity transforms and a timer with a fixed step.
 * These have to be in place before an overlay is constructed or rendered. Shapes, texts and graphs
 * are queued first, Render draws them between BeginScene and EndScene, and Clear empties the
 * queues. Console lines are the exception, as they survive Clear until their time runs out. The
 * current folder and the device are shared by the whole process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <tuple>

#include "Graphics/DebugInfo.h"
#include "TestHome.h"
#include "TextHarness.h"

namespace {

// Replaces the clock with one that advances exactly one second per query of the delta, so
// lifetimes can be counted in frames instead of measured.
class FixedDelta : public CTimer {
 public:
  double GetTime() override { return 0; }
  double GetDelta() override { return delta; }
  double delta = 1.0;
};

const D3DXCOLOR kRed(1, 0, 0, 1), kGreen(0, 1, 0, 1), kBlue(0, 0, 1, 1), kWhite(1, 1, 1, 1);

class DebugInfoTest : public ::testing::Test {
 protected:
  // The order matters: the overlay looks for its font while it is constructed, so the copy and the
  // change of folder must come first.
  void SetUp() override {
    ASSERT_TRUE(qmtext::Device::Get().ok());
    // The overlay reads its font from the current folder.
    std::string dir = qmtest::MakeTempDir("overlay");
    std::filesystem::copy_file(qmtext::FontPath("NEWFONT.FNT"), dir + "/NewFont.fnt");
    ASSERT_EQ(0, chdir(dir.c_str()));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
    // With identity transforms, world x and y equal clip coordinates, and the tests can work out
    // the pixels by hand.
    for (auto t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) sm.SetTransform(t, &identity);
    overlay = std::make_unique<CDebugInfo>();
    // The overlay's timer now takes its time from the fixture's. The overlay keeps a raw pointer
    // to it, so the timer must outlive the overlay.
    overlay->GetTimer().m_pParent = &timer;
  }
  void TearDown() override { overlay.reset(); }

  FixedDelta timer;
  std::unique_ptr<CDebugInfo> overlay;
};

// Allows a small distance, so slight rounding or blending differences do not fail a pixel check.
bool Near(uint32_t expected, uint32_t actual) { return qmtext::ColorDistance(expected, actual) <= 8; }

TEST_F(DebugInfoTest, DrawsLinesTrianglesGraphsAndConsoleAtKnownPixels) {
  qmtext::Device& d = qmtext::Device::Get();
  ASSERT_NE(nullptr, overlay->GetFont().GetTexture());
  // Identity view and projection: world x, y are clip coordinates.
  overlay->AddLine(D3DXVECTOR3(-1, 0.5f, 0.5f), D3DXVECTOR3(1, 0.5f, 0.5f), kRed);  // screen row 64
  // Screen coordinates ending in .5 are pixel centres, which puts the line squarely on row 200.
  overlay->AddLine2D(D3DXVECTOR2(10.5f, 200.5f), D3DXVECTOR2(100.5f, 200.5f), kGreen);
  // On the 512 x 256 target the corners fall near (384, 192), (486, 192) and (384, 243), so the
  // pixel (400, 200) lies well inside.
  overlay->AddTriangle(D3DXVECTOR3(0.5f, -0.5f, 0.5f), D3DXVECTOR3(0.9f, -0.5f, 0.5f), D3DXVECTOR3(0.5f, -0.9f, 0.5f),
                       kBlue);
  // Ten values go in, but a graph 10 pixels wide keeps one column for each side of its frame and
  // shows the newest eight.
  for (float v : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f, 10.f}) overlay->AddGraphValue("fps", v);
  overlay->DrawGraph(300, 10, 10, 40, "fps", 1.0f, kGreen, kWhite);
  overlay->SetConsoleLayout(20, 100, 20);
  overlay->AddConsoleLine(5, "console %d", 42);

  // The background is a grey that no queued item uses, so pixels beside an item prove that it ends
  // where it should.
  d.Clear(0xFF404040);
  ASSERT_TRUE(d.BeginScene());
  overlay->Render();
  d.EndScene();
  // Saves a picture only when the environment variable is set; the checks below do not depend on
  // it.
  if (const char* dir = std::getenv("QM_SCREENSHOT_DIR")) d.Screenshot(std::string(dir) + "/overlay.png");
  std::vector<uint32_t> px = d.Read();
  auto at = [&](int x, int y) { return px[(size_t)y * d.width + x]; };
  EXPECT_TRUE(Near(0xFFFF0000, at(256, 64))) << std::hex << at(256, 64);
  EXPECT_TRUE(Near(0xFF00FF00, at(50, 200))) << std::hex << at(50, 200);
  EXPECT_TRUE(Near(0xFF0000FF, at(400, 200))) << std::hex << at(400, 200);  // inside the triangle
  // Graph: mid line (40 - 2) / 2 + 10 + 1 = 30; the newest value 10 is at column 308.
  EXPECT_TRUE(Near(0xFF00FF00, at(308, 25))) << std::hex << at(308, 25);
  EXPECT_TRUE(Near(0xFF404040, at(308, 18)));  // above the bar of 10
  EXPECT_TRUE(Near(0xFFFFFFFF, at(305, 10)));  // top of the frame
  EXPECT_TRUE(Near(0xFFFFFFFF, at(310, 30)));  // right side of the frame
  // Console: one line, its box from (15, 95) to (20 + width + 5, 123) in black, its text inside.
  EXPECT_EQ(120, overlay->GetConsoleCursorY());
  int width = overlay->GetTextWidth("console 42");
  EXPECT_GT(width, 100);
  EXPECT_EQ(width, overlay->GetConsoleWidth());
  EXPECT_TRUE(Near(0xFF000000, at(16, 96)));
  EXPECT_TRUE(Near(0xFF000000, at(20 + width + 3, 121)));
  EXPECT_TRUE(Near(0xFF404040, at(20 + width + 7, 110)));
  EXPECT_TRUE(Near(0xFF404040, at(16, 125)));
  // Counts pure white pixels in the text area. The bound of 30 is loose on purpose: it proves that
  // glyphs were drawn without fixing their shapes.
  int ink = 0;
  for (int y = 100; y < 120; ++y)
    for (int x = 20; x < 20 + width; ++x) ink += at(x, y) == 0xFFFFFFFF;
  EXPECT_GT(ink, 30);
}

TEST_F(DebugInfoTest, NothingQueuedDrawsNothing) {
  qmtext::Device& d = qmtext::Device::Get();
  // The console is placed but holds no lines, so not even its black background box may appear.
  overlay->SetConsoleLayout(20, 100, 20);
  d.Clear(0xFF404040);
  ASSERT_TRUE(d.BeginScene());
  overlay->Render();
  d.EndScene();
  for (uint32_t p : d.Read()) ASSERT_EQ(0xFF404040u, p);
}

TEST_F(DebugInfoTest, LinesAreIndexedInOrder) {
  overlay->AddLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), kRed);
  overlay->AddLine(D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, 1, 0), kRed);
  EXPECT_EQ(4u, overlay->GetLines().GetVertices().size());
  // Each line adds its own two vertices, and the second line's indices continue at 2. Vertices are
  // not shared between lines.
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), overlay->GetLines().GetIndices());
  EXPECT_EQ(0xFFFF0000u, overlay->GetLines().GetVertices()[0].color);
  overlay->Clear();
  EXPECT_TRUE(overlay->GetLines().GetVertices().empty());
}

TEST_F(DebugInfoTest, MeshBuffersGrowByAFifth) {
  CDebugInfo::LineMesh mesh;
  // The requests run in order on one mesh. A request beyond the capacity reserves a fifth more,
  // rounded down: 3 gives 3.6 and so 3, 10 gives 12. The last request, 50, fits in 120 and must
  // not shrink the buffers.
  for (auto [request, capacity] : {std::pair{2, 2}, {3, 3}, {10, 12}, {100, 120}, {50, 120}}) {
    mesh.EnsureCapacity(request, request);
    EXPECT_EQ(capacity, mesh.GetVertexCapacity()) << request;
    EXPECT_EQ(capacity, mesh.GetIndexCapacity()) << request;
  }
}

TEST_F(DebugInfoTest, ConsoleLinesLiveForTheirSecondsOfOverlayTime) {
  overlay->SetConsoleLayout(10, 50, 15);
  overlay->AddConsoleLine(2, "a");
  overlay->AddConsoleLine(3, "b %s", "c");
  std::vector<int> shown;
  // Each frame uses up one second, and a line is gone in the frame that brings it to 0. So "a"
  // with 2 seconds shows once and "b c" with 3 seconds shows twice.
  for (int frame = 0; frame < 4; ++frame) {
    qmtext::Device& d = qmtext::Device::Get();
    ASSERT_TRUE(d.BeginScene());
    overlay->Render();
    d.EndScene();
    // Turns the cursor position back into a number of lines: two lines leave it at 80, and (80 -
    // 50) / 15 = 2.
    shown.push_back((overlay->GetConsoleCursorY() - 50) / 15);
    // Clear sends the cursor back to the top but keeps unexpired console lines, otherwise the
    // second frame would show none.
    overlay->Clear();
    EXPECT_EQ(50, overlay->GetConsoleCursorY());
  }
  EXPECT_EQ((std::vector<int>{2, 1, 0, 0}), shown);
  EXPECT_TRUE(overlay->GetConsoleLines().empty());
}

TEST_F(DebugInfoTest, TextsAnchoredInSpace) {
  overlay->SetConsoleLayout(0, 0, 17);
  overlay->AddText3D(D3DXVECTOR3(0, 0, 0.5f), "one\ntwo", kWhite, 1);
  // Under the identity transforms this point has a negative depth, in front of the near plane, so
  // its text must be dropped.
  overlay->AddText3D(D3DXVECTOR3(0, 0, -0.5f), "behind", kWhite, 1);
  qmtext::Device& d = qmtext::Device::Get();
  ASSERT_TRUE(d.BeginScene());
  overlay->Render();
  d.EndScene();
  const auto& lines = overlay->GetText3D().GetLines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("one", lines[0].text);
  EXPECT_EQ("two", lines[1].text);
  // The origin projects to the middle of the target, plus half a pixel. The line break splits the
  // text, and the second part sits one console line height, 17, lower.
  EXPECT_FLOAT_EQ(256.5f, lines[0].x);
  EXPECT_FLOAT_EQ(128.5f, lines[0].y);
  EXPECT_FLOAT_EQ(128.5f + 17, lines[1].y);
}

TEST_F(DebugInfoTest, GraphShowsOnlyTheNewestValuesThatFit) {
  for (int i = 0; i < 20; ++i) overlay->AddGraphValue("g", (float)i);
  overlay->DrawGraph(0, 0, 10, 20, "g", 1, kGreen, kWhite);
  const auto& v = overlay->GetScreenLines().GetVertices();
  // Two vertices for each of the 8 bars that fit in width 10, and for each of the 4 sides of the
  // frame.
  ASSERT_EQ(2u * (8 + 4), v.size());
  EXPECT_FLOAT_EQ(8, v[0].x);              // newest at the right
  // The result, -9, lies above the graph's top edge: tall bars are not cut off at the frame.
  EXPECT_FLOAT_EQ(10 - 19, v[1].y);        // mid 10, value 19 upward
  EXPECT_FLOAT_EQ(1, v[14].x);             // the eighth value at column 1
  overlay->Clear();
  overlay->DrawGraph(0, 0, 10, 20, "none", 1, kGreen, kWhite);
  EXPECT_EQ(8u, overlay->GetScreenLines().GetVertices().size());  // only the frame
  EXPECT_EQ(1u, overlay->GetText().GetLines().size());            // and the name
}

TEST_F(DebugInfoTest, MessagesAreFormattedAndCleared) {
  overlay->AddMessage("%s=%d", "x", 3);
  ASSERT_TRUE(overlay->HasMessages());
  EXPECT_EQ("x=3", overlay->GetMessages()[0]);
  overlay->AddConsoleLine(1, "%s", std::string(5000, 'y').c_str());
  // Formatted text is cut at 2046 characters, so a longer message is shortened instead of growing
  // without limit.
  EXPECT_EQ(2046u, overlay->GetConsoleLines().back().text.size());
  overlay->Clear();
  EXPECT_FALSE(overlay->HasMessages());
  // Characters without a glyph add no width.
  EXPECT_EQ(0, overlay->GetTextWidth("\x7F\x80"));
}

// Does not use the fixture, because the fixture would supply the font whose absence is tested
// here.
TEST(DebugInfoNoFont, LogsAndStillDrawsLines) {
  qmtext::Device& d = qmtext::Device::Get();
  ASSERT_TRUE(d.ok());
  ASSERT_EQ(0, chdir(qmtest::MakeTempDir("nofont").c_str()));
  // The log is shared and keeps growing, so the search starts at its present end to find only what
  // this constructor writes.
  size_t before = g_Log.GetText().size();
  CDebugInfo overlay;
  EXPECT_NE(std::string::npos, g_Log.GetText().find("CDebugInfo: FAILED to find any fonts\n", before));
  overlay.AddLine2D(D3DXVECTOR2(0.5f, 5.5f), D3DXVECTOR2(50.5f, 5.5f), kRed);
  // Queued texts must not upset Render when there is no font; the line next to them still has to
  // appear.
  overlay.AddText(10, 10, "text", kWhite, false);
  overlay.AddText(10, 30, "now", kWhite, true);
  EXPECT_EQ(0, overlay.GetTextWidth("text"));
  d.Clear();
  ASSERT_TRUE(d.BeginScene());
  overlay.Render();
  d.EndScene();
  EXPECT_TRUE(Near(0xFFFF0000, d.Pixel(20, 5)));
}

// ---- Shapes ----------------------------------------------------------------

using Segment = std::tuple<float, float, float, float, float, float>;

// Puts the two ends of each line in a fixed order and sorts the lines, so two shapes compare equal
// whatever order or direction they were drawn in. A multiset keeps duplicates, so a line drawn
// twice still counts as a difference.
std::multiset<Segment> Segments(const CDebugInfo& o) {
  std::multiset<Segment> out;
  const auto& v = o.GetLines().GetVertices();
  for (size_t i = 0; i + 1 < v.size(); i += 2) {
    auto a = std::make_tuple(v[i].x, v[i].y, v[i].z), b = std::make_tuple(v[i + 1].x, v[i + 1].y, v[i + 1].z);
    if (b < a) std::swap(a, b);
    out.insert(std::tuple_cat(a, b));
  }
  return out;
}

size_t LineCount(const CDebugInfo& o) { return o.GetLines().GetVertices().size() / 2; }

TEST_F(DebugInfoTest, ShapeLineCounts) {
  D3DXVECTOR3 c(1, 2, 3), axis(0, 0, 1);
  // The shape is added through a stored call, so that the loop can clear the overlay just before.
  // A grid of 2 x 3 cells needs 3 + 4 = 7 lines, and a grid with no cells in one direction draws
  // nothing.
  struct Case {
    const char* name;
    std::function<void()> add;
    size_t lines;
  } cases[] = {
      {"sphere", [&] { overlay->AddSphere(c, 2, kRed); }, 120},
      {"cone", [&] { overlay->AddCone(c, D3DXVECTOR3(1, 0, 0), 2, 1, kRed); }, 41},
      {"cylinder", [&] { overlay->AddCylinder(c, axis, 2, 1, false, false, kRed, 0); }, 240},
      {"cylinder with spokes", [&] { overlay->AddCylinder(c, axis, 2, 1, true, true, kRed, 0); }, 400},
      {"grid 2 x 3", [&] { overlay->AddGrid(c, 4, 6, 2, 3, kRed); }, 7},
      {"grid 0 x 3", [&] { overlay->AddGrid(c, 4, 6, 0, 3, kRed); }, 0},
      {"diamond", [&] { overlay->AddDiamond(c, 2, kRed); }, 12},
      {"circle", [&] { overlay->AddCircle(c, axis, 1, kRed); }, 40},
  };
  for (const Case& k : cases) {
    overlay->Clear();
    k.add();
    EXPECT_EQ(k.lines, LineCount(*overlay)) << k.name;
  }
}

TEST_F(DebugInfoTest, BoxesAndDiamondCorners) {
  overlay->AddAxisBox(D3DXVECTOR3(10, 20, 30), 2, 3, 4, kRed);
  ASSERT_EQ(12u, LineCount(*overlay));
  // Sizes are full extents around the centre: 20 with height 3 gives 18.5 and 21.5. These halves
  // are exact in floating point, so == is fine.
  for (const auto& v : overlay->GetLines().GetVertices()) {
    EXPECT_TRUE(v.x == 9 || v.x == 11);
    EXPECT_TRUE(v.y == 18.5f || v.y == 21.5f);
    EXPECT_TRUE(v.z == 28 || v.z == 32);
  }
  std::multiset<Segment> axisBox = Segments(*overlay);
  overlay->Clear();
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  overlay->AddBox(D3DXVECTOR3(10, 20, 30), D3DXVECTOR3(2, 3, 4), identity, kRed);
  EXPECT_EQ(axisBox, Segments(*overlay));

  overlay->Clear();
  overlay->AddDiamond(D3DXVECTOR3(10, 20, 30), 2, kRed);
  std::set<float> zs;
  for (const auto& v : overlay->GetLines().GetVertices()) {
    zs.insert(v.z);
    // Only the middle ring is a square in x and y. The two tips lie 1.5 above and below it, three
    // quarters of the size 2.
    if (v.z == 30) {
      EXPECT_TRUE(v.x == 9 || v.x == 11);
      EXPECT_TRUE(v.y == 19 || v.y == 21);
    }
  }
  EXPECT_EQ((std::set<float>{28.5f, 30, 31.5f}), zs);
}

TEST_F(DebugInfoTest, ArrowAlongZAndDegenerateShapes) {
  overlay->AddArrow(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 5), kRed);
  const auto& t = overlay->GetTriangles().GetVertices();
  ASSERT_EQ(18u, t.size());
  EXPECT_FLOAT_EQ(6, t[2].z);  // the tip, one unit beyond the end
  // u comes from the y axis: the first head triangle spreads along x.
  EXPECT_FLOAT_EQ(0.5f, std::fabs(t[0].x));
  overlay->Clear();
  // Shapes without a usable direction: an arrow of zero length cannot be normalised, and a cone
  // along y is parallel to the axis that often serves as the helper for a cross product. Neither
  // may produce NaN.
  overlay->AddArrow(D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(1, 1, 1), kRed);
  overlay->AddCone(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), 1, 1, kRed);
  for (const auto& v : overlay->GetTriangles().GetVertices()) EXPECT_FALSE(std::isnan(v.x));
  for (const auto& v : overlay->GetLines().GetVertices()) EXPECT_FALSE(std::isnan(v.x));
}

}  // namespace
