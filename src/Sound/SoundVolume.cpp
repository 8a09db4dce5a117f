#include "Sound/SoundVolume.h"

#include <cmath>

LONG PercentToDSVolume(int percent) {
  if (percent == 0) return -10000;
  // Negative percentages have no logarithm; they are as silent as 0.
  if (percent < 0) return -10000;
  return static_cast<LONG>(std::floor(5000.0 * std::log10(percent / 100.0) + 0.5));
}

int DSVolumeToPercent(LONG volume) {
  if (volume == -10000) return 0;
  return static_cast<int>(std::floor(100.0 * std::pow(10.0, volume / 5000.0) + 0.5));
}
