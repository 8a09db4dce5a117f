// Small helpers shared by both programs.
#pragma once

#include <concepts>
#include <cstdarg>
#include <string>

#include "Utils/MallocBuffer.h"
#include "Utils/RefCounter.h"

// printf-style formatting; a text longer than 4090 characters gives "".
std::string Format(const char* format, ...);
std::string FormatList(const char* format, va_list args);
// The C-string form, named apart so the string overload cannot call itself.
std::string FormatCall(const char* format, ...);
// Only for a std::string format; literals take the C-string form above.
template <class S, class... Args>
  requires std::same_as<S, std::string>
std::string Format(const S& format, Args... args) {
  return FormatCall(format.c_str(), args...);
}

bool FileExists(const char* path);
float CosineEase(float t);
float Sign(float x);
// Table-driven square root for non-negative x; uses the top 15 mantissa bits.
float FastSqrt(float x);
float WrapAngle(float a);
float PerlinNoise(float x, float y, float z);
void InitPerlinPermutation();
