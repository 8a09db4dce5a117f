// On-screen texts shown for a limited time, fading in and out, each drawn
// with a dark shadow through the application's CachedText.
#pragma once

#include <d3dx9math.h>

#include <memory>
#include <string>
#include <vector>

#include "Utils/Timer.h"

class CachedText;

struct TimedText {
  std::string text;
  float startTime = 0;  // on the list's clock: time of adding plus the delay
  float duration = 0;
  float x = 0, y = 0;
  D3DXCOLOR color{1, 1, 1, 1};
  float scale = 1;
  int currentAlpha = 0;  // written when drawn
};

class TimedTextList {
 public:
  TimedTextList();
  TimedTextList(const TimedTextList&) = delete;
  TimedTextList& operator=(const TimedTextList&) = delete;

  // The process-wide list, created on first call.
  static TimedTextList& GetInstance();
  // The global pointer without creating.
  static TimedTextList* PeekInstance();
  // Replaces the global instance, deleting the old one.
  static void SetInstance(TimedTextList* list);

  void Add(const std::string& text, float x, float y, const D3DXCOLOR& color, float scale, float delay,
           float duration);
  // Drops expired entries, then queues the visible ones (shadow first).
  void Draw(CachedText& drawer);

  void SetFadeTimes(float fadeIn, float fadeOut) {
    m_FadeIn = fadeIn;
    m_FadeOut = fadeOut;
  }
  float GetFadeInTime() const { return m_FadeIn; }
  float GetFadeOutTime() const { return m_FadeOut; }
  void SetShadowOffset(float x, float y) {
    m_ShadowX = x;
    m_ShadowY = y;
  }
  int GetCount() const { return static_cast<int>(m_Entries.size()); }
  int GetFirstAlpha() const { return m_Entries.empty() ? 0 : m_Entries.front().currentAlpha; }
  // Out-of-range indices read 0 and write nothing.
  float GetStartTime(int index) const;
  void SetStartTime(int index, float time);
  const std::vector<TimedText>& GetEntries() const { return m_Entries; }
  CTimer& GetClock() { return m_Clock; }

 private:
  float m_FadeIn = 0.25f;
  float m_FadeOut = 0.25f;
  float m_ShadowX = 0.8f;
  float m_ShadowY = 0.9f;
  CLocalTimer m_Clock;
  std::vector<TimedText> m_Entries;
};
