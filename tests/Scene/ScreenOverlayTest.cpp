// Screen helpers, the object-information overlay's pick cycling and page, and
// the scene's tuning bindings.
#include <gtest/gtest.h>

#include "Graphics/DebugInfo.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/ObjectInformation.h"
#include "Scene/Scene.h"
#include "SceneHarness.h"
#include "Utils/TuningControl.h"

using qmtest::ScenePackBuilder;

namespace {

// Fixture for the projection helpers. SetUp loads a scene whose one camera stands at y = -10 and
// applies it to the device, because ProjectToScreen gets only the device and a world matrix and
// has to find the view there.
class Screen : public ::testing::Test, public qmscenetest::SceneFixture {
 protected:
  void SetUp() override {
    ScenePackBuilder b;
    b.AddCamera("Cam", {0, -10, 0}, 1.5707964f, 1.0f, 1.0f, 100.0f);
    WritePack(b, "Test.sss");
    scene->Load("Test.sss", nullptr);
    scene->GetCurrentCamera()->Apply(device());
    // An odd width and height: the halves are rounded down.
    D3DVIEWPORT9 viewport = {1, 2, 63, 61, 0.0f, 1.0f};
    // Set after Apply, so this viewport is the one in force when the tests project. Its origin (1,
    // 2) is not zero, which makes a forgotten offset show up in the results.
    device()->SetViewport(&viewport);
  }
  // Projects the origin of an object moved to (x, y, z). The call has to return 0 for a point
  // behind the eye too, since the tests send one through here.
  ScreenPoint Project(float x, float y, float z) {
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, x, y, z);
    ScreenPoint p{};
    EXPECT_EQ(ProjectToScreen(device(), world, &p), 0);
    return p;
  }
  std::unique_ptr<Scene> scene = std::make_unique<Scene>(device());
};

// The point lies on the view axis, so it must land in the middle of the viewport: 63 / 2 gives 31
// and 61 / 2 gives 30, each added to the viewport's origin.
TEST_F(Screen, TheViewCentreLandsOnTheRoundedDownHalves) {
  ScreenPoint p = Project(0, 10, 0);
  EXPECT_FLOAT_EQ(p.x, 1.0f + 31.0f);
  EXPECT_FLOAT_EQ(p.y, 2.0f + 30.0f);
  EXPECT_GT(p.depth, 0.0f);
  // The eye is at y = -10 and the point at y = 10, so the view depth is 20 and rhw is its
  // reciprocal.
  EXPECT_FLOAT_EQ(p.rhw, 1.0f / 20.0f);
  EXPECT_TRUE(IsOnScreen(device(), p));
}

TEST_F(Screen, EdgesAndPointsBehindTheEyeAreNotOnScreen) {
  ScreenPoint p = Project(0, 10, 0);
  p.x = 1.0f + 63.0f;  // exactly on the right edge
  EXPECT_FALSE(IsOnScreen(device(), p));
  p.x = 1.0f + 62.9f;
  EXPECT_TRUE(IsOnScreen(device(), p));
  // x is still 63.9 from the step before, so y alone decides the next two answers.
  p.y = 2.0f + 61.0f;  // the bottom edge
  EXPECT_FALSE(IsOnScreen(device(), p));
  // Just above the viewport's top, which is at y = 2.
  p.y = 1.9f;
  EXPECT_FALSE(IsOnScreen(device(), p));
  // 20 units behind the eye. The depth is clamped to the far limit, and the point must be refused
  // although its depth is a legal value.
  ScreenPoint behind = Project(0, -30, 0);
  EXPECT_LE(behind.depth, 1.0f);  // lowered to MaxZ
  EXPECT_FALSE(IsOnScreen(device(), behind));
}

// A geometry object whose pick answer is given.
class FixedPick : public GeomObject {
 public:
  // The tests never hand these objects to the overlay; constructing one through GeomObject has to
  // be enough for a pick to find it.
  FixedPick(const std::string& name, float distance) : GeomObject(name), distance(distance) {}
  // Answers a hit for x = 10 whatever y is, and a miss elsewhere. A distance of 0 is a miss, but a
  // negative one is reported as a hit, so the overlay itself has to sort it out. The out pointer
  // may be null.
  bool PickDistance(int x, int, float* out) override {
    if (x != 10 || distance == 0.0f) return false;
    if (out) *out = distance;
    return true;
  }
  float distance;
};

// The overlay is a singleton, so a selection would carry over from one test to the next; it is
// cleared before and after each.
class Overlay : public ::testing::Test, public qmscenetest::SceneFixture {
 protected:
  void SetUp() override { overlay.Select(nullptr); }
  void TearDown() override { overlay.Select(nullptr); }
  ObjectInformationOverlay& overlay = ObjectInformationOverlay::GetInstance();
};

// Picks four times at one point. Each pick starts from the current selection and moves to the next
// greater distance, and after the farthest it starts again at the nearest.
TEST_F(Overlay, RepeatedPicksStepFromTheNearestHitToTheNext) {
  // Registered out of distance order.
  FixedPick seven("Seven", 7), five("Five", 5), nine("Nine", 9), zero("Zero", -1);
  std::vector<std::string> picked;
  for (int i = 0; i < 4; ++i) {
    overlay.HandlePick(0, 10, 10);
    ASSERT_TRUE(overlay.GetSelected());
    picked.push_back(overlay.GetSelected()->GetName());
  }
  // "Zero" answers with distance -1 and is never chosen, so hits that are not in front of the eye
  // do not take part in the cycle.
  EXPECT_EQ(picked, (std::vector<std::string>{"Five", "Seven", "Nine", "Five"}));
  // Selecting sets the debug flags and moving on clears them, so "Nine", selected one pick
  // earlier, is back at 0.
  EXPECT_EQ(five.GetDebugFlags(), 0x3F);
  EXPECT_EQ(nine.GetDebugFlags(), 0);
  // Mode 1 hides the selection.
  overlay.HandlePick(1, 0, 0);
  // The pick was made at x = 0, where no FixedPick answers, so mode 1 works on the selection and
  // not on what lies under the cursor.
  EXPECT_FALSE(five.IsVisible());
  overlay.Select(nullptr);
  EXPECT_EQ(five.GetDebugFlags(), 0);
}

// Losing the font may cost the text but not the picking. The last call has no expectation after
// it: the page only has to get through without a font.
TEST_F(Overlay, AMissingFontIsReportedAndTheOverlayGoesOnWithoutText) {
  overlay.ReloadFont();
  EXPECT_FALSE(overlay.HasFont());
  EXPECT_NE(NewLog().find("Object information: font \"NewFont.fnt\" not loaded, no text\n"), std::string::npos);
  FixedPick still("Still", 2);
  overlay.HandlePick(0, 10, 10);
  EXPECT_EQ(overlay.GetSelected(), &still);
  overlay.DrawObjectPage();
}

// With a single hit there is no next one to step to, so the second pick clears the selection
// instead of choosing the same object again.
TEST_F(Overlay, PickingTheOnlyHitAgainDeselectsIt) {
  FixedPick only("Only", 3);
  overlay.HandlePick(0, 10, 10);
  EXPECT_EQ(overlay.GetSelected(), &only);
  overlay.HandlePick(0, 10, 10);
  EXPECT_EQ(overlay.GetSelected(), nullptr);
  EXPECT_EQ(only.GetDebugFlags(), 0);
}

// The page's text goes to CDebugInfo as messages, where the test reads it back. The box gets two
// parts with different vertex formats.
TEST_F(Overlay, ThePageDescribesEachPart) {
  ScenePackBuilder b;
  b.AddMaterial("Red", {1, 0, 0, 1});
  ScenePack::GeomObject* object = b.AddBox("Box", {0, 0, 0}, {1, 1, 1}, "Red");
  // Three zeroed vertices of 40 bytes: format 0x212 is position (12), normal (12) and two texture
  // coordinate pairs (16).
  std::string two(3 * 40, '\0');
  // The index string needs its explicit length of 6, because the literal contains zero bytes and
  // would otherwise end at the first one. It holds the 16-bit indices 0, 1, 2.
  b.AddMesh(object, "", 0x212, 3, two, 3, std::string("\0\0\1\0\2\0", 6));
  WritePack(b, "Test.sss");
  Scene scene(device());
  scene.Load("Test.sss", nullptr);
  overlay.Select(scene.FindGeomObject("Box"));
  CDebugInfo& debug = CDebugInfo::GetInstance();
  // Messages from earlier code may still be in the list, so just those added after this count are
  // compared.
  const size_t before = debug.GetMessages().size();
  overlay.DrawObjectPage();
  std::vector<std::string> lines(debug.GetMessages().begin() + (long)before, debug.GetMessages().end());
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "Object: Box");
  EXPECT_EQ(lines[3], "Parent: SceneRoot");
  EXPECT_EQ(lines[4], "Visible: true");
  // A box has four vertices and two triangles for each of its six sides, hence 24 and 12.
  EXPECT_EQ(lines[5], "Mesh 0: [faces: 12   vertices: 24   material: Red   maps: ");
  EXPECT_EQ(lines[7], "   format: S: POSITION NORMAL TEXCOORD0(2) \n");
  EXPECT_EQ(lines[8], "   material props: (D 0.00 0.00 0.00 1.00, A 0.00 0.00 0.00 1.00, S 0.00 0.00 0.00 1.00)");
  EXPECT_EQ(lines[9], "]");
  // The second part's material was missing from the scene: a default one of that name.
  EXPECT_EQ(DescribeVertexFormat(scene.FindGeomObject("Box")->GetMesh(1)),
            "S: POSITION NORMAL TEXCOORD0(2) TEXCOORD1(2) ");
  // The selected box belongs to the local scene, which is destroyed at the end of this body and
  // before TearDown, so it is deselected while it still exists.
  overlay.Select(nullptr);
}

// Full stops separate the levels of a tuning name, so one inside a light's name would add a false
// level. Each space or full stop turns into one underscore.
TEST(Tuning, NamesLoseSpacesAndFullStops) {
  EXPECT_EQ(SanitizeTuningName("Lamp 1.a"), "Lamp_1_a");
  EXPECT_EQ(SanitizeTuningName("Plain"), "Plain");
}

class TuningBinding : public ::testing::Test, public qmscenetest::SceneFixture {};

// BindTuning makes a value for each light setting that has none yet and takes over a value that is
// already there. Bindings then carry values back into the light.
TEST_F(TuningBinding, LightValuesAreMadeAndBound) {
  ScenePackBuilder b;
  ScenePack::Light* lamp = b.AddLight("Lamp 1.a", ScenePack::Light::POINT, {0, 0, 0}, {0.5f, 0.25f, 1, 1}, 80.0f);
  // Differs from the diffuse red of 0.5, so the check further down can tell whether specular was
  // replaced.
  lamp->mutable_specular()->set_r(0.9f);
  b.AddLight("Off", ScenePack::Light::POINT, {0, 0, 0}, {1, 1, 1, 1});
  WritePack(b, "Test.sss");
  Scene scene(device());
  scene.Load("Test.sss", nullptr);
  TuningControl tuning;
  // Writing through GetValue creates the entry. It has to come before BindTuning, which would
  // otherwise make Enable from the light's own state.
  tuning.GetValue("Scene.Off.Enable") = 0.0f;  // a saved value wins
  scene.BindTuning("Scene.", &tuning);
  EXPECT_TRUE(tuning.Exists("Scene.Lamp_1_a.AttenuationConst"));
  EXPECT_FLOAT_EQ(tuning.GetValue("Scene.Lamp_1_a.Range"), 80.0f);
  EXPECT_FLOAT_EQ(tuning.GetValue("Scene.Lamp_1_a.Enable"), 1.0f);
  EXPECT_FLOAT_EQ(tuning.GetValue("Scene.Lamp_1_a.Color.g"), 0.25f);
  // The scene still knows the light by its original name; just the tuning names are changed.
  Light* light = scene.FindLight("Lamp 1.a");
  // The colour binding runs at once: specular becomes the diffuse colour.
  EXPECT_FLOAT_EQ(light->GetD3DLight().Specular.r, 0.5f);
  EXPECT_FLOAT_EQ(light->GetD3DLight().Specular.a, 1.0f);
  EXPECT_TRUE(light->IsEnabled());
  EXPECT_FALSE(scene.FindLight("Off")->IsEnabled());
  // The value is written first and its binding then fired by the full name, which copies 3.0 into
  // the light's Attenuation1.
  tuning.GetValue("Scene.Lamp_1_a.AttenuationLinear") = 3.0f;
  tuning.FireBindings("Scene.Lamp_1_a.AttenuationLinear");
  EXPECT_FLOAT_EQ(light->GetD3DLight().Attenuation1, 3.0f);
}

}  // namespace
