/*
 * Runs timed camera cuts as a small pipeline. Each list gives out a least-used camera, a counter
 * alternates between the two lists, and the switcher holds one current and one next camera.
 * Update, called every frame, makes next current once the local timer reaches the period and then
 * chooses the following one. The next camera is thus known a whole period ahead, which lets
 * ForceCamera replace it. The fade reads the same timer and period.
 */
#include "CameraSwitcher.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Scene/Object.h"

namespace {
// Scratch list of the candidates of one pick (main thread only).
std::vector<int> g_PickScratch;
}  // namespace

// ---- CameraCandidateList ----

void CameraCandidateList::Add(Object* camera) {
  m_Candidates.push_back(camera);
  m_UseCounts.push_back(0);
  m_LastPick = -1;
}

Object* CameraCandidateList::Get(int index) const {
  return index >= 0 && index < GetCount() ? m_Candidates[index] : nullptr;
}

// The last pick is pushed as a temporary exclusion and ties are broken at random. With use counts
// 2, 1, 1 and last pick 1, only index 2 qualifies. A list of one camera falls back to its last
// pick; an empty list returns an index that PickAndCount does not count and Get turns into null.
int CameraCandidateList::Pick() {
  if (m_Candidates.empty()) return m_LastPick;
  m_Exclusions.push_back(m_LastPick);
  auto excluded = [this](int i) { return std::find(m_Exclusions.begin(), m_Exclusions.end(), i) != m_Exclusions.end(); };
  int smallest = -1;
  for (int i = 0; i < GetCount(); ++i)
    if (!excluded(i) && (smallest < 0 || m_UseCounts[i] < smallest)) smallest = m_UseCounts[i];
  g_PickScratch.clear();
  for (int i = 0; i < GetCount(); ++i)
    if (!excluded(i) && m_UseCounts[i] == smallest) g_PickScratch.push_back(i);
  if (g_PickScratch.empty() && m_LastPick >= 0) g_PickScratch.push_back(m_LastPick);
  m_Exclusions.pop_back();
  if (g_PickScratch.empty())
    m_LastPick = rand() % GetCount();
  else
    m_LastPick = g_PickScratch[rand() % static_cast<int>(g_PickScratch.size())];
  return m_LastPick;
}

int CameraCandidateList::PickAndCount() {
  const int i = Pick();
  if (i >= 0 && i < GetCount()) ++m_UseCounts[i];
  return i;
}

// ---- CameraChooser ----

void CameraChooser::Init(const CameraCandidateList& animated, const CameraCandidateList& still) {
  m_Counter = 0;
  m_Animated = animated;
  m_Still = still;
}

Object* CameraChooser::ChooseNext() {
  const int c = m_Counter++;
  if (m_Animated.GetCount() > 0 && c % 2 == 0) return m_Animated.Get(m_Animated.PickAndCount());
  CameraCandidateList& list = m_Still.GetCount() > 0 ? m_Still : m_Animated;
  return list.Get(list.PickAndCount());
}

// ---- CCameraSwitcher ----

CCameraSwitcher::CCameraSwitcher() : m_Timer(GetGlobalTimer(), 1.0f, 0.0f) {}

void CCameraSwitcher::SetCameraSpeed(const std::string& name, float speed) { m_Speeds[name] = speed; }

float CCameraSwitcher::GetCameraSpeed(const std::string& name) { return m_Speeds[name]; }

Object* CCameraSwitcher::Update() {
  // With no current camera the period becomes 0, so the cut happens in this same call. If the
  // chooser gives null, this repeats on the next call.
  if (!m_pCurrent) {
    m_pNext = m_Chooser.ChooseNext();
    m_Period = 0.0f;
    m_NextPeriod = 15.0f;
  }
  if (m_Timer.GetTime() >= static_cast<double>(m_Period)) {
    m_Timer.SetTime(0.0f);
    // A missing camera is never made current: the old one stays for another period.
    Object* next = m_pNext;
    if (next) {
      if (m_pCurrent) m_pCurrent->SetAnimationSpeed(0.00001f);
      m_pCurrent = next;
    }
    m_Period = m_NextPeriod;
    m_NextPeriod = 15.0f;
    if (next) {
      const float s = GetCameraSpeed(m_pCurrent->GetName());
      if (m_pCurrent->IsAnimating()) {
        m_pCurrent->SetAnimationSpeed(s);
      } else {
        const float start = static_cast<float>(m_pCurrent->GetAnimTimeStart());
        const float end = static_cast<float>(m_pCurrent->GetAnimTimeEnd());
        // A random start inside the range: with 100 to 300 and speed 50, a middle roll gives 200
        // and passes 200 / 50 = 4.
        const float t = static_cast<float>(rand()) / 32767.0f * (end - start) + start;
        m_pCurrent->PlayAnimation(static_cast<uint32_t>(start), static_cast<uint32_t>(end), s, -1, true, false,
                                  s != 0.0f ? t / s : 0.0f);
      }
    }
    m_pNext = m_Chooser.ChooseNext();
  }
  return m_pCurrent;
}

float CCameraSwitcher::FadeAt(double t, double period) {
  const float pi = 3.1415927f, halfPi = 1.5707964f;
  float a = 1.0f;
  if (t < 1.0)
    a = static_cast<float>(t);
  else if (period - t < 1.0)
    a = static_cast<float>(period - t);
  // Eases the linear ramp: a = 0, 0.5, 1 still gives 0, 0.5, 1, but with zero slope at both ends.
  return (1.0f + std::sin(pi * a - halfPi)) / 2.0f;
}

float CCameraSwitcher::GetFade() { return FadeAt(m_Timer.GetTime(), m_Period); }

void CCameraSwitcher::ForceCamera(float delay, float hold, Object* camera) {
  m_NextPeriod = hold;
  m_pNext = camera;
  // At time 5 of 15, delay 1 and hold 8 move the cut to 6. At 14.5 the fade-out is already
  // running, so the cut stays at 15 and the hold becomes 9. Without a current camera, Update
  // overwrites the request.
  const double time = m_Timer.GetTime();
  if (m_Period - time >= 1.0)
    m_Period = static_cast<float>(time + delay);
  else
    m_NextPeriod = delay + hold;
}
