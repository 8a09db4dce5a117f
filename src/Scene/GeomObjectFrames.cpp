// Vertex animation of geometry objects through mesh frames.
#include "Scene/GeomObject.h"

MeshAnimation::MeshAnimation() : timer(GetGlobalTimer(), 1.0f, 0.0f) {}

void MeshAnimation::Play(float startTime, float end, float offset, float speed, int32_t repeat, bool rewindAtEnd) {
  if (frameTimes.size() <= 1 || end == startTime) return;
  repeatCount = repeat;
  start = startTime;
  duration = end - startTime;
  timer.SetSpeed(speed);
  rewind = rewindAtEnd;
  playing = true;
  timer.SetTime(offset);
}

void MeshAnimation::Evaluate(int* outFrame, float*, float*) { *outFrame = 0; }

void GeomObject::AnimateMesh() {}

void GeomObject::PlayMeshAnimation(uint32_t, uint32_t, uint32_t, float, int32_t, bool) {}

void GeomObject::SetMeshAnimationSpeed(float speed) { m_MeshAnimation.SetSpeed(speed); }

bool GeomObject::IsMeshAnimationPlaying() const { return m_MeshAnimation.playing; }

void GeomObject::AddMeshFrame(uint32_t timeMs, const std::vector<RefPtr<SoftwareMesh>>& meshes) {
  m_MeshFrames.emplace_back((float)timeMs * 0.001f, meshes);
}

int GeomObject::GetMeshFrameCount() const { return (int)m_MeshFrames.size(); }

const GeomObject::MeshFrame& GeomObject::GetMeshFrame(int index) const { return m_MeshFrames[index]; }

int32_t GeomObject::GetFirstMeshFrameTime() const {
  return m_MeshAnimation.frameTimes.empty() ? 0 : (int32_t)(m_MeshAnimation.frameTimes.front() * 1000.0f);
}

int32_t GeomObject::GetLastMeshFrameTime() const {
  return m_MeshAnimation.frameTimes.empty() ? 0 : (int32_t)(m_MeshAnimation.frameTimes.back() * 1000.0f);
}

void GeomObject::AddMeshAnimationEvent(float time, std::function<void(int32_t, Object*, float)> function,
                                       int32_t value) {
  m_MeshAnimationEvents.push_back({time, std::move(function), value});
}

int32_t GeomObject::GetCurrentMeshFrameTime() { return 0; }
