// A node of the scene graph (the part that sounds attached to it use).
#pragma once

#include <string>

class Object {
 public:
  Object() = default;
  explicit Object(std::string name) : m_Name(std::move(name)) {}
  virtual ~Object() = default;

  // 0 geometry, 1 light, 2 camera, 3 plain.
  virtual int GetType() { return 3; }
  // The world position in scene axes (z up): the translation row of the world
  // matrix. Valid until the object changes.
  virtual const float* GetWorldPosition() { return m_WorldMatrix[3]; }

  void SetWorldPosition(float x, float y, float z) {
    m_WorldMatrix[3][0] = x;
    m_WorldMatrix[3][1] = y;
    m_WorldMatrix[3][2] = z;
  }

  std::string m_Name;
  float m_LocalMatrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  float m_WorldMatrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};
