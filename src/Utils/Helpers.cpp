/*
 * Provides text formatting, a file check, small angle and easing functions, a table-driven square
 * root and gradient noise. The square root reads a table built during static initialization; the
 * noise reads g_Perm, which the first PerlinNoise call fills if InitPerlinPermutation has not run.
 */
#include "Utils/Helpers.h"

#include <windows.h>

#include <bit>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>

std::string FormatList(const char* format, va_list args) {
  char buffer[4096];
  std::memset(buffer, 0, sizeof buffer);
  int n = format ? std::vsnprintf(buffer, 4091, format, args) : 0;
  if (!format) buffer[0] = '\0';
  // Results of up to 4090 characters are returned; a longer one comes back empty, not cut short.
  if (n <= 0 || n > 4090) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatList(format, args);
  va_end(args);
  return s;
}

std::string FormatCall(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatList(format, args);
  va_end(args);
  return s;
}

bool FileExists(const char* path) { return path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Runs from 0 at t = 0 through 0.5 at t = 0.5 to 1 at t = 1; t is not clamped.
float CosineEase(float t) { return static_cast<float>(0.5 - 0.5 * std::cos(3.1415927 * static_cast<double>(t))); }

float Sign(float x) { return x < 0.0f ? -1.0f : 1.0f; }

float WrapAngle(float a) {
  float r = std::fmod(a, 6.2831855f);
  // fmod keeps the sign of a: -1 becomes -1 + 6.2831855 = 5.2831855.
  if (r < 0.0f) r += 6.2831855f;
  return r;
}

namespace {

uint32_t FloatBits(float f) {
  return std::bit_cast<uint32_t>(f);
}

float BitsFloat(uint32_t b) {
  return std::bit_cast<float>(b);
}

// The index is the lowest exponent bit followed by the top 15 mantissa bits. The upper half holds
// roots of 1 to 2, the lower half those of 2 to 4, because an odd power of two leaves a factor of
// 2 under the root.
struct FastSqrtTable {
  std::array<uint32_t, 65536> mantissa;
  FastSqrtTable() {
    for (uint32_t i = 0; i < 32768; ++i) {
      mantissa[32768 + i] = FloatBits(std::sqrt(BitsFloat((0x3F8000u | i) << 8))) & 0x7FFFFFu;
      mantissa[i] = FloatBits(std::sqrt(BitsFloat((0x400000u | i) << 8))) & 0x7FFFFFu;
    }
  }
};

const FastSqrtTable g_FastSqrtTable;

// Ken Perlin's reference permutation (improved noise, 2002).
const int kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

int g_Perm[512];
bool g_PermFilled = false;

float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
float Lerp(float t, float a, float b) { return a + t * (b - a); }
// The low four bits pick a signed sum of two coordinates: hash 5 gives -x + z.
float Grad(int hash, float x, float y, float z) {
  int h = hash & 15;
  float u = h < 8 ? x : y;
  float v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
  return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

}  // namespace

float FastSqrt(float x) {
  uint32_t b = FloatBits(x);
  if (b == 0) return 0.0f;
  // Halves the exponent around its bias. For 4.0, 0x40800000 becomes 0x40000000, and the table
  // adds mantissa 0, giving 2.0. Below 1 the subtraction wraps, and the mask removes the stray top
  // bit.
  uint32_t exponent = ((((b - 0x3F800000u)) >> 1) + 0x3F800000u) & 0x7F800000u;
  uint32_t mant = g_FastSqrtTable.mantissa[(b >> 8) & 0xFFFFu];
  return BitsFloat(exponent | mant);
}

void InitPerlinPermutation() {
  // Stored twice, because the sums in PerlinNoise reach 255 + 255 + 1 = 511.
  for (int i = 0; i < 256; ++i) g_Perm[i] = g_Perm[256 + i] = kPermutation[i];
  g_PermFilled = true;
}

float PerlinNoise(float x, float y, float z) {
  if (!g_PermFilled) InitPerlinPermutation();
  const int* p = g_Perm;
  float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  // The lattice repeats every 256 units; floor and the mask turn -0.5 into cell 255.
  int X = static_cast<int>(fx) & 255, Y = static_cast<int>(fy) & 255, Z = static_cast<int>(fz) & 255;
  x -= fx;
  y -= fy;
  z -= fz;
  float u = Fade(x), v = Fade(y), w = Fade(z);
  int A = p[X] + Y, AA = p[A] + Z, AB = p[A + 1] + Z;
  int B = p[X + 1] + Y, BA = p[B] + Z, BB = p[B + 1] + Z;
  return Lerp(w,
              Lerp(v, Lerp(u, Grad(p[AA], x, y, z), Grad(p[BA], x - 1, y, z)),
                   Lerp(u, Grad(p[AB], x, y - 1, z), Grad(p[BB], x - 1, y - 1, z))),
              Lerp(v, Lerp(u, Grad(p[AA + 1], x, y, z - 1), Grad(p[BA + 1], x - 1, y, z - 1)),
                   Lerp(u, Grad(p[AB + 1], x, y - 1, z - 1), Grad(p[BB + 1], x - 1, y - 1, z - 1))));
}
