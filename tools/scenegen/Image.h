// Floating-point RGB images, tileable noise and JPEG encoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Geometry.h"

namespace scenegen {

struct Color {
  float r = 0, g = 0, b = 0;
  Color() = default;
  Color(float ar, float ag, float ab) : r(ar), g(ag), b(ab) {}
  static Color Hex(uint32_t rgb) {
    return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f};
  }
  Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b}; }
  Color operator*(float s) const { return {r * s, g * s, b * s}; }
  Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b}; }
};

inline Color Mix(const Color& a, const Color& b, float t) { return a * (1 - t) + b * t; }
inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline float SmoothStep(float a, float b, float x) {
  float t = Clamp01((x - a) / (b - a));
  return t * t * (3 - 2 * t);
}

class Image {
 public:
  Image(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h) {}
  int Width() const { return w_; }
  int Height() const { return h_; }
  Color& At(int x, int y) { return px_[static_cast<size_t>(Wrap(y, h_)) * w_ + Wrap(x, w_)]; }
  const Color& At(int x, int y) const { return px_[static_cast<size_t>(Wrap(y, h_)) * w_ + Wrap(x, w_)]; }
  void Fill(const Color& c);
  // Adds c * weight of a soft round spot (wrapping at the edges).
  void Spot(float cx, float cy, float radius, const Color& c, float sharpness = 2.0f);
  // Blends c over a filled disc with soft edge (alpha 0..1).
  void Disc(float cx, float cy, float radius, const Color& c, float alpha = 1.0f, float soft = 1.0f);
  void Rect(float x0, float y0, float x1, float y1, const Color& c, float alpha = 1.0f);
  void Line(float x0, float y0, float x1, float y1, float width, const Color& c, float alpha = 1.0f);
  // Baseline JPEG, quality 0-100; the same bytes for the same pixels.
  std::string EncodeJpeg(int quality = 90) const;

 private:
  static int Wrap(int v, int n) { return ((v % n) + n) % n; }
  int w_, h_;
  std::vector<Color> px_;
};

// Value noise in [0, 1], tileable with the integer periods px and py.
float TileNoise(float x, float y, int px, int py, uint32_t seed);
// Fractal sum of octaves of TileNoise, in [0, 1].
float TileFbm(float x, float y, int px, int py, int octaves, uint32_t seed, float gain = 0.5f);

}  // namespace scenegen
