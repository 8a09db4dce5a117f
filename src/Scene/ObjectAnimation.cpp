// The matrix keyframe animation of objects: the keyframes resampled onto a
// grid at load time, playback on the object's own timer, blending and events.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "Scene/Object.h"
#include "Scene/Scene.pb.h"
#include "Utils/Log.h"

namespace {

// Three steps make 100 ms, so keys stored at whole milliseconds 0, 33, 67 and 100 land on samples
// 0 to 3.
constexpr float kGridStep = 33.333332f;
// About nine hours on the 33 ms grid.
constexpr double kMaxSamples = 1000000.0;

// Copies at most 16 values row by row; missing values keep what the buffer had.
void CopyValues(const ScenePack::Matrix& matrix, float* buffer) {
  int n = std::min(matrix.values_size(), 16);
  for (int i = 0; i < n; ++i) buffer[i] = matrix.values(i);
}

}  // namespace

// Fills the key lists and m_FrameTable, which maps each grid sample to the key in force there.
// Keys at 0, 100 and 300 ms with m_AnimTimeEnd 300 give a step of 100, four samples and the table
// 0, 1, 1, 2. m_AnimTimeEnd must be set beforehand, because the sample interval can be derived
// from it.
void Object::BuildKeyframes(const ScenePack::ObjectProperties& record) {
  const int n = record.matrixframe_size();
  m_KeyframeMatrices = std::make_shared<std::vector<D3DXMATRIX>>((size_t)n);
  m_KeyframeTimes = std::make_shared<std::vector<float>>((size_t)n, 0.0f);
  m_FrameTable.assign(1, 0);
  m_SampleInterval = 0.0f;
  // One buffer serves all keys, so a value missing from a later matrix carries over from the key
  // before it.
  D3DXMATRIX buffer;
  D3DXMatrixIdentity(&buffer);
  if (n == 0) {  // no frames: identity, no animation
    m_LocalMatrix = buffer;
    return;
  }
  std::vector<D3DXMATRIX>& keys = *m_KeyframeMatrices;
  std::vector<float>& times = *m_KeyframeTimes;
  CopyValues(record.matrixframe(0).matrix(), &buffer._11);
  keys[0] = buffer;
  m_LocalMatrix = buffer;
  if (n <= 1) return;

  // g is the smallest gap between neighbouring keys; 64-bit arithmetic lets falling times give a
  // negative gap instead of wrapping.
  int64_t g = INT64_MAX;
  for (int i = 1; i < n; ++i)
    g = std::min<int64_t>(g, (int64_t)record.matrixframe(i).time() - record.matrixframe(i - 1).time());
  // Equal or falling key times give no grid step of their own; one millisecond
  // keeps the rounding finite.
  const float step = std::fabs((float)g - 33.0f) <= 1.0f ? kGridStep : (g > 0 ? (float)g : 1.0f);
  // Starts at one for the first key. A double can hold a huge sum until the limit below has been
  // checked.
  double samples = 1.0;
  for (int i = 1; i < n; ++i) {
    float gap = (float)((int64_t)record.matrixframe(i).time() - record.matrixframe(i - 1).time());
    samples = std::trunc(samples + std::roundf(gap / step));
  }
  if (samples > kMaxSamples) {
    // Key times far apart on a fine grid would need a table of that many
    // samples; the object keeps its first key and does not animate.
    LogPrintf(g_Log, "ERROR: Object %s: keyframe times need %.0f samples; the animation is dropped\n", m_Name.c_str(),
              samples);
    // With a single key left, GetKeyframeCount returns 1 and the play calls skip this object.
    m_KeyframeMatrices->resize(1);
    m_KeyframeTimes->resize(1);
    return;
  }
  // Falling key times can pull the sum below one, but the lookup in EvaluateAnimation needs at
  // least one table entry.
  const int sampleCount = std::max(1, (int)samples);
  m_FrameTable.resize((size_t)sampleCount, 0);
  if (g == 33)
    m_SampleInterval = kGridStep;
  else if (sampleCount >= 2)
    m_SampleInterval = (float)m_AnimTimeEnd / (float)(sampleCount - 1);

  float t = m_SampleInterval;
  size_t s = 1;
  for (int i = 0; i + 1 < n; ++i) {
    float gap = (float)((int64_t)record.matrixframe(i + 1).time() - record.matrixframe(i).time());
    // Samples that lie between the two keys show key i; only those inside
    // the table are written, the rest just move the clock on.
    const double c = std::round((double)gap / step) - 1.0;
    if (c > 0) {
      // Once s is past the table's end the unsigned subtraction would wrap, so the fill count
      // becomes zero there.
      const size_t fill = (size_t)std::min<double>(c, s < m_FrameTable.size() ? (double)(m_FrameTable.size() - s) : 0.0);
      for (size_t k = 0; k < fill; ++k) m_FrameTable[s + k] = i;
      for (size_t k = 0; k < fill; ++k) t += m_SampleInterval;
      t += m_SampleInterval * (float)(c - (double)fill);
      s += (size_t)c;
    }
    // Two keys at the same time add no sample, yet s still moves on by one per key, so it can run
    // past the table.
    if (s < m_FrameTable.size()) m_FrameTable[s] = i + 1;
    CopyValues(record.matrixframe(i + 1).matrix(), &buffer._11);
    keys[(size_t)i + 1] = buffer;
    // Keeps the grid time rounded to a whole millisecond, not the record's own time, so that key
    // times match the sample positions used in playback.
    times[(size_t)i + 1] = std::roundf(t) * 0.001f;
    t += m_SampleInterval;
    ++s;
  }
}

// Starts this node only if it has two or more keys and a non-empty range, but passes the call to
// the children either way. A child with animation disabled is skipped together with its subtree.
void Object::PlayAnimation(uint32_t startMs, uint32_t endMs, float speed, int32_t repeatCount, bool recursive,
                           bool rewind, float offsetMs) {
  if (GetKeyframeCount() > 1 && startMs != endMs) {
    AnimationState& a = m_Animation;
    a.repeatCount = repeatCount;
    a.start = (float)startMs * 0.001f;
    if (endMs > startMs)
      a.duration = (float)(endMs - startMs) * 0.001f;
    else
      a.duration = m_KeyframeTimes->back() - (float)(startMs - endMs) * 0.001f;
    a.timer.SetSpeed(speed);
    a.playing = true;
    a.timer.SetTime(offsetMs * 0.001f);
    a.rewind = rewind;
    // Events between the start and the first evaluated time count as crossed, including those an
    // offset jumps over.
    m_PrevTrackTime = a.start;
    a.blending = false;
    a.blendDuration = 0.0f;
  }
  if (recursive) {
    for (Object* child : m_Children)
      if (child->m_Animation.enabled)
        child->PlayAnimation(startMs, endMs, speed, repeatCount, true, rewind, offsetMs);
  }
  if (m_Static) Invalidate();
}

void Object::PlayAnimationBlended(uint32_t startMs, uint32_t endMs, float speed, int32_t repeatCount, bool recursive,
                                  bool rewind, float offsetMs, float blendTime) {
  if (blendTime < 0.005f) {
    PlayAnimation(startMs, endMs, speed, repeatCount, recursive, rewind, offsetMs);
    return;
  }
  if (GetKeyframeCount() > 1 && startMs != endMs) {
    // Not recursive, because the loop below starts the children with their own blend. It must come
    // before the blend fields are set, since PlayAnimation clears them.
    PlayAnimation(startMs, endMs, speed, repeatCount, false, rewind, offsetMs);
    m_Animation.blendStart = m_LocalMatrix;
    m_Animation.blending = true;
    m_Animation.blendDuration = blendTime;
  }
  if (recursive) {
    for (Object* child : m_Children)
      if (child->m_Animation.enabled)
        child->PlayAnimationBlended(startMs, endMs, speed, repeatCount, true, rewind, offsetMs, blendTime);
  }
  if (m_Static) Invalidate();
}

// Without reset the object keeps its current pose. Unlike the play calls, the recursion also
// reaches children whose animation is disabled.
void Object::StopAnimation(bool recursive, bool reset) {
  if (GetKeyframeCount() >= 2) {
    if (reset) {
      m_LocalMatrix = (*m_KeyframeMatrices)[0];
      if (m_Static) Invalidate();
    }
    m_Animation.playing = false;
  }
  if (recursive)
    for (Object* child : m_Children) child->StopAnimation(true, reset);
}

bool Object::IsAnimating() {
  if (m_Animation.playing) return true;
  for (Object* child : m_Children)
    if (child->IsAnimating()) return true;
  return false;
}

void Object::SetAnimationSpeed(float speed) {
  m_Animation.timer.SetSpeed(speed);
  for (Object* child : m_Children) child->SetAnimationSpeed(speed);
}

float Object::GetAnimationTime() {
  if (!m_Animation.playing || m_Animation.duration == 0.0f) return 0.0f;
  return (std::fmod((float)m_Animation.timer.GetTime(), m_Animation.duration) + m_Animation.start) * 1000.0f;
}

// Fraction of the current pass: start 0.5 s, duration 2 s and a timer at 4.5 s give 0.25. A
// stopped animation reports 0, even after it has run to its end.
float Object::GetAnimationProgress() {
  if (m_Animation.duration == 0.0f) return 0.0f;
  float x = m_Animation.playing
                ? std::fmod((float)m_Animation.timer.GetTime(), m_Animation.duration) + m_Animation.start
                : 0.0f;
  return std::clamp((x - m_Animation.start) / m_Animation.duration, 0.0f, 1.0f);
}

// Does not stop a running animation; the flag only decides whether a parent's recursive play call
// reaches this object.
void Object::SetAnimationEnabled(bool enabled, bool recursive) {
  m_Animation.enabled = enabled;
  if (recursive)
    for (Object* child : m_Children) child->SetAnimationEnabled(enabled, true);
}

const Object::MatrixFrame* Object::GetFirstMatrixFrame() const {
  static MatrixFrame frame;
  if (GetKeyframeCount() > 0) {
    frame.time = (*m_KeyframeTimes)[0];
    frame.matrix = (*m_KeyframeMatrices)[0];
  } else {
    frame.time = 0.0f;
    D3DXMatrixIdentity(&frame.matrix);
  }
  return &frame;
}

void Object::AddKeyframe(uint32_t timeMs, const D3DXMATRIX& matrix) {
  if (!m_KeyframeMatrices) m_KeyframeMatrices = std::make_shared<std::vector<D3DXMATRIX>>();
  if (!m_KeyframeTimes) m_KeyframeTimes = std::make_shared<std::vector<float>>();
  m_KeyframeMatrices->push_back(matrix);
  m_KeyframeTimes->push_back((float)timeMs * 0.001f);
}

void Object::ClearKeyframes() {
  if (m_KeyframeMatrices) m_KeyframeMatrices->clear();
  m_Reversed = false;
}

// Mirrors the times as well as the order: 0, 0.1, 0.3 becomes 0, 0.2, 0.3, so they still rise from
// zero. The change reaches every object that shares these lists.
void Object::SetReversed(bool reversed) {
  if (reversed == m_Reversed) return;
  if (m_KeyframeMatrices) std::reverse(m_KeyframeMatrices->begin(), m_KeyframeMatrices->end());
  if (m_KeyframeTimes && !m_KeyframeTimes->empty()) {
    float last = m_KeyframeTimes->back();
    std::reverse(m_KeyframeTimes->begin(), m_KeyframeTimes->end());
    for (float& t : *m_KeyframeTimes) t = last - t;
  }
  m_Reversed = reversed;
}

// Call this before editing keys that other objects share; afterwards AddKeyframe and SetReversed
// affect this object alone.
void Object::MakeAnimationUnique() {
  if (m_KeyframeMatrices) m_KeyframeMatrices = std::make_shared<std::vector<D3DXMATRIX>>(*m_KeyframeMatrices);
  if (m_KeyframeTimes) m_KeyframeTimes = std::make_shared<std::vector<float>>(*m_KeyframeTimes);
}

void Object::AddAnimationEvent(float time, std::function<void(int32_t, Object*, float)> function, int32_t value) {
  m_AnimationEvents.push_back({time, std::move(function), value});
}

// The function runs on each evaluated step that ends with this key in force, not just once on
// reaching it.
void Object::AddFrameCallback(int32_t keyframe, std::function<void()> function) {
  m_FrameCallbacks.emplace_back(keyframe, std::move(function));
}

void Object::EvaluateAnimation() {
  AnimationState& a = m_Animation;
  if (!a.playing) return;
  float t = (float)a.timer.GetTime();
  // An unchanged timer means nothing to do, so a second update at the same reading fires no events
  // twice.
  if (std::fabs(a.lastTimerReading - t) <= 0.00001f) return;
  a.lastTimerReading = t;
  // The blend is over, so its length is taken off the timer and the track begins from its start: a
  // reading of 0.52 after a 0.5 s blend becomes 0.02.
  if (a.blending && t > a.blendDuration) {
    a.timer.SetTime(t - a.blendDuration);
    a.blending = false;
    a.blendDuration = 0.0f;
    D3DXMatrixIdentity(&a.blendStart);
    a.lastTimerReading = (float)a.timer.GetTime();
    t = a.lastTimerReading;
  }
  float l = 0.0f;
  // During a blend l stays 0, which holds the track at its start and leaves the repeat count
  // unchecked.
  if (!a.blending) {
    if (a.duration > 0.0f) {
      l = std::fmod(t, a.duration);
      // fmod keeps the sign, so a negative reading is wrapped into the range: −0.25 in a 2 s track
      // becomes 1.75.
      if (l < 0.0f) l += a.duration;
      // The floor is the number of finished passes. With a 1.5 s duration and a repeat count of 2,
      // playback ends at 3.0 s; the code below still runs once to set the final pose.
      if (a.repeatCount != -1 && std::floor(t / a.duration) >= (float)a.repeatCount) {
        a.playing = false;
        l = a.rewind ? 0.0f : a.duration;
      }
    } else if (a.repeatCount != -1) {
      a.playing = false;
    }
  }
  const float m = a.start + l;
  const float prev = m_PrevTrackTime;
  for (size_t i = 0; i < m_AnimationEvents.size(); ++i) {
    const float e = m_AnimationEvents[i].time;
    if (e < a.start || e > a.start + a.duration) continue;
    // Fires for events passed since the last step, also across a loop: going from 0.9 to 0.1 fires
    // 0.95 and 0.05 but not 0.5. The handler runs before m_LocalMatrix is updated.
    if ((m > prev && e > prev && m >= e) || (prev > m && (e > prev || m >= e)) || m == e)
      m_AnimationEvents[i].function(m_AnimationEvents[i].value, this, m);
  }
  m_PrevTrackTime = m;

  const std::vector<D3DXMATRIX>& keys = *m_KeyframeMatrices;
  const std::vector<float>& times = *m_KeyframeTimes;
  const int last = (int)keys.size() - 1;
  if (last < 0) return;
  // The early return also skips the frame callbacks.
  if (m >= (float)m_AnimTimeEnd * 0.001f) {
    m_LocalMatrix = keys[(size_t)last];
    return;
  }
  // Past the frame table (an end time beyond the last key) the last sample holds.
  double sample = m_SampleInterval > 0.0f ? std::trunc((double)m * 1000.0 / m_SampleInterval) : 0.0;
  sample = std::clamp(sample, 0.0, (double)m_FrameTable.size() - 1.0);
  // In the 0, 100, 300 ms example, 0.25 s falls in sample 2, which names key 1, and f becomes 0.15
  // / 0.2 = 0.75. The clamp guards against a key count that changed after the table was built.
  const int v = std::clamp(m_FrameTable[(size_t)sample], 0, last);
  if (v == last) {
    m_LocalMatrix = keys[(size_t)v];
  } else if (!a.blending) {
    const float span = times[(size_t)v + 1] - times[(size_t)v];
    // Keys without a positive span would divide by zero or run backwards, so the later key is
    // taken whole.
    const float f = span > 0.0f ? (m - times[(size_t)v]) / span : 1.0f;
    LerpMatrix(&m_LocalMatrix, keys[(size_t)v], keys[(size_t)v + 1], f);
  } else {
    double b = a.blendDuration > 0.0f ? a.timer.GetTime() / (double)a.blendDuration : 1.0;
    b = std::clamp(b, 0.0, 1.0);
    LerpMatrix(&m_LocalMatrix, a.blendStart, keys[(size_t)v + 1], (float)b);
  }
  // Runs after the local matrix is written, so a callback sees the new local pose.
  for (auto& callback : m_FrameCallbacks)
    if (callback.first == v) callback.second();
}
