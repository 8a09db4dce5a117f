/*
 * Maps clip numbers to frame ranges and object groups. PlayClip starts a whole group and remembers
 * the clip; IsClipFinished and GetFrame then ask only the group's first object, which stands for
 * the rest. Times are held in milliseconds per timeline frame, so the actions can work in frame
 * numbers whatever the length of the exported animation.
 */
#include "SnowmanBody.h"

#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "SnowmanAction.h"
#include "Sound/SoundObject.h"

// The row index is the clip number that the actions and GroupOf use as a literal, so inserting a
// row would shift them all. Clip 11 covers the frames of clips 8, 9 and 10 in one run.
const CSnowmanBody::Clip CSnowmanBody::kClips[kClipCount] = {
    {0, 2, 0.5f},    {2, 22, 0.5f},   {22, 24, 0.5f},   {74, 80, 0.2f},   {80, 86, 0.2f},   {86, 92, 0.2f},
    {24, 37, 0.3f},  {37, 50, 0.3f},  {50, 52, 0.5f},   {52, 72, 0.5f},   {72, 74, 0.5f},   {50, 74, 0.5f},
    {92, 104, 0.4f}, {104, 200, 0.5f}, {200, 225, 0.5f}, {225, 265, 0.5f},
};

namespace {

bool InTable(int clip) { return clip >= 0 && clip < CSnowmanBody::kClipCount; }

}  // namespace

CSnowmanBody::CSnowmanBody(Scene* scene, bool soundEnabled) {
  auto find = [scene](const char* name) { return scene ? scene->FindObject(name) : nullptr; };
  auto group = [&find](std::vector<Object*>& list, std::initializer_list<const char*> names) {
    // Objects that are not found are left out, so the groups never contain null.
    for (const char* n : names)
      if (Object* o = find(n)) list.push_back(o);
  };
  group(m_WalkGroup, {"Botinok01", "Botinok02", "Snowbody01", "Snowbody02"});
  group(m_LookGroup, {"Dummy_snowman01"});
  group(m_CrackerGroup, {"Hlopushka01", "Dummy_snowman01"});
  m_pRoot = find("Dummy_snowman02");
  m_pBoot1 = find("Botinok01");
  m_pBoot2 = find("Botinok02");
  // A timeline ending at 26500 ms gives 100 ms per frame.
  if (Object* head = find("Head01")) m_FrameLength = static_cast<float>(head->GetAnimTimeEnd()) / kTimelineFrames;
  // Allocated with sound off too, so SetVolume and PlayFootstep need no null test.
  m_pFootstep1 = new SoundObject();
  m_pFootstep2 = new SoundObject();
  snowman::CreateSound(m_pFootstep1, 225, "footstep1.ogg", soundEnabled, "Quellmoor/SnowmanBody", __LINE__);
  snowman::CreateSound(m_pFootstep2, 226, "footstep2.ogg", soundEnabled, "Quellmoor/SnowmanBody", __LINE__);
}

CSnowmanBody::~CSnowmanBody() {
  delete m_pFootstep1;
  delete m_pFootstep2;
}

const std::vector<Object*>* CSnowmanBody::GroupOf(int clip) const {
  if (!InTable(clip)) return nullptr;
  if (clip <= 2 || (clip >= 8 && clip <= 11)) return &m_WalkGroup;
  if (clip == 13) return &m_CrackerGroup;
  // Clips 3 to 7, 12, 14 and 15 end up here.
  return &m_LookGroup;
}

Object* CSnowmanBody::FirstOf(int clip) const {
  const std::vector<Object*>* g = GroupOf(clip);
  return g && !g->empty() ? g->front() : nullptr;
}

void CSnowmanBody::PlayClip(int clip, int loops, bool subtree) {
  // Stored before the table check: after an invalid number IsClipFinished reports true, so an
  // action waiting for the clip does not hang.
  m_CurrentClip = clip;
  const std::vector<Object*>* g = GroupOf(clip);
  if (!g) return;
  const Clip& c = kClips[clip];
  // At 100 ms per frame clip 12 plays from 9200 to 10400 ms.
  const auto start = static_cast<uint32_t>(c.firstFrame * m_FrameLength);
  const auto end = static_cast<uint32_t>(c.lastFrame * m_FrameLength);
  for (Object* o : *g) o->PlayAnimation(start, end, c.speed, loops, subtree, false, 0.0f);
}

bool CSnowmanBody::IsClipFinished() {
  Object* first = FirstOf(m_CurrentClip);
  return !first || !first->IsAnimating();
}

float CSnowmanBody::GetFrame() {
  Object* first = FirstOf(m_CurrentClip);
  if (!first || m_FrameLength <= 0.0f) return 0.0f;
  // Counts from the start of the timeline, not of the clip: clip 12 begins at 92, and the actions'
  // thresholds rely on that.
  return first->GetAnimationTime() / m_FrameLength;
}

float CSnowmanBody::GetClipDuration(int clip) const {
  if (!InTable(clip)) return 0.0f;
  const Clip& c = kClips[clip];
  // At 100 ms per frame clip 9 has 20 frames, 2000 ms; at speed 0.5 it lasts 4 s.
  return (c.lastFrame * m_FrameLength - c.firstFrame * m_FrameLength) / c.speed / 1000.0f;
}

D3DXMATRIX CSnowmanBody::GetRootMatrix() const {
  if (!m_pRoot) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }
  return m_pRoot->m_LocalMatrix;
}

void CSnowmanBody::SetRootMatrix(const D3DXMATRIX& matrix) {
  if (m_pRoot) m_pRoot->SetMatrix(matrix);
}

void CSnowmanBody::PlayFootstep(int foot) {
  // Any number other than 1 selects the second foot, here and in the choices below.
  SoundObject* sound = foot == 1 ? m_pFootstep1 : m_pFootstep2;
  if (foot == 1)
    snowman::ApplyDistances(sound, "FootStepSound1MaxDist", "FootStepSound1MinDist");
  else
    snowman::ApplyDistances(sound, "FootStepSound2MaxDist", "FootStepSound2MinDist");
  snowman::SetSoundPosition(sound, foot == 1 ? m_pBoot1 : m_pBoot2);
  snowman::PlayOnce(sound);
}

void CSnowmanBody::SetVolume(int percent) {
  m_pFootstep1->SetVolume(percent);
  m_pFootstep2->SetVolume(percent);
}
