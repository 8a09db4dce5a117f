/*
 * Keeps texts with a start time and a duration and hands the visible ones to a CachedText on each
 * draw. Add stamps an entry from the list's clock, and Draw compares that stamp with the same
 * clock to expire, skip or fade it. One shared list is reached through a global pointer that this
 * code owns.
 */
#include "D3DApplication/TimedTextList.h"

#include <algorithm>

#include "Graphics/CachedText.h"

namespace {
// Owned here: SetInstance deletes the old list, so a list passed to it must come from new.
TimedTextList* g_pTimedTextList = nullptr;
}

TimedTextList::TimedTextList() : m_Clock(GetGlobalTimer(), 1.0f, 0.0f) {}

TimedTextList& TimedTextList::GetInstance() {
  if (!g_pTimedTextList) g_pTimedTextList = new TimedTextList();
  return *g_pTimedTextList;
}

TimedTextList* TimedTextList::PeekInstance() { return g_pTimedTextList; }

void TimedTextList::SetInstance(TimedTextList* list) {
  // Without this test, setting the current list again would delete it and keep a dangling pointer.
  if (list == g_pTimedTextList) return;
  delete g_pTimedTextList;
  g_pTimedTextList = list;
}

void TimedTextList::Add(const std::string& text, float x, float y, const D3DXCOLOR& color, float scale, float delay,
                        float duration) {
  TimedText entry;
  entry.text = text;
  entry.startTime = static_cast<float>(m_Clock.GetTime()) + delay;
  entry.duration = duration;
  entry.x = x;
  entry.y = y;
  entry.color = color;
  entry.scale = scale;
  m_Entries.push_back(entry);
}

float TimedTextList::GetStartTime(int index) const {
  if (index < 0 || index >= GetCount()) return 0.0f;
  return m_Entries[static_cast<size_t>(index)].startTime;
}

void TimedTextList::SetStartTime(int index, float time) {
  if (index < 0 || index >= GetCount()) return;
  m_Entries[static_cast<size_t>(index)].startTime = time;
}

void TimedTextList::Draw(CachedText& drawer) {
  const float now = static_cast<float>(m_Clock.GetTime());
  // A delayed entry has a negative age, so it stays until its time has come and gone.
  m_Entries.erase(std::remove_if(m_Entries.begin(), m_Entries.end(),
                                 [now](const TimedText& e) { return now - e.startTime > e.duration; }),
                  m_Entries.end());
  for (TimedText& e : m_Entries) {
    const float t = now - e.startTime;
    if (!(t > 0.0f && t < e.duration)) continue;
    float alpha = e.color.a;
    // Fades scale the entry's own alpha: at 0.1 s of a 0.25 s fade, 1.0 becomes 0.4. A fade time
    // of 0 never gets here, so nothing is divided by zero.
    if (t < m_FadeIn) alpha = t / m_FadeIn * alpha;
    if (t > e.duration - m_FadeOut && t - e.duration < m_FadeOut) alpha = alpha * (e.duration - t) / m_FadeOut;
    e.currentAlpha = static_cast<int>(alpha * 255.0f);
    drawer.AddText(e.text, D3DXVECTOR2(e.x, e.y), D3DXCOLOR(0, 0, 0, alpha), e.scale);
    // The given position is the shadow's; the text itself is shifted by the offset and queued
    // second to lie on top.
    drawer.AddText(e.text, D3DXVECTOR2(e.x - m_ShadowX, e.y - m_ShadowY), D3DXCOLOR(e.color.r, e.color.g, e.color.b, alpha),
                   e.scale);
  }
}
