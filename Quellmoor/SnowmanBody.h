// CSnowmanBody: the snowman's parts in the scene. It plays clips of his one
// 265-frame keyframe timeline on the right group of objects, reports the
// frame and the end of a clip, moves his root object and plays the footsteps.
#pragma once

#include <d3dx9math.h>

#include <vector>

class Object;
class Scene;
class SoundObject;

class CSnowmanBody {
 public:
  struct Clip {
    int firstFrame;
    int lastFrame;
    float speed;
  };
  static constexpr int kClipCount = 16;
  static constexpr int kTimelineFrames = 265;
  static const Clip kClips[kClipCount];

  // Builds the groups, finds the root and the boots, reads the frame length
  // from "Head01" and creates the footstep sounds (loaded only with sound on).
  CSnowmanBody(Scene* scene, bool soundEnabled);
  ~CSnowmanBody();
  CSnowmanBody(const CSnowmanBody&) = delete;
  CSnowmanBody& operator=(const CSnowmanBody&) = delete;

  // Every object of the clip's group plays the clip's frames at its speed,
  // `loops` times; a clip outside the table plays nothing.
  void PlayClip(int clip, int loops, bool subtree = true);
  int GetClip() const { return m_CurrentClip; }
  // The first object of the clip's group and its children have stopped.
  bool IsClipFinished();
  // The position on the timeline of the first object of the clip's group.
  float GetFrame();
  // Seconds the clip lasts once; 0 outside the table.
  float GetClipDuration(int clip) const;
  float GetFrameLength() const { return m_FrameLength; }
  D3DXMATRIX GetRootMatrix() const;
  void SetRootMatrix(const D3DXMATRIX& matrix);
  Object* GetRoot() const { return m_pRoot; }
  // Foot 1 or 2: distances from the tuning values, at the boot, played once.
  void PlayFootstep(int foot);
  void SetVolume(int percent);
  SoundObject* GetFootstepSound(int foot) const { return foot == 1 ? m_pFootstep1 : m_pFootstep2; }

 private:
  const std::vector<Object*>* GroupOf(int clip) const;
  Object* FirstOf(int clip) const;

  int m_CurrentClip = 0;
  float m_FrameLength = 0.0f;  // ms
  std::vector<Object*> m_WalkGroup, m_LookGroup, m_CrackerGroup;
  Object* m_pRoot = nullptr;
  Object* m_pBoot1 = nullptr;
  Object* m_pBoot2 = nullptr;
  SoundObject* m_pFootstep1 = nullptr;
  SoundObject* m_pFootstep2 = nullptr;
};
