// Vertex animation of geometry objects through mesh frames: the two frames
// around the track time are blended into the parts' vertex buffers.
#include <cmath>
#include <functional>

#include "Scene/GeomObject.h"

// Plays vertex animation by blending two neighbouring mesh frames into the parts. Starting a track
// stores its range, speed and repeat count; AnimateMesh then asks Evaluate for a frame index and
// fraction, fires the events passed since its previous call, and interpolates. The index is found
// in frameTimes but applied to m_MeshFrames, so both lists must be filled in the same order.
// Evaluate is not a pure query: it clears playing when the repeats run out.
MeshAnimation::MeshAnimation() : timer(GetGlobalTimer(), 1.0f, 0.0f) {}

void MeshAnimation::Play(float startTime, float end, float offset, float speed, int32_t repeat, bool rewindAtEnd) {
  // Blending needs two frames, and a zero duration would break the fmod and division in Evaluate.
  // A refused call leaves a running track as it was.
  if (frameTimes.size() <= 1 || end == startTime) return;
  repeatCount = repeat;
  start = startTime;
  duration = end - startTime;
  timer.SetSpeed(speed);
  rewind = rewindAtEnd;
  playing = true;
  timer.SetTime(offset);
}

void MeshAnimation::Evaluate(int* outFrame, float* outFraction, float* outTrackTime) {
  *outFrame = 0;
  if (!playing) return;
  auto result = [&](int frame, float fraction) {
    *outFrame = frame;
    if (outFraction) *outFraction = fraction;
  };
  float t = (float)timer.GetTime();
  float local = std::fmod(t, duration);
  float c;
  // A count of -1 repeats forever. With duration 2 and count 3, t = 5 is in pass 2 and gives local
  // time 1, while t = 6 reaches pass 3 and ends the track. This last call still returns the end
  // pose; later ones return early with frame 0 and leave the other outputs unwritten.
  if (repeatCount == -1 || (int)std::floor(t / duration) < repeatCount) {
    c = local;
  } else {
    playing = false;
    c = rewind ? 0.0f : duration;
  }
  c += start;
  if (outTrackTime) *outTrackTime = c;
  const int n = (int)frameTimes.size();
  const int last = n - 1;
  if (n < 2) return result(0, 0.0f);
  const std::vector<float>& time = frameTimes;
  float span = time[last] - time[0];
  // The index evenly spaced frames would give; the search starts there.
  float guess = span != 0 ? (c - time[0]) * (float)last / span : -1.0f;
  if (!std::isfinite(guess) || guess <= -1.0f || guess >= (float)n) return result(0, 0.0f);
  int g = (int)guess;
  // The last frame has no successor to blend with, so it is expressed as the pair before it at
  // fraction 1.
  if (g == last) return result(last - 1, 1.0f);
  int step = 1, end = last;
  if (c < time[g]) {
    --g;
    step = -1;
    end = -1;
    if (g == -1) return result(0, 0.0f);
  }
  for (;;) {
    // With times 0, 1, 4 and c = 1.5 the guess is 0.75, so the search starts at 0, moves to 1 and
    // returns fraction 0.5 / 3. Frame times must rise strictly, because their gap is the divisor.
    if (time[g] <= c && c <= time[g + 1]) return result(g, (c - time[g]) / (time[g + 1] - time[g]));
    g += step;
    if (g == end) return result(0, 0.0f);
  }
}

void GeomObject::PlayMeshAnimation(uint32_t startMs, uint32_t endMs, uint32_t offsetMs, float speed,
                                   int32_t repeatCount, bool rewind) {
  if (m_MeshAnimation.frameTimes.size() <= 1 || startMs >= endMs) return;
  float s = (float)startMs * 0.001f, e = (float)endMs * 0.001f;
  // Different large millisecond values can round to the same float, which would give a zero
  // duration.
  if (e != s) {
    MeshAnimation& a = m_MeshAnimation;
    a.repeatCount = repeatCount;
    a.start = s;
    a.duration = e - s;
    a.timer.SetSpeed(speed);
    a.rewind = rewind;
    a.playing = true;
    a.timer.SetTime((float)offsetMs * 0.001f);
  }
  if (IsStatic()) Invalidate();
  for (auto& mesh : m_Meshes)
    if (mesh && mesh->m_VertexBuffer) mesh->SetUsage(mesh->m_VertexBuffer->GetUsage() | D3DUSAGE_DYNAMIC);
}

void GeomObject::AnimateMesh() {
  if (IsStatic() || !m_MeshAnimation.playing) return;
  int k = 0;
  float f = 0, m = 0;
  m_MeshAnimation.Evaluate(&k, &f, &m);
  const float start = m_MeshAnimation.start, end = start + m_MeshAnimation.duration;
  const float prev = m_PrevMeshTrackTime;
  for (AnimationEvent& event : m_MeshAnimationEvents) {
    float e = event.time;
    if (e < start || e > end) continue;
    // Normally an event fires when prev < e <= m. After a wrap, from 1.8 to 0.3 for example,
    // events at 1.9 and 0.2 fire but one at 1.0 does not. The equality test catches an event at 0
    // on the first call, when prev is 0 too.
    bool fires = (m > prev && e > prev && m >= e) || (prev > m && (e > prev || m >= e)) || m == e;
    if (fires) {
      if (!event.function) throw std::bad_function_call();
      // The callback runs inside the loop over the event list, so it must not add events to this
      // object.
      event.function(event.value, this, m);
    }
  }
  m_PrevMeshTrackTime = m;
  // Events have already fired by now, even if there is no frame pair to blend.
  if ((size_t)k + 1 >= m_MeshFrames.size()) return;
  const auto& a = m_MeshFrames[k].second;
  const auto& b = m_MeshFrames[k + 1].second;
  for (size_t i = 0; i < b.size() && i < a.size() && i < m_Meshes.size(); ++i)
    if (m_Meshes[i] && a[i] && b[i]) m_Meshes[i]->InterpolateFrames(*a[i], *b[i], f);
}

void GeomObject::SetMeshAnimationSpeed(float speed) { m_MeshAnimation.timer.SetSpeed(speed); }

bool GeomObject::IsMeshAnimationPlaying() const { return m_MeshAnimation.playing; }

// Fills only m_MeshFrames; the matching time must also be given to the MeshAnimation through
// AddFrameTime.
void GeomObject::AddMeshFrame(uint32_t timeMs, const std::vector<RefPtr<SoftwareMesh>>& meshes) {
  m_MeshFrames.emplace_back((float)timeMs * 0.001f, meshes);
}

int GeomObject::GetMeshFrameCount() const { return (int)m_MeshFrames.size(); }

// The index is not checked, and the reference holds only until another frame is added.
const GeomObject::MeshFrame& GeomObject::GetMeshFrame(int index) const { return m_MeshFrames[index]; }

int32_t GeomObject::GetFirstMeshFrameTime() const {
  return m_MeshAnimation.frameTimes.empty() ? 0 : (int32_t)(m_MeshAnimation.frameTimes.front() * 1000.0f);
}

int32_t GeomObject::GetLastMeshFrameTime() const {
  return m_MeshAnimation.frameTimes.empty() ? 0 : (int32_t)(m_MeshAnimation.frameTimes.back() * 1000.0f);
}

// The time is in seconds on the track, and events outside the played range are ignored. Events due
// in the same step fire in the order they were added.
void GeomObject::AddMeshAnimationEvent(float time, std::function<void(int32_t, Object*, float)> function,
                                       int32_t value) {
  m_MeshAnimationEvents.push_back({time, std::move(function), value});
}

int32_t GeomObject::GetCurrentMeshFrameTime() {
  int k = 0;
  m_MeshAnimation.Evaluate(&k, nullptr, nullptr);
  if (k < 0 || k >= (int)m_MeshAnimation.frameTimes.size()) return 0;
  return (int32_t)m_MeshAnimation.frameTimes[k];
}
