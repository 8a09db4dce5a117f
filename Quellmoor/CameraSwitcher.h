// The camera cuts of the holiday scene: two candidate lists (animated
// fly-throughs and still cameras), a chooser that alternates between them,
// and the switcher that holds each camera for its period, fades around the
// cuts and lets the snowman force a camera.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Utils/Timer.h"

class Object;

class CameraCandidateList {
 public:
  // Appends a camera (may be null) with use count 0; forgets the last pick.
  void Add(Object* camera);
  // The least-shown candidate other than the last pick; stored as the last pick.
  int Pick();
  // Pick, and count the pick as one showing.
  int PickAndCount();
  // The candidate at an index, null outside the list.
  Object* Get(int index) const;
  int GetCount() const { return static_cast<int>(m_Candidates.size()); }
  int GetUseCount(int index) const { return m_UseCounts[index]; }
  int GetLastPick() const { return m_LastPick; }

  std::vector<Object*> m_Candidates;
  std::vector<int> m_UseCounts;
  int m_LastPick = 0;
  std::vector<int> m_Exclusions;
};

class CameraChooser {
 public:
  // Counter 0; both lists copied.
  void Init(const CameraCandidateList& animated, const CameraCandidateList& still);
  // Animated on even calls, still on odd ones (either list when the other is empty).
  Object* ChooseNext();

  int m_Counter = 0;
  CameraCandidateList m_Animated;
  CameraCandidateList m_Still;
};

class CCameraSwitcher {
 public:
  CCameraSwitcher();

  CameraChooser& GetChooser() { return m_Chooser; }
  // The animation speed the camera of that name plays at after a cut.
  void SetCameraSpeed(const std::string& name, float speed);
  // The speed of a name; a name not yet known is added with 0.
  float GetCameraSpeed(const std::string& name);
  // Once per frame: cuts when the period is over; returns the current camera.
  Object* Update();
  // 0 at a cut, 1 from one second after it to one second before the next.
  float GetFade();
  // Cuts to `camera` after `delay` seconds and holds it `hold` seconds; in the
  // last second before a scheduled cut it comes at that cut instead.
  void ForceCamera(float delay, float hold, Object* camera);

  double GetTime() { return m_Timer.GetTime(); }
  float GetPeriod() const { return m_Period; }
  float GetNextPeriod() const { return m_NextPeriod; }
  Object* GetCurrentCamera() const { return m_pCurrent; }
  Object* GetNextCamera() const { return m_pNext; }

  // The fade curve of a time t into a period P.
  static float FadeAt(double t, double period);

  CameraChooser m_Chooser;
  CLocalTimer m_Timer;
  float m_Period = 0.0f;
  float m_NextPeriod = 0.0f;
  Object* m_pNext = nullptr;
  Object* m_pCurrent = nullptr;
  std::map<std::string, float> m_Speeds;
};
