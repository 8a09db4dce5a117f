// Clocks: the global frame clock, raw system clocks, local timers, and the
// fixed-step debug clock that makes testing-mode runs repeatable.
#pragma once

#include <windows.h>

#include <cstdint>
#include <ctime>

// GetTime is the one method a timer must supply. The rest default to doing nothing or returning 0,
// so a raw timer answers GetDelta with 0.
class CTimer {
 public:
  virtual ~CTimer() = default;
  virtual void SetSpeed(float) {}
  virtual double GetSpeed() { return 0.0; }
  virtual void Update() {}
  virtual double GetTime() = 0;
  virtual void SetTime(float) {}
  virtual double GetDelta() { return 0.0; }
  virtual double GetAverageDelta() { return 0.0; }
  virtual void SetDelta(float) {}
  virtual void Pause() {}
  virtual void Resume() {}
};

class CQueryPerformanceTimer : public CTimer {
 public:
  CQueryPerformanceTimer();
  double GetTime() override;
  void SetTime(float x) override;

  int64_t m_Start = 0;
  int64_t m_Frequency = 1;
  double m_SecondsPerCount = 1.0;
  float m_Offset = 0.0f;
};

class CMultimediaTimer : public CTimer {
 public:
  CMultimediaTimer();
  void SetSpeed(float x) override;
  double GetTime() override;
  void SetTime(float x) override;

  uint32_t m_Start = 0;
  uint32_t m_PeriodMin = 1;
  float m_Offset = 0.0f;
  float m_Speed = 1.0f;
};

// A frame clock over a raw timer T. Update takes one reading and GetTime returns the stored sum,
// so reads between two updates agree. The speed scales each step as it is added, so changing it
// does not alter time already counted.
template <class T>
class CGlobalRealTimer : public CTimer {
 public:
  CGlobalRealTimer() { m_Last = m_Raw.GetTime(); }
  void SetSpeed(float x) override { m_Speed = x; }
  double GetSpeed() override { return m_Speed; }
  void Update() override {
    if (m_bPaused) return;
    double r = m_Raw.GetTime();
    ++m_Count;
    m_Delta = (r - m_Last) * m_Speed;
    m_Last = r;
    m_Time += m_Delta;
  }
  double GetTime() override { return m_Time; }
  void SetTime(float x) override {
    m_Time = x;
    m_Base = x;
    m_Delta = 0.0;
    // Measuring restarts here; otherwise the next Update would also add the time that passed
    // before this call.
    m_Last = m_Raw.GetTime();
    m_Count = 0;
    m_PauseStart = 0.0;
  }
  double GetDelta() override { return m_Delta; }
  // Before the first update the count is 0, and the result is 0 instead of a division by zero.
  double GetAverageDelta() override { return m_Count ? (m_Time - m_Base) / m_Count : 0.0; }
  void SetDelta(float x) override { m_Delta = x; }
  void Pause() override {
    m_bPaused = true;
    m_Delta = 0.0;
    m_PauseStart = m_Raw.GetTime();
  }
  void Resume() override {
    m_bPaused = false;
    // Skips the paused stretch, so the next Update does not add it as one long step.
    m_Last = m_Raw.GetTime();
    m_Base += m_Raw.GetTime() - m_PauseStart;
  }

  double m_Speed = 1.0;
  double m_Time = 0.0;
  double m_Last = 0.0;
  double m_Delta = 0.0;
  T m_Raw;
  double m_PauseStart = 0.0;
  bool m_bPaused = false;
  uint32_t m_Count = 0;
  double m_Base = 0.0;
};

// Each Update adds a fixed step, however much real time has passed. SetSpeed sets that step in
// seconds and is not a factor; at the default, 100 updates make about 1 second.
class CGlobalDebugTimer : public CTimer {
 public:
  void SetSpeed(float x) override { m_Step = x; }
  void Update() override { m_Time += m_Step; }
  double GetTime() override { return m_Time; }
  void SetTime(float x) override { m_Time = x; }
  double GetDelta() override { return m_Step; }

  double m_Step = static_cast<double>(0.01f);
  double m_Time = 0.0;
};

class CLocalTimer : public CTimer {
 public:
  CLocalTimer(CTimer* parent, float speed, float startTime);
  void SetSpeed(float x) override;
  double GetSpeed() override { return m_Speed; }
  double GetTime() override;
  void SetTime(float x) override;
  double GetDelta() override { return m_pParent->GetDelta() * m_Speed; }
  double GetAverageDelta() override { return m_pParent->GetAverageDelta() * m_Speed; }

  float m_Speed;
  double m_Time;
  double m_Last;
  // The parent is not owned and is read again by GetTime, so it must outlive this timer.
  CTimer* m_pParent;
};

// Time is added up when GetTime is called, and the speed in force at that read applies to the
// whole stretch since the last one.
class CAdjustableLocalTimer : public CTimer {
 public:
  explicit CAdjustableLocalTimer(CTimer* parent);
  void SetSpeed(float x) override { m_Speed = x; }
  double GetSpeed() override { return m_Speed; }
  double GetTime() override;
  void SetTime(float x) override;
  double GetDelta() override { return m_pParent->GetDelta() * m_Speed; }
  // Shifts the time without touching m_Last, so parent time not yet counted is still added in full
  // at the next read.
  void AddTime(float seconds) { m_Time += seconds; }

  float m_Speed = 1.0f;
  double m_Time = 0.0;
  double m_Last;
  CTimer* m_pParent;
};

extern int g_DebugTimeMode;

CTimer* GetGlobalTimer();
void EnableDebugTime();
int IsDebugTime();

// Replacements of system time functions that follow the debug clock in the
// debug-time mode and call the system otherwise.
void DebugGetLocalTime(SYSTEMTIME* st);
void DebugGetSystemTime(SYSTEMTIME* st);
void DebugGetSystemTimeAsFileTime(FILETIME* ft);
int64_t DebugTime();
DWORD DebugTimeGetTime();
BOOL DebugQueryPerformanceCounter(LARGE_INTEGER* count);
BOOL DebugQueryPerformanceFrequency(LARGE_INTEGER* frequency);
inline void GetClockLocalTime(SYSTEMTIME* st) { DebugGetLocalTime(st); }
