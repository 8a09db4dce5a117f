// The blinking of the garland lamps: four colour groups (one material each)
// whose brightness follows the keyframed curves of the current mode.
#pragma once

#include <vector>

#include "Utils/Timer.h"

class Material;

class CGirland {
 public:
  // One key: time in seconds and the brightness of groups 0 to 3.
  struct Key {
    float time;
    float brightness[4];
  };

  // The blue, red, yellow and green group materials (any may be null).
  CGirland(Material* blue, Material* red, Material* yellow, Material* green);

  // Appends an empty mode that runs at `speed`; returns its index.
  int AddMode(float speed);
  // Appends a key to an existing mode (keys in increasing time, the first at 0).
  void AddKey(int mode, float time, float b0, float b1, float b2, float b3);
  // Makes a mode current and takes its speed; other values are ignored.
  void SetMode(int mode);
  int GetMode() const { return m_CurrentMode; }
  int GetModeCount() const { return static_cast<int>(m_Modes.size()); }
  // Once per frame: writes the groups' brightness into their materials.
  void Update();
  // (r, g, b) into the material's ambient and emissive colours, alpha kept.
  static void SetGroupColor(Material* group, float r, float g, float b);

  // The eight modes of the holiday scene, with the given speeds for the
  // pairs 0-1, 2-3, 4-5 and 6-7.
  void AddSceneModes(float speed1, float speed2, float speed3, float speed4);

  Material* m_Groups[4];
  std::vector<std::vector<Key>> m_Modes;
  std::vector<float> m_Speeds;
  CAdjustableLocalTimer m_Timer;
  int m_CurrentMode = -1;
};
