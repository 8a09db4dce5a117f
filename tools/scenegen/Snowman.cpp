// ---- Index ----
// Tracks; Poses (walk cycles and the acted clips); Meshes; Rig.
//
// The snowman's single timeline: 266 keys (frames 0..265, 30 per second)
// on every animated object. Walks are on the spot: the player moves the root
// at 800 mm/s during the walk cycles, so a boot on the ground slides back
// 53.3 mm a frame (533 a step) against the root.
#include <cmath>
#include <string>
#include <vector>

#include "Layout.h"

namespace scenegen {

namespace {

// The last frame, not the count: the loop in BuildSnowman includes it, which makes 266 keys.
constexpr int kFrames = 265;
// kStride is half the way a boot covers on the ground: it goes from 80 + 266 = 346 to 80 - 266 =
// -186, 532 in ten frames.
constexpr float kBootX = 165, kBootY = 80, kStride = 266;

// ---- Tracks ----

// Piecewise smooth curve through (frame, value) keys, flat at the keys.
class Track {
 public:
  // Needs at least one key, with frames in ascending order, since the lookup takes the first
  // segment whose end is not before f.
  Track(std::initializer_list<std::pair<float, float>> keys) : keys_(keys) {}
  // Before the first key the first value holds, after the last key the last one, so a track can
  // cover just the frames where something moves.
  float operator()(float f) const {
    if (f <= keys_.front().first) return keys_.front().second;
    for (size_t i = 0; i + 1 < keys_.size(); ++i) {
      const auto &a = keys_[i], &b = keys_[i + 1];
      if (f <= b.first) {
        float t = (f - a.first) / (b.first - a.first);
        // The slope is 0 at both ends, so segments join without a jerk. With keys (24, 0) and (29,
        // 0.18), frame 25 has t = 0.2, eased to 0.104, and gives about 0.019.
        t = t * t * (3 - 2 * t);
        return a.second + (b.second - a.second) * t;
      }
    }
    return keys_.back().second;
  }

 private:
  std::vector<std::pair<float, float>> keys_;
};

// The axes are separate tracks, so they may have keys at different frames.
struct Vec3Track {
  Track x, y, z;
  Vec3 operator()(float f) const { return {x(f), y(f), z(f)}; }
};

// ---- Poses ----

struct Boot {
  float y = kBootY, z = 0, pitch = 0;
};

// The defaults are the rest pose itself: Rest returns them unchanged, and ActPose leaves at rest
// what it does not set. Angles are radians, lengths millimetres.
struct Pose {
  float yaw = 0;                 // whole body (Dummy_snowman01)
  float lean = 0, bob = 0, roll1 = 0;  // bottom ball (lean about the ground)
  float pitch2 = 0, roll2 = 0;   // middle ball
  float headYaw = 0, headPitch = 0, headRoll = 0;
  Vec3 handR{640, 80, 800}, handL{-640, 80, 800};  // targets in the body frame
  Boot bootL, bootR;
  float hat = 0;                 // 0 on the head, 1 in the right hand
  Vec3 aim{0, 0.2f, -1};         // the cracker's firing axis
};

Pose Rest() { return Pose{}; }

// One forward step cycle at frame f of 2..22 (periodic with 20).
Boot CycleBoot(float f) {
  // Wraps f into 2 up to 22: 28 becomes 8, and 1 becomes 21. The added 40 keeps the argument of
  // fmod positive for frames a little below 0.
  f = std::fmod(f - 2 + 40, 20.0f) + 2;
  Boot b;
  if (f >= 8 && f <= 18) {  // on the ground, sliding back with the walk
    float s = (f - 8) / 10;
    b.y = kBootY + kStride - 2 * kStride * s;
  } else {
    // The swing lasts ten frames across the wrap: 18 to 22 gives s from 0 to 0.4, and 2 to 8
    // carries on from 0.4 to 1. It starts and ends where the ground phase ends and starts, so the
    // boot does not jump.
    float s = (f >= 18 ? f - 18 : f + 2) / 10;
    float sm = s * s * (3 - 2 * s);
    b.y = kBootY - kStride + 2 * kStride * sm;
    b.z = 110 * std::sin(kPi * s);
    b.pitch = 0.3f * std::sin(kPi * s);
  }
  return b;
}

Pose Cycle(float f, bool backward) {
  Pose p;
  p.bootL = CycleBoot(f);
  // Half a period later than the left boot, so one boot stands while the other swings.
  p.bootR = CycleBoot(f + 10);
  if (backward) {
    for (Boot* b : {&p.bootL, &p.bootR}) {
      // Mirrors the path about the rest position: 346 becomes -186, so the standing boot slides
      // forward instead of back.
      b->y = 2 * kBootY - b->y;
      b->pitch = -b->pitch * 0.5f;
    }
  }
  float ph = 2 * kPi * (f - 8) / 20;
  float s = std::sin(kPi * (f - 8) / 10);
  // The square gives two rises a cycle: 0 at frames 8 and 18, when the boots are farthest apart,
  // and 30 at frame 13, when the standing boot is under the body.
  p.bob = 30 * s * s;
  p.roll2 = 0.07f * std::sin(ph);
  p.headRoll = -0.04f * std::sin(ph);
  // At frame 8 the left boot is in front and the right hand swings forward with it. The sign flips
  // for walking backward because the boots are mirrored there.
  float swing = (backward ? -1.0f : 1.0f) * 140 * std::cos(ph);
  p.handR.y += swing;
  p.handL.y -= swing;
  p.lean = backward ? -0.03f : 0.04f;
  return p;
}

Boot MixBoot(const Boot& a, const Boot& b, float t) {
  return {a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.pitch + (b.pitch - a.pitch) * t};
}

// The result starts from the rest pose, so a field added to Pose has to be mixed here too or it
// would snap to its rest value during blends.
Pose MixPose(const Pose& a, const Pose& b, float t) {
  Pose p;
  auto m = [t](float x, float y) { return x + (y - x) * t; };
  p.yaw = m(a.yaw, b.yaw);
  p.lean = m(a.lean, b.lean);
  p.bob = m(a.bob, b.bob);
  p.roll1 = m(a.roll1, b.roll1);
  p.pitch2 = m(a.pitch2, b.pitch2);
  p.roll2 = m(a.roll2, b.roll2);
  p.headYaw = m(a.headYaw, b.headYaw);
  p.headPitch = m(a.headPitch, b.headPitch);
  p.headRoll = m(a.headRoll, b.headRoll);
  p.handR = Lerp(a.handR, b.handR, t);
  p.handL = Lerp(a.handL, b.handL, t);
  p.bootL = MixBoot(a.bootL, b.bootL, t);
  p.bootR = MixBoot(a.bootR, b.bootR, t);
  p.hat = m(a.hat, b.hat);
  p.aim = Lerp(a.aim, b.aim, t);
  return p;
}

// Frames 0..24 (forward) or 50..74 (backward, g = frame - 51 on the cycle).
Pose WalkPose(int k) {
  bool back = k >= 50;
  int start = back ? 50 : 0;
  int c0 = start + 2, c1 = start + 22;
  // Shifts the backward cycle so that frames 52 to 72 play cycle frames 1 to 21. Both walks span
  // 20 frames, one full period, so the last cycle pose equals the first and the clip can loop.
  float g = back ? k - 51.0f : static_cast<float>(k);
  float g0 = back ? 1.0f : 2.0f, g1 = back ? 21.0f : 22.0f;
  // Blends in over two frames: start is the rest pose, start + 1 half way, start + 2 the cycle
  // itself.
  if (k <= c0) return MixPose(Rest(), Cycle(g0, back), static_cast<float>(k - start) / 2);
  if (k <= c1) return Cycle(g, back);
  // The stop: the left boot lands at the first frame, the rest by the second.
  Pose from = Cycle(g1, back);
  Pose p = MixPose(from, Rest(), static_cast<float>(k - c1) / 2);
  p.bootL = Boot{};
  return p;
}

// The acted clips (look and cracker groups).
Pose ActPose(int k) {
  const float f = static_cast<float>(k);
  static const Track yaw{{74, 0}, {80, 0}, {81, 0.1f}, {83, 0}, {84, -0.1f}, {86, 0}, {265, 0}};
  static const Track lean{{24, 0}, {29, 0.18f}, {33, 0.18f}, {37, 0}, {92, 0}, {96, 0.08f}, {100, 0.08f}, {104, 0},
                          {200, 0}, {206, 0.10f}, {220, 0.10f}, {225, 0}, {265, 0}};
  static const Track pitch2{{24, 0}, {29, 0.50f}, {33, 0.50f}, {37, 0}, {40, 0}, {44, 0.08f}, {50, 0},
                            {92, 0}, {96, 0.18f}, {100, 0.18f}, {104, 0},
                            {168, 0}, {173, -0.06f}, {178, 0.04f}, {185, 0},
                            {200, 0}, {206, 0.32f}, {220, 0.32f}, {225, 0}, {265, 0}};
  static const Track roll2{{225, 0}, {232, 0.12f}, {240, -0.12f}, {248, 0.12f}, {256, -0.10f}, {265, 0}};
  static const Track headYaw{{74, 0}, {80, 0}, {81, 0.39f}, {82, 0.39f}, {83, 0}, {84, -0.39f}, {85, -0.39f}, {86, 0},
                             {92, 0}, {140, 0}, {150, -0.25f}, {173, -0.2f}, {180, 0}, {200, 0}, {265, 0}};
  static const Track headPitch{{24, 0}, {29, -0.25f}, {33, -0.25f}, {37, -0.1f}, {40, 0.05f}, {44, 0.15f}, {50, 0},
                               {74, 0}, {80, 0.15f}, {86, 0.15f}, {92, 0},
                               {150, 0}, {158, 0.25f}, {172, 0.28f}, {175, 0.45f}, {182, 0.1f}, {200, 0},
                               {206, -0.2f}, {220, -0.2f}, {225, 0}, {265, 0}};
  static const Track headRoll{{104, 0}, {112, 0.15f}, {125, 0.15f}, {135, 0}, {225, 0}, {232, 0.15f}, {240, -0.15f},
                              {248, 0.15f}, {256, -0.12f}, {265, 0}};
  // Right hand: toy, branches, switch, hat, gramophone.
  static const Vec3Track handR{
      {{24, 640}, {31, 130}, {37, 200}, {44, 80}, {50, 640}, {92, 640}, {96, 70}, {98, 70}, {100, 70}, {104, 640},
       {116, 130}, {122, 130}, {128, 380}, {140, 580}, {184, 580}, {190, 130}, {194, 130}, {200, 640},
       {204, -60}, {208, -60}, {212, -60}, {216, -60}, {220, 20}, {225, 640}, {232, 600}, {248, 600}, {265, 640}},
      {{24, 80}, {31, 540}, {37, 380}, {44, 540}, {50, 80}, {92, 80}, {96, 610}, {98, 630}, {100, 610}, {104, 80},
       {116, 30}, {122, 30}, {128, 240}, {140, 200}, {184, 200}, {190, 30}, {194, 30}, {200, 80},
       {204, 540}, {206, 600}, {208, 540}, {210, 480}, {212, 540}, {214, 600}, {216, 540}, {220, 600}, {225, 80},
       {232, 200}, {248, 200}, {265, 80}},
      {{24, 800}, {31, 420}, {37, 960}, {44, 1260}, {50, 800}, {92, 800}, {96, 1120}, {98, 990}, {100, 1090}, {104, 800},
       {116, 1660}, {122, 1660}, {128, 1820}, {140, 1150}, {184, 1150}, {190, 1660}, {194, 1660}, {200, 800},
       {204, 880}, {206, 940}, {208, 1000}, {210, 940}, {212, 880}, {214, 940}, {216, 1000}, {220, 880}, {225, 800},
       {232, 900}, {248, 900}, {265, 800}}};
  static const Vec3Track handL{
      {{104, -640}, {140, -640}, {152, -160}, {170, -160}, {173, -150}, {178, -220}, {188, -640}, {225, -640},
       {232, -600}, {248, -600}, {265, -640}},
      {{104, 80}, {140, 80}, {152, 430}, {170, 440}, {173, 400}, {178, 300}, {188, 80}, {225, 80}, {232, 200}, {248, 200},
       {265, 80}},
      {{104, 800}, {140, 800}, {152, 1220}, {170, 1240}, {173, 1280}, {178, 1180}, {188, 800}, {225, 800}, {232, 900},
       {248, 900}, {265, 800}}};
  // The hat changes over at frames 118 to 121 and 189 to 192, while the right hand is held up at z
  // 1660. Shifting these keys without those of handR would make the hat fly to the hand.
  static const Track hat{{104, 0}, {118, 0}, {121, 1}, {189, 1}, {192, 0}, {265, 0}};
  // The axes are blended separately, so the vector shortens half way; Solve normalizes it. Its y
  // stays at 0.2 or more, so it cannot become zero.
  static const Vec3Track aim{{{104, 0}, {140, 0}, {152, 0.05f}, {178, 0.05f}, {190, 0}, {265, 0}},
                             {{104, 0.2f}, {140, 0.2f}, {152, 0.55f}, {178, 0.55f}, {190, 0.2f}, {265, 0.2f}},
                             {{104, -1}, {140, -1}, {152, 0.83f}, {178, 0.83f}, {190, -1}, {265, -1}}};
  // Small stamps: boot 1 at 47 and 101; boot 2 taps while listening.
  static const Track bootLz{{44, 0}, {45.5f, 70}, {47, 0}, {98, 0}, {99.5f, 70}, {101, 0}, {265, 0}};
  static const Track bootRz{{228, 0}, {231, 50}, {234, 0}, {244, 0}, {247, 50}, {250, 0}, {265, 0}};

  Pose p;
  p.yaw = yaw(f);
  p.lean = lean(f);
  p.pitch2 = pitch2(f);
  p.roll2 = roll2(f);
  p.headYaw = headYaw(f);
  p.headPitch = headPitch(f);
  p.headRoll = headRoll(f);
  p.handR = handR(f);
  // Before frame 104 this is the rest target, the same values as the first keys of handL, so
  // nothing jumps at 104.
  p.handL = k >= 104 ? handL(f) : Rest().handL;
  // Only whole frames are sampled, so the peak of 70 at 45.5 is not reached: frames 45 and 46 both
  // get about 52.
  p.bootL.z = bootLz(f);
  p.bootL.pitch = p.bootL.z * 0.003f;
  p.bootR.z = bootRz(f);
  p.bootR.pitch = p.bootR.z * 0.003f;
  p.hat = hat(f);
  p.aim = aim(f);
  return p;
}

// Frames 0 to 24 and 50 to 74 walk, the others act. The walks begin and end in the rest pose, so
// the acted clips between them have to leave and reach it as well.
Pose PoseAt(int k) {
  if (k <= 24 || (k >= 50 && k <= 74)) return WalkPose(k);
  return ActPose(k);
}

// ---- Meshes ----

MeshBuilder BootMesh() {
  MeshBuilder m;
  m.Sphere({0, 30, 70}, 95, 165, 80, 18, 10);
  m.Append([] {
    MeshBuilder s;
    s.Box({-92, -130, 0}, {92, 190, 35}, 0.004f);
    return s;
  }(), Mat4::Identity());
  m.Cylinder(85, 80, 60, 260, 14, true, 1, 1);
  return m;
}

MeshBuilder Stick(float len) {
  MeshBuilder m;
  m.Cylinder(22, 14, 0, len, 8, true, 1, 3);
  MeshBuilder twig;
  twig.Cylinder(9, 4, 0, 120, 6, false, 1, 1);
  m.Append(twig, Mat4::RotationY(0.6f) * Mat4::Translation({0, 0, len * 0.65f}));
  // The direction matters: ArmToward turns +X towards the target, and kHandOffset puts the mitten
  // 470 along it, the length passed in for the stick.
  m.Transform(Mat4::RotationY(kPi / 2));  // along +X
  return m;
}

MeshBuilder Mitten() {
  MeshBuilder m;
  m.LumpySphere({55, 0, 0}, 68, 16, 10, 0.05f, 3);
  m.Sphere({40, 0, 58}, 26, 26, 34, 10, 6);
  return m;
}

// ---- Rig ----

struct RigFrame {
  // These are local matrices, each relative to the parent that BuildSnowman gives the object, not
  // to the world.
  Mat4 s01, bootL, bootR, body1, body2, head, hat, armR, handR, toy, armL, handL, cracker;
};

// Turns +X up or down to the target's height, then around Z to its heading, then moves it to the
// shoulder. The arm does not stretch: the hand ends up 470 from the shoulder on the line to the
// target. The clamp keeps asin from returning NaN when rounding pushes dir.z past 1. The target
// must not coincide with the shoulder.
Mat4 ArmToward(const Vec3& targetInBody2, const Vec3& shoulder) {
  Vec3 dir = Normalize(targetInBody2 - shoulder);
  float d = -std::asin(std::max(-1.0f, std::min(1.0f, dir.z)));
  float f = std::atan2(dir.y, dir.x);
  return Mat4::RotationY(d) * Mat4::RotationZ(f) * Mat4::Translation(shoulder);
}

const Vec3 kShoulderR{250, 0, 290}, kShoulderL{-250, 0, 290};
const Vec3 kHandOffset{470, 0, 0};
const Mat4 kHatOnHead = Mat4::RotationY(0.12f) * Mat4::Translation({0, 0, 375});

// Computes the local matrices parents first. The products w1, w2 and wh are in the frame of
// Dummy_snowman02, and so are the hand targets, which therefore stay put while the balls lean and
// the arms re-aim.
RigFrame Solve(const Pose& p) {
  RigFrame r;
  r.s01 = Mat4::RotationZ(p.yaw);
  r.bootL = Mat4::RotationX(p.bootL.pitch) * Mat4::Translation({-kBootX, p.bootL.y, p.bootL.z});
  r.bootR = Mat4::RotationX(p.bootR.pitch) * Mat4::Translation({kBootX, p.bootR.y, p.bootR.z});
  // Lifting before turning makes the ball lean about the ground point. The middle ball and the
  // head turn first and are lifted after, so they pivot about their own origins.
  r.body1 = Mat4::Translation({0, 0, 400 + p.bob}) * Mat4::RotationX(-p.lean) * Mat4::RotationY(p.roll1);
  r.body2 = Mat4::RotationX(-p.pitch2) * Mat4::RotationY(p.roll2) * Mat4::Translation({0, 0, 380});
  r.head = Mat4::RotationZ(p.headYaw) * Mat4::RotationX(p.headPitch) * Mat4::RotationY(p.headRoll) *
           Mat4::Translation({0, 0, 400});
  Mat4 w1 = r.body1 * r.s01, w2 = r.body2 * w1, wh = r.head * w2;
  Mat4 inv2 = w2.InverseAffine();
  r.armR = ArmToward(inv2.Point(p.handR), kShoulderR);
  r.armL = ArmToward(inv2.Point(p.handL), kShoulderL);
  r.handR = Mat4::Translation(kHandOffset);
  r.handL = Mat4::Translation(kHandOffset);
  Mat4 whr = r.handR * r.armR * w2, whl = r.handL * r.armL * w2;
  // The grip stays upright so a carried toy hangs straight down.
  Vec3 grip = whr.Point({60, 0, -55});
  // The inverse of the hand's matrix cancels its rotation: multiplied back by the hand, what
  // remains is the plain translation to grip.
  r.toy = Mat4::Translation(grip) * whr.InverseAffine();
  // The hat: on the head, or held by its brim beside the right hand.
  Vec3 held = whr.Point({55, 0, 0}) + Vec3(-60, 0, -150);
  // The held place is worked out in the common frame and then made relative to the head, because
  // Hat01 stays a child of Head01 even while it is in the hand.
  Mat4 inHand = Mat4::RotationX(0.25f) * Mat4::Translation(held) * wh.InverseAffine();
  float t = p.hat;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.hat.m[i][j] = kHatOnHead.m[i][j] * (1 - t) + inHand.m[i][j] * t;
  // The cracker along its aim, held in the left mitten.
  Vec3 y = Normalize(p.aim);
  // The helper vector must not be parallel to the aim, or the cross product would vanish. Its x of
  // 0.3 keeps it clear of the keyed aims, whose x lies between 0 and 0.05.
  Vec3 x = Normalize(Cross(y, Vec3(0.3f, 0.2f, 1)));
  Vec3 z = Cross(x, y);
  // The cracker's origin sits 60 behind the middle of the mitten, measured along the aim.
  r.cracker = Mat4::FromAxes(x, y, z, whl.Point({55, 0, 0}) - y * 60) * whl.InverseAffine();
  return r;
}

}  // namespace

void BuildSnowman(PackBuilder& pack, const Layout& L) {
  std::vector<RigFrame> frames;
  std::vector<int> times;
  for (int k = 0; k <= kFrames; ++k) {
    frames.push_back(Solve(PoseAt(k)));
    times.push_back(FrameTime(k));
  }
  // Picks one matrix out of each solved frame, so the frames are solved once and shared by the
  // animated objects.
  auto keys = [&](Mat4 RigFrame::*member) {
    std::vector<Mat4> v;
    for (const RigFrame& f : frames) v.push_back(f.*member);
    return v;
  };

  Vec3 pos = L.Polar(L.snowmanAngle, L.snowmanRadius);
  Vec3 tangent(-std::sin(L.snowmanAngle), std::cos(L.snowmanAngle), 0);
  // +Y follows the circle's tangent and +X points outwards: for angle 0 the tangent is (0, 1, 0)
  // and X is (1, 0, 0).
  Mat4 root = Mat4::FromAxes(Cross(tangent, Vec3(0, 0, 1)), tangent, {0, 0, 1}, pos);
  pack.AddObject("Dummy_snowman02", "", root);
  pack.AddObject("Dummy_target01", "Dummy_snowman02", Mat4::Translation({0, 0, 1000}));
  pack.AddAnimated("Dummy_snowman01", "Dummy_snowman02", keys(&RigFrame::s01), times);
  // The boots hang under the turning dummy, not the body, so lean and bob leave them on the
  // ground.
  pack.AddAnimated("Botinok01", "Dummy_snowman01", keys(&RigFrame::bootL), times, {Part{"Boot", BootMesh(), false}});
  pack.AddAnimated("Botinok02", "Dummy_snowman01", keys(&RigFrame::bootR), times, {Part{"Boot", BootMesh(), false}});
  {
    MeshBuilder ball;
    ball.LumpySphere({0, 0, 0}, 420, 32, 20, 0.035f, 11);
    pack.AddAnimated("Snowbody01", "Dummy_snowman01", keys(&RigFrame::body1), times, {Part{"Snowman snow", ball, false}});
  }
  {
    MeshBuilder ball, coal, scarf;
    ball.LumpySphere({0, 0, 200}, 300, 28, 18, 0.04f, 12);
    // e is the angle above the ball's middle. A radius of 303 on a ball of 300 leaves the coals
    // half sunk in the snow.
    for (float e : {0.45f, 0.05f, -0.35f}) coal.Sphere({0, 303 * std::cos(e), 200 + 303 * std::sin(e)}, 30, 22, 30, 10, 6);
    scarf.Torus(225, 62, 28, 10);
    scarf.Transform(Mat4::Translation({0, 0, 455}));
    // The hanging end, a little flared.
    MeshBuilder end;
    // The box hangs from z = 0, so the turns below swing it about its upper edge before it is
    // moved to the scarf.
    end.Box({-70, -25, -330}, {70, 25, 0}, 0.004f);
    scarf.Append(end, Mat4::RotationY(-0.15f) * Mat4::RotationX(0.32f) * Mat4::Translation({120, 245, 430}));
    pack.AddAnimated("Snowbody02", "Snowbody01", keys(&RigFrame::body2), times,
                     {Part{"Snowman snow", ball, false}, Part{"Coal", coal, false}, Part{"Scarf", scarf, false}});
  }
  {
    MeshBuilder head, coal, nose;
    head.LumpySphere({0, 0, 200}, 222, 28, 18, 0.03f, 13);
    for (float x : {-78.0f, 78.0f}) coal.Sphere({x, 190, 275}, 26, 20, 28, 10, 6);
    for (int i = 0; i < 7; ++i) {  // a coal smile
      // a runs from -0.7 to 0.7. The middle coal (a = 0) is the lowest at z 150, the outer ones
      // lie near 159, which bends the mouth upwards.
      float a = -0.7f + 1.4f * i / 6;
      coal.Sphere({std::sin(a) * 120, 190 + std::cos(a) * 18, 150 - std::cos(a) * 40 + 40}, 15, 15, 15, 8, 5);
    }
    nose.Cylinder(40, 5, 0, 210, 12, true, 1, 1);
    nose.Transform(Mat4::RotationX(-kPi / 2 + 0.08f) * Mat4::Translation({0, 205, 220}));
    pack.AddAnimated("Head01", "Snowbody02", keys(&RigFrame::head), times,
                     {Part{"Snowman snow", head, false}, Part{"Coal", coal, false}, Part{"Carrot", nose, false}});
  }
  {
    MeshBuilder hat, band;
    hat.Cylinder(240, 240, 0, 24, 28, true, 1, 1);
    hat.Cylinder(150, 160, 24, 270, 24, true, 1, 1);
    band.Cylinder(163, 166, 30, 85, 24, false, 1, 1);
    pack.AddAnimated("Hat01", "Head01", keys(&RigFrame::hat), times, {Part{"Hat", hat, false}, Part{"Hat band", band, false}});
  }
  pack.AddAnimated("ArmR01", "Snowbody02", keys(&RigFrame::armR), times, {Part{"Stick", Stick(470), false}});
  pack.AddAnimated("HandR01", "ArmR01", keys(&RigFrame::handR), times, {Part{"Mitten", Mitten(), false}});
  pack.AddAnimated("Dummy_toy01", "HandR01", keys(&RigFrame::toy), times);
  pack.AddAnimated("ArmL01", "Snowbody02", keys(&RigFrame::armL), times, {Part{"Stick", Stick(470), false}});
  pack.AddAnimated("HandL01", "ArmL01", keys(&RigFrame::handL), times, {Part{"Mitten", Mitten(), false}});
  {
    // The party cracker: a striped tube along its +Y with crimped ends.
    MeshBuilder tube;
    tube.Cylinder(34, 34, -110, 110, 14, true, 2, 1);
    tube.Cylinder(20, 34, -170, -110, 12, false, 1, 1);
    tube.Cylinder(34, 22, 110, 170, 12, false, 1, 1);
    // Turns the tube from Z to +Y, the axis Solve lays along the aim. The flash dummy at y 180
    // then sits 10 beyond the firing end.
    tube.Transform(Mat4::RotationX(-kPi / 2));
    pack.AddAnimated("Hlopushka01", "HandL01", keys(&RigFrame::cracker), times, {Part{"Cracker", tube, false}});
    pack.AddObject("Dummy_flash01", "Hlopushka01", Mat4::Translation({0, 180, 0}));
  }
}

}  // namespace scenegen
