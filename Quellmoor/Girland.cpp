/*
 * Blinks four lamp groups by interpolating keyframed brightness curves on an adjustable timer.
 * AddMode and AddKey build the curves, and SetMode selects one and hands its speed to the timer;
 * before that, Update writes nothing. Each Update then blends the two keys around the current time
 * and writes the result as a grey colour into the group materials.
 */
#include "Girland.h"

#include "Effects/Material.h"

CGirland::CGirland(Material* blue, Material* red, Material* yellow, Material* green)
    : m_Groups{blue, red, yellow, green}, m_Timer(GetGlobalTimer()) {}

int CGirland::AddMode(float speed) {
  m_Modes.emplace_back();
  m_Speeds.push_back(speed);
  return GetModeCount() - 1;
}

void CGirland::AddKey(int mode, float time, float b0, float b1, float b2, float b3) {
  if (mode < 0 || mode >= GetModeCount()) return;
  m_Modes[mode].push_back(Key{time, {b0, b1, b2, b3}});
}

void CGirland::SetMode(int mode) {
  if (mode < 0 || mode >= GetModeCount()) return;
  m_CurrentMode = mode;
  // Only the speed changes: the timer keeps its time, so the new mode starts from there and Update
  // wraps it to the new length.
  m_Timer.SetSpeed(m_Speeds[mode]);
}

void CGirland::SetGroupColor(Material* group, float r, float g, float b) {
  if (!group) return;
  D3DMATERIAL9& m = group->GetD3DMaterial();
  m.Ambient.r = r, m.Ambient.g = g, m.Ambient.b = b;
  m.Emissive.r = r, m.Emissive.g = g, m.Emissive.b = b;
}

void CGirland::Update() {
  if (m_CurrentMode < 0) return;
  const std::vector<Key>& keys = m_Modes[m_CurrentMode];
  if (keys.empty()) return;
  float t = static_cast<float>(m_Timer.GetTime());
  const float last = keys.back().time;
  float b[4];
  if (keys.size() < 2 || last <= 0.0f) {
    // No period to loop over: the first key stands.
    for (int k = 0; k < 4; ++k) b[k] = keys[0].brightness[k];
  } else {
    // The timer is moved back together with t, so its time stays within one loop. This ends only
    // because last is above 0 here.
    while (t > last) {
      m_Timer.AddTime(-last);
      t -= last;
    }
    if (t < 0.0f) t = 0.0f;
    size_t g = 0;
    while (g + 2 < keys.size() && t > keys[g + 1].time) ++g;
    const Key& a = keys[g];
    const Key& c = keys[g + 1];
    const float span = c.time - a.time;
    // w is the share of the earlier key: between keys at 1 and 2, t = 1.25 gives 0.75. Two keys at
    // the same time give 0, so the later one counts.
    const float w = span > 0.0f ? (c.time - t) / span : 0.0f;
    for (int k = 0; k < 4; ++k) b[k] = (1.0f - w) * c.brightness[k] + w * a.brightness[k];
  }
  for (int k = 0; k < 4; ++k) SetGroupColor(m_Groups[k], b[k], b[k], b[k]);
}

void CGirland::AddSceneModes(float speed1, float speed2, float speed3, float speed4) {
  struct Row {
    int speed;
    float keys[5][4];
    int count;
  };
  // Each mode ends on the brightness it starts with, so the loop closes without a jump. Keys lie
  // one unit apart, so five keys loop over 4 seconds of timer time.
  static const Row kModes[8] = {
      {1, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}}, 5},
      {1, {{0, 0, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}, 5},
      {2, {{1, 0, 1, 0}, {0, 1, 0, 1}, {1, 0, 1, 0}}, 3},
      {2, {{1, 0, 0, 1}, {0, 1, 1, 0}, {1, 0, 0, 1}}, 3},
      {3, {{0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 0}, {0, 1, 1, 1}}, 5},
      {3, {{1, 1, 1, 0}, {1, 1, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 0}}, 5},
      {4, {{1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}, {1, 0, 0, 1}, {1, 1, 0, 0}}, 5},
      {4, {{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 0}, {1, 1, 0, 0}, {1, 0, 0, 1}}, 5},
  };
  const float speeds[5] = {0, speed1, speed2, speed3, speed4};
  for (const Row& row : kModes) {
    const int m = AddMode(speeds[row.speed]);
    for (int k = 0; k < row.count; ++k)
      AddKey(m, static_cast<float>(k), row.keys[k][0], row.keys[k][1], row.keys[k][2], row.keys[k][3]);
  }
}
