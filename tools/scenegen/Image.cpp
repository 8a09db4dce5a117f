/*
 * Paints soft shapes into a float image, builds tileable noise and encodes the result as JPEG. The
 * shapes visit a pixel box around themselves, work out a weight at each pixel and write through
 * At, which wraps coordinates, so whatever leaves one edge enters at the opposite one. Colours may
 * pass 1 while painting and are clamped only in EncodeJpeg. TileFbm stacks TileNoise, which blends
 * hashed lattice values. The stb writer's implementation is compiled here, so no other source file
 * of the program may define it too.
 */
#include "Image.h"

#include <algorithm>
#include <cmath>

#include "Random.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace scenegen {

void Image::Fill(const Color& c) { std::fill(px_.begin(), px_.end(), c); }

// The weight falls from 1 at the centre to 0 at the radius: with sharpness 2, halfway out it is
// 0.25. Light is added, so overlapping spots build up.
void Image::Spot(float cx, float cy, float radius, const Color& c, float sharpness) {
  int r = static_cast<int>(std::ceil(radius));
  for (int y = static_cast<int>(cy) - r; y <= static_cast<int>(cy) + r; ++y)
    for (int x = static_cast<int>(cx) - r; x <= static_cast<int>(cx) + r; ++x) {
      float d = std::sqrt((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy)) / radius;
      if (d >= 1) continue;
      float w = std::pow(1 - d, sharpness);
      At(x, y) = At(x, y) + c * w;
    }
}

void Image::Disc(float cx, float cy, float radius, const Color& c, float alpha, float soft) {
  int r = static_cast<int>(std::ceil(radius + soft));
  for (int y = static_cast<int>(cy) - r; y <= static_cast<int>(cy) + r; ++y)
    for (int x = static_cast<int>(cx) - r; x <= static_cast<int>(cx) + r; ++x) {
      float d = std::sqrt((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy));
      // The edge ramp is centred on the radius: radius 10 with soft 2 is full up to 9, half at 10
      // and gone at 11. soft is a divisor and must be above zero.
      float a = Clamp01((radius - d) / soft + 0.5f) * alpha;
      if (a <= 0) continue;
      At(x, y) = Mix(At(x, y), c, a);
    }
}

void Image::Rect(float x0, float y0, float x1, float y1, const Color& c, float alpha) {
  for (int y = static_cast<int>(std::floor(y0)); y < static_cast<int>(std::ceil(y1)); ++y)
    for (int x = static_cast<int>(std::floor(x0)); x < static_cast<int>(std::ceil(x1)); ++x) {
      // Weight is the share of the pixel covered: from x 1.25 to 3.5, columns 1, 2 and 3 get 0.75,
      // 1 and 0.5.
      float cov = Clamp01(std::min(x + 1.0f, x1) - std::max(static_cast<float>(x), x0)) *
                  Clamp01(std::min(y + 1.0f, y1) - std::max(static_cast<float>(y), y0));
      At(x, y) = Mix(At(x, y), c, cov * alpha);
    }
}

void Image::Line(float x0, float y0, float x1, float y1, float width, const Color& c, float alpha) {
  float minx = std::min(x0, x1) - width, maxx = std::max(x0, x1) + width;
  float miny = std::min(y0, y1) - width, maxy = std::max(y0, y1) + width;
  float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  for (int y = static_cast<int>(miny); y <= static_cast<int>(maxy); ++y)
    for (int x = static_cast<int>(minx); x <= static_cast<int>(maxx); ++x) {
      float px = x + 0.5f - x0, py = y + 0.5f - y0;
      // Clamping to the segment rounds the ends; a zero-length line becomes a dot.
      float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
      float ex = px - t * dx, ey = py - t * dy;
      float d = std::sqrt(ex * ex + ey * ey);
      float a = Clamp01(width * 0.5f - d + 0.5f) * alpha;
      if (a > 0) At(x, y) = Mix(At(x, y), c, a);
    }
}

namespace {
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}
}  // namespace

// Returns an empty string if encoding fails.
std::string Image::EncodeJpeg(int quality) const {
  std::vector<unsigned char> bytes(px_.size() * 3);
  for (size_t i = 0; i < px_.size(); ++i) {
    const Color& c = px_[i];
    // Clamping first matters, as a value above 1 would wrap round in the byte.
    bytes[i * 3 + 0] = static_cast<unsigned char>(std::lround(Clamp01(c.r) * 255.0f));
    bytes[i * 3 + 1] = static_cast<unsigned char>(std::lround(Clamp01(c.g) * 255.0f));
    bytes[i * 3 + 2] = static_cast<unsigned char>(std::lround(Clamp01(c.b) * 255.0f));
  }
  std::string out;
  if (!stbi_write_jpg_to_func(AppendBytes, &out, w_, h_, 3, bytes.data(), quality)) out.clear();
  return out;
}

namespace {
float Lattice(int x, int y, int px, int py, uint32_t seed) {
  // The second modulo handles negatives: -1 with period 8 gives 7.
  x = ((x % px) + px) % px;
  y = ((y % py) + py) % py;
  return static_cast<float>(Hash3(x, y, 0, seed) & 0xFFFFFF) / 16777215.0f;
}
}  // namespace

float TileNoise(float x, float y, int px, int py, uint32_t seed) {
  // floor rather than a cast keeps the fraction in 0 to 1 for negative coordinates too.
  float fx = std::floor(x), fy = std::floor(y);
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  float tx = x - fx, ty = y - fy;
  // Eases the fraction so the slope is zero at lattice points, which hides the grid's creases.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  float a = Lattice(ix, iy, px, py, seed), b = Lattice(ix + 1, iy, px, py, seed);
  float c = Lattice(ix, iy + 1, px, py, seed), d = Lattice(ix + 1, iy + 1, px, py, seed);
  return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

// Needs at least one octave, or the final division is 0 / 0.
float TileFbm(float x, float y, int px, int py, int octaves, uint32_t seed, float gain) {
  float sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    // The shifted seed gives each octave its own lattice.
    sum += TileNoise(x, y, px, py, seed + 101u * o) * amp;
    norm += amp;
    amp *= gain;
    x *= 2;
    y *= 2;
    // Periods double with the coordinates, so all octaves still repeat over the original tile.
    px *= 2;
    py *= 2;
  }
  return sum / norm;
}

}  // namespace scenegen
