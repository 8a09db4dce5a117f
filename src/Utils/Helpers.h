// Small helpers shared by both programs.
#pragma once

#include <string>

#include "Utils/MallocBuffer.h"
#include "Utils/RefCounter.h"

// printf-style formatting; a text longer than 4090 characters gives "".
std::string Format(const char* format, ...);
template <class... Args>
std::string Format(const std::string& format, Args... args) {
  return Format(format.c_str(), args...);
}

bool FileExists(const char* path);
float CosineEase(float t);
float Sign(float x);
// Table-driven square root for non-negative x; uses the top 15 mantissa bits.
float FastSqrt(float x);
float WrapAngle(float a);
float PerlinNoise(float x, float y, float z);
void InitPerlinPermutation();
