// The figures of the art direction's screenshot checklist, measured on one
// RGB picture (8 bits a channel, rows top to bottom): the sky's colour at
// the top edge and just above the horizon, the stars, the clipped white
// outside small cores, the hue of the bright glows and the warm-light area.
// Header only: the contact-sheet tool and the player's end-to-end test both
// measure with it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace artfigures {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct Figures {
  Rgb zenith;              // median of the top 3 % of the rows
  Rgb horizon;             // median of a band just above the first bright (snow) row; zero when none
  bool hasHorizon = false;
  int stars = 0;           // isolated points of 1-3 px clearly above a dark surround
  double clippedPerMille = 0;  // near-white pixels outside cores of up to kCore pixels, per mille
  double haloHue = -1;     // median hue (degrees) of the brightest tinted pixels (the glows); -1 when none
  double warmPerMille = 0; // amber pixels (hue 15-55, saturated, bright), per mille
};

constexpr int kCore = 24;  // pixels of a clipped blob that count as a lamp's or star's core

inline double Luma(const uint8_t* p) { return (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0; }

// Hue in degrees, saturation and value in [0, 1].
inline void Hsv(const uint8_t* p, double* h, double* s, double* v) {
  const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  *v = mx;
  *s = mx > 0 ? d / mx : 0;
  if (d <= 0) {
    *h = 0;
    return;
  }
  double hh = mx == r ? std::fmod((g - b) / d, 6.0) : (mx == g ? (b - r) / d + 2 : (r - g) / d + 4);
  hh *= 60;
  *h = hh < 0 ? hh + 360 : hh;
}

inline Rgb MedianOfRows(const uint8_t* rgb, int w, int y0, int y1) {
  std::vector<int> c[3];
  for (int y = std::max(0, y0); y < y1; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) c[k].push_back(rgb[(static_cast<size_t>(y) * w + x) * 3 + k]);
  Rgb out;
  if (c[0].empty()) return out;
  int* dst[3] = {&out.r, &out.g, &out.b};
  for (int k = 0; k < 3; ++k) {
    std::nth_element(c[k].begin(), c[k].begin() + static_cast<long>(c[k].size() / 2), c[k].end());
    *dst[k] = c[k][c[k].size() / 2];
  }
  return out;
}

inline Figures Measure(const uint8_t* rgb, int w, int h) {
  Figures f;
  auto px = [&](int x, int y) { return rgb + (static_cast<size_t>(y) * w + x) * 3; };
  f.zenith = MedianOfRows(rgb, w, 0, std::max(1, h * 3 / 100));

  // The horizon: the first row (from the top) whose median is snow-bright;
  // the sky is read in the band 2-6 % of the height above it.
  int skyRows = h;
  for (int y = h / 20; y < h; ++y) {
    Rgb m = MedianOfRows(rgb, w, y, y + 1);
    if ((0.299 * m.r + 0.587 * m.g + 0.114 * m.b) / 255.0 > 0.42) {
      if (y > h / 8) {
        f.horizon = MedianOfRows(rgb, w, y - h * 6 / 100, y - h * 2 / 100);
        f.hasHorizon = true;
      }
      skyRows = y;
      break;
    }
  }

  // Stars: above the snow line, a local maximum clearly brighter than the
  // ring 3 px around it, the ring dark (night sky), nothing bright on it.
  for (int y = 3; y < std::min(h - 3, skyRows); ++y)
    for (int x = 3; x < w - 3; ++x) {
      const double c = Luma(px(x, y));
      if (c < 0.22) continue;
      // A peak: no neighbour brighter; of equal neighbours the last in scan order wins.
      bool peak = true;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (!dx && !dy) continue;
          const double l = Luma(px(x + dx, y + dy));
          const bool later = dy > 0 || (dy == 0 && dx > 0);
          if (l > c || (later && l == c)) peak = false;
        }
      if (!peak) continue;
      double ringMax = 0, ringSum = 0;
      int n = 0;
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
          if (std::max(std::abs(dx), std::abs(dy)) == 3) {
            const double l = Luma(px(x + dx, y + dy));
            ringMax = std::max(ringMax, l);
            ringSum += l;
            ++n;
          }
      const double ring = ringSum / n;
      if (ring < 0.25 && ringMax < ring + 0.08 && c > ring + 0.12) ++f.stars;
    }

  // Clipped white: 4-connected blobs of near-white pixels; each blob's first
  // kCore pixels are a light's core, the rest counts.
  std::vector<uint8_t> seen(static_cast<size_t>(w) * h, 0);
  auto white = [&](int x, int y) {
    const uint8_t* p = px(x, y);
    return p[0] >= 248 && p[1] >= 248 && p[2] >= 248;
  };
  size_t clipped = 0;
  std::vector<int> stack;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (seen[i] || !white(x, y)) continue;
      size_t area = 0;
      stack.assign(1, static_cast<int>(i));
      seen[i] = 1;
      while (!stack.empty()) {
        const int j = stack.back();
        stack.pop_back();
        ++area;
        const int jx = j % w, jy = j / w;
        const int nx[4] = {jx - 1, jx + 1, jx, jx}, ny[4] = {jy, jy, jy - 1, jy + 1};
        for (int k = 0; k < 4; ++k) {
          if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
          const size_t q = static_cast<size_t>(ny[k]) * w + nx[k];
          if (!seen[q] && white(nx[k], ny[k])) {
            seen[q] = 1;
            stack.push_back(static_cast<int>(q));
          }
        }
      }
      clipped += area > static_cast<size_t>(kCore) ? area - kCore : 0;
    }
  const double all = static_cast<double>(w) * h;
  f.clippedPerMille = 1000.0 * clipped / all;

  // Glows: the hue of the brightest tinted pixels (the top 0.3 % by value,
  // white excluded); warm light: the amber pixels.
  std::vector<int> values;
  values.reserve(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = px(x, y);
      values.push_back(std::max({p[0], p[1], p[2]}));
    }
  std::vector<int> sorted = values;
  const size_t top = sorted.size() - sorted.size() * 3 / 1000 - 1;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(top), sorted.end());
  const int bright = std::max(sorted[top], 150);
  std::vector<double> hues;
  size_t warm = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double hh, s, v;
      Hsv(px(x, y), &hh, &s, &v);
      if (values[static_cast<size_t>(y) * w + x] >= bright && s > 0.12) hues.push_back(hh);
      if (v > 0.45 && s > 0.35 && hh >= 15 && hh <= 55) ++warm;
    }
  if (!hues.empty()) {
    std::nth_element(hues.begin(), hues.begin() + static_cast<long>(hues.size() / 2), hues.end());
    f.haloHue = hues[hues.size() / 2];
  }
  f.warmPerMille = 1000.0 * warm / all;
  return f;
}

}  // namespace artfigures
