// A node of the scene graph: local and world matrices, parent and children,
// modifiers, billboard turning, the matrix keyframe animation and a JSON
// metadata value. The scene owns every object; an object never deletes its
// children or modifiers.
#pragma once

#include <d3dx9math.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "Utils/Timer.h"

namespace ScenePack {
class ObjectProperties;
class Matrix;
}  // namespace ScenePack

class Camera;
class CLog;
class ObjectModifier;

// a·(1 − t) + b·t element by element.
void LerpMatrix(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b, float t);
// Splits m into T (identity with m's translation), S (diagonal of the column
// lengths of the 3×3 part) and R (the 3×3 part with unit columns); any out
// pointer may be null.
void DecomposeMatrix(const D3DXMATRIX& m, D3DXMATRIX* translation, D3DXMATRIX* scale, D3DXMATRIX* rotation);
// Writes the four rows with "%f %f %f %f\n".
void LogMatrix(CLog& log, const D3DXMATRIX& m);

// The camera billboards turn toward; the scene sets it at the start of each
// render pass.
extern Camera* g_BillboardCamera;
void SetBillboardCamera(Camera* camera);

class alignas(16) Object {
 public:
  // The per-object playback state of the keyframe animation.
  struct AnimationState {
    AnimationState();
    D3DXMATRIX blendStart;
    bool playing = false;
    int32_t repeatCount = 0;  // −1 endless
    float duration = 0.0f;
    float start = 0.0f;
    bool rewind = false;
    float lastTimerReading = 0.0f;
    CLocalTimer timer;
    bool enabled = true;
    bool blending = false;
    float blendDuration = 0.0f;
  };
  struct AnimationEvent {
    float time;
    std::function<void(int32_t, Object*, float)> function;
    int32_t value;
  };
  struct MatrixFrame {
    float time;
    D3DXMATRIX matrix;
  };

  explicit Object(const std::string& name);
  // From a pack record; throws the JSON library's parse error on bad metadata.
  explicit Object(const ScenePack::ObjectProperties& record);
  // A copy under a new name that becomes a sibling of the source.
  Object(const Object& source, const std::string& name);
  Object& operator=(const Object& other);

  static void* operator new(std::size_t size) { return ::operator new(size, std::align_val_t(16)); }
  static void operator delete(void* p) { ::operator delete(p, std::align_val_t(16)); }

  // ---- Virtual operations, in slot order ----
  // 0 geometry, 1 light, 2 camera, 3 plain.
  virtual int GetType() { return 3; }
  virtual bool HasGeometry() { return false; }
  virtual bool QueryMaterialFlag() { return false; }
  virtual void Hook3(uint32_t) {}
  virtual void Hook4(uint32_t) {}
  virtual void Hook5(uint32_t) {}
  // Animation, then world = local × parent world, then billboard turning.
  virtual void UpdateTransform(const D3DXMATRIX& parentWorld);
  virtual void AnimateMesh() {}
  virtual ~Object();
  virtual bool IsVisible() { return true; }
  // The world translation (scene axes, z up); valid until the object changes.
  virtual const float* GetWorldPosition() { return &m_WorldMatrix._41; }
  virtual const float* GetLocalPosition() { return &m_LocalMatrix._41; }
  // Clears static here and in the whole subtree.
  virtual void Invalidate();
  virtual bool SetShowDebugInfo(bool show) {
    m_ShowDebugInfo = show;
    return true;
  }
  virtual bool GetShowDebugInfo() { return m_ShowDebugInfo; }

  // ---- Hierarchy ----
  void AddChild(Object* child);
  void RemoveChild(Object* child);
  bool HasChild(Object* object) const;
  Object* GetChild(int index) const;
  int GetChildCount() const { return (int)m_Children.size(); }
  Object* GetParent() const { return m_pParent; }
  const std::string& GetParentName() const { return m_ParentName; }
  void SetParentName(const std::string& name) { m_ParentName = name; }
  // Children first, then each child's subtree in order.
  void ForEachDescendant(const std::function<void(Object*)>& function);
  void DumpTree(const std::string& indent);

  // ---- Modifiers ----
  void AddModifier(ObjectModifier* modifier) { m_Modifiers.push_back(modifier); }
  // The way to add a modifier from inside a modifier's Apply.
  void AddPendingModifier(ObjectModifier* modifier) { m_PendingModifiers.push_back(modifier); }
  void RemoveModifier(ObjectModifier* modifier);
  int GetModifierCount() const { return (int)m_Modifiers.size(); }
  ObjectModifier* FindModifier(const std::string& name, int index = 0);

  // ---- Transforms and queries ----
  const std::string& GetName() const { return m_Name; }
  void SetName(const std::string& name) { m_Name = name; }
  void SetLocalPosition(float x, float y, float z);
  // Writes the world translation directly (for objects that follow no parent).
  void SetWorldPosition(float x, float y, float z) {
    m_WorldMatrix._41 = x;
    m_WorldMatrix._42 = y;
    m_WorldMatrix._43 = z;
  }
  // Copies m into the local matrix; a node with children invalidates its subtree.
  void SetMatrix(const D3DXMATRIX& m);
  void ClearUpright() { m_Upright = false; }
  void SetStatic(bool value) { m_Static = value; }
  bool IsStatic() const { return m_Static; }
  float GetFrameTime() const { return m_FrameTime; }
  float GetDistanceTo(float x, float y, float z) const;
  float GetLocalDistanceTo(float x, float y, float z) const;
  bool IsBillboard() const { return m_Billboard; }
  void SetBillboard(bool value) { m_Billboard = value; }
  bool IsUpright() const { return m_Upright; }
  bool IsScreenAligned() const { return m_ScreenAligned; }
  const nlohmann::json& GetMetadata() const { return m_Metadata; }
  // Debug display, modifiers and the children's transforms, depth first.
  void UpdateTree();
  void DrawDebugInfo();

  // ---- Keyframe animation ----
  void PlayAnimation(uint32_t startMs, uint32_t endMs, float speed, int32_t repeatCount, bool recursive, bool rewind,
                     float offsetMs);
  void PlayAnimationBlended(uint32_t startMs, uint32_t endMs, float speed, int32_t repeatCount, bool recursive,
                            bool rewind, float offsetMs, float blendTime);
  void StopAnimation(bool recursive, bool reset);
  bool IsAnimating();
  bool HasAnimation() const { return GetKeyframeCount() > 1; }
  void SetAnimationSpeed(float speed);
  float GetAnimationSpeed() { return (float)m_Animation.timer.GetSpeed(); }
  // ms into the track while playing, else 0.
  float GetAnimationTime();
  float GetAnimationProgress();
  void SetAnimationEnabled(bool enabled, bool recursive);
  bool IsAnimationEnabled() const { return m_Animation.enabled; }
  bool IsAnimationPlaying() const { return m_Animation.playing; }
  // One shared record, overwritten by the next call.
  const MatrixFrame* GetFirstMatrixFrame() const;
  int GetKeyframeCount() const { return m_KeyframeMatrices ? (int)m_KeyframeMatrices->size() : 0; }
  const D3DXMATRIX& GetKeyframe(int index) const { return (*m_KeyframeMatrices)[index]; }
  float GetKeyframeTime(int index) const { return (*m_KeyframeTimes)[index]; }
  void AddKeyframe(uint32_t timeMs, const D3DXMATRIX& matrix);
  void ClearKeyframes();
  void SetReversed(bool reversed);
  bool IsReversed() const { return m_Reversed; }
  void MakeAnimationUnique();
  void AddAnimationEvent(float time, std::function<void(int32_t, Object*, float)> function, int32_t value);
  void ClearAnimationEvents() { m_AnimationEvents.clear(); }
  void AddFrameCallback(int32_t keyframe, std::function<void()> function);
  int32_t GetAnimTimeStart() const { return m_AnimTimeStart; }
  uint32_t GetAnimTimeEnd() const { return m_AnimTimeEnd; }
  float GetSampleInterval() const { return m_SampleInterval; }
  const std::vector<int32_t>& GetFrameTable() const { return m_FrameTable; }
  // The per-frame step; only UpdateTransform calls it.
  void EvaluateAnimation();

  // First keyframe × the first keyframe of each ancestor, parent first.
  static D3DXMATRIX GetInitialWorldMatrix(Object* object);

  D3DXMATRIX m_LocalMatrix;
  D3DXMATRIX m_WorldMatrix;

 protected:
  void BuildKeyframes(const ScenePack::ObjectProperties& record);
  void TurnToCamera(Camera* camera);

  AnimationState m_Animation;
  std::vector<Object*> m_Children;
  bool m_Static = false;
  std::string m_Name;
  std::vector<ObjectModifier*> m_Modifiers;
  std::vector<ObjectModifier*> m_PendingModifiers;
  Object* m_pParent = nullptr;
  std::string m_ParentName;
  int32_t m_AnimTimeStart = 0;
  uint32_t m_AnimTimeEnd = 0;
  std::shared_ptr<std::vector<D3DXMATRIX>> m_KeyframeMatrices;
  std::shared_ptr<std::vector<float>> m_KeyframeTimes;
  float m_SampleInterval = 0.0f;  // ms
  std::vector<int32_t> m_FrameTable;
  std::vector<std::pair<int32_t, std::function<void()>>> m_FrameCallbacks;
  bool m_HasChildren = false;
  bool m_Billboard = false;
  bool m_Upright = false;
  bool m_ScreenAligned = false;
  float m_FrameTime = 0.0f;
  float m_PrevTrackTime = 0.0f;
  std::vector<AnimationEvent> m_AnimationEvents;
  bool m_Reversed = false;
  bool m_ShowDebugInfo = false;
  nlohmann::json m_Metadata;

  friend class Scene;
};
