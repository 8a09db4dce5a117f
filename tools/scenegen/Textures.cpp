// ---- Index ----
// Helpers; Surfaces (snow, bark, walls, roofs, wood, stone, metal);
// Fir and plants; Ornaments; Snowman; Props; Sky and environment;
// Loose glows; Light map.
#include "Textures.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "Random.h"

namespace scenegen {

namespace {

// ---- Helpers ----

// Fills with base colours modulated by tileable noise (amount around 1).
void NoiseFill(Image& im, const Color& a, const Color& b, float scale, int octaves, uint32_t seed) {
  // The noise coordinates run from 0 to scale across the image, so the period has to equal scale
  // for opposite edges to meet. That holds for whole numbers such as 8 or 32; the max keeps the
  // period at 1 or more.
  int p = std::max(1, static_cast<int>(scale));
  for (int y = 0; y < im.Height(); ++y)
    for (int x = 0; x < im.Width(); ++x) {
      float n = TileFbm(x * scale / im.Width(), y * scale / im.Height(), p, p, octaves, seed);
      // Noise of 0.2 or less gives pure a and 0.8 or more pure b, so both base colours show
      // undiluted without the noise having to reach 0 or 1.
      im.At(x, y) = Mix(a, b, SmoothStep(0.2f, 0.8f, n));
    }
}

void Multiply(Image& im, float lo, float hi, float scale, int octaves, uint32_t seed) {
  int p = std::max(1, static_cast<int>(scale));
  for (int y = 0; y < im.Height(); ++y)
    for (int x = 0; x < im.Width(); ++x) {
      float n = TileFbm(x * scale / im.Width(), y * scale / im.Height(), p, p, octaves, seed);
      im.At(x, y) = im.At(x, y) * (lo + (hi - lo) * n);
    }
}

// A soft glow on black: radial falloff plus optional cross streaks and rays;
// `white` is the strength of a small white core.
Image Glow(int size, const Color& c, float core, float streak, int rays, uint32_t seed, float white = 0.5f) {
  Image im(size, size);
  im.Fill({0, 0, 0});
  Random rng(seed);
  // Ray strengths are drawn before the pixel loop, so a ray keeps one brightness along its length.
  // The vector has one entry even when there are no rays.
  std::vector<float> rayPhase(static_cast<size_t>(std::max(rays, 1)));
  for (float& f : rayPhase) f = rng.Range(0.5f, 1.0f);
  float h = size * 0.5f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float dx = (x + 0.5f - h) / h, dy = (y + 0.5f - h) / h;
      float d = std::sqrt(dx * dx + dy * dy);
      float edge = Clamp01((1.0f - d) / 0.25f);  // reaches black before the square's edge
      // A wide falloff of fixed width plus one that drops to 1/e at the radius core. In the centre
      // they sum to 1.4, more than full brightness.
      float v = std::exp(-d * d * 9.0f) * 0.8f + std::exp(-d * d / (core * core)) * 0.6f;
      if (streak > 0) {
        v += streak * (std::exp(-std::fabs(dy) * 40.0f) + std::exp(-std::fabs(dx) * 40.0f)) * std::pow(Clamp01(1 - d), 2.0f);
      }
      if (rays > 0) {
        float a = std::atan2(dy, dx);
        float r = 0;
        for (int i = 0; i < rays; ++i) {
          float ang = 2 * kPi * i / rays;
          // Folds the difference into -pi to pi. Without it the ray at angle pi, such as i = 4 of
          // 8, would be cut in half where atan2 jumps from pi to -pi.
          float da = std::remainder(a - ang, 2 * kPi);
          r += std::exp(-da * da * 400.0f) * rayPhase[static_cast<size_t>(i)];
        }
        v += r * 0.35f * std::pow(Clamp01(1 - d), 1.5f);
      }
      v *= edge;
      // The white is added on top of the tint. Its radius is core times the square root of 0.15,
      // about 0.39 of core, so it stays inside the coloured centre.
      im.At(x, y) = Color(c.r * v, c.g * v, c.b * v) + Color(1, 1, 1) * (white * std::exp(-d * d / (core * core * 0.15f)) * edge);
    }
  return im;
}

// A warm light's glow for additive drawing with its brightness as opacity:
// the colour stays saturated (little blue) out to a small warm-white core,
// a wide soft falloff and a few short rays, so the sum over a night
// background stays amber instead of clipping to white.
Image WarmGlow(int size, const Color& c, float peak, float coreWhite, int rays, float rayLength, uint32_t seed) {
  Image im(size, size);
  im.Fill({0, 0, 0});
  Random rng(seed);
  std::vector<float> rayPhase(static_cast<size_t>(std::max(rays, 1)));
  for (float& f : rayPhase) f = rng.Range(0.6f, 1.0f);
  // Division by h turns texels into the -1 to 1 coordinates used below: for size 256, coreR is 2.5
  // / 128, about 0.02.
  const float h = size * 0.5f, coreR = 2.5f / h;  // the core: a couple of texels
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float dx = (x + 0.5f - h) / h, dy = (y + 0.5f - h) / h;
      float d = std::sqrt(dx * dx + dy * dy);
      float edge = Clamp01((1.0f - d) / 0.3f);
      float v = std::exp(-d * d * 6.0f) * 1.1f + std::exp(-d * d * 40.0f) * 0.3f;
      if (rays > 0) {
        float a = std::atan2(dy, dx), r = 0;
        for (int i = 0; i < rays; ++i) {
          float da = std::remainder(a - (2 * kPi * i / rays + 0.2f), 2 * kPi);
          r += std::exp(-da * da * 300.0f) * rayPhase[static_cast<size_t>(i)];
        }
        v += r * 0.3f * std::exp(-d / rayLength);
      }
      // The brightness is capped as one number before it multiplies the colour. The falloffs alone
      // sum to 1.4 in the centre, and clipping the channels one by one would shift their ratio
      // towards white.
      v = std::min(1.0f, v) * peak * edge;
      float w = coreWhite * std::exp(-d * d / (coreR * coreR));
      // The core replaces the tint by weight w instead of adding to it, so for a colour within 0
      // to 1 no channel climbs above peak.
      im.At(x, y) = Color(c.r * v, c.g * v, c.b * v) * (1 - w) + Color(1.0f, 0.93f, 0.8f) * (w * peak);
    }
  return im;
}

// A lit window's glow card (the window takes the middle two thirds): warm
// light over the whole pane, brighter low in the middle, dark frame bars
// and curtain edges, a soft spill around.
Image WindowGlow(int size) {
  Image im(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // The factor 1.5 puts the image edge at 0.75 and the pane edge at 0.5, which gives the pane
      // two thirds of the width.
      float u = ((x + 0.5f) / size - 0.5f) * 1.5f, v = ((y + 0.5f) / size - 0.5f) * 1.5f;  // pane at |u|,|v| < 0.5
      // With its edges swapped SmoothStep falls instead of rising: 1 up to 0.46, 0 from 0.52 on.
      // Logs, shingles, planks and stones below use the same form for their far edges.
      float inside = SmoothStep(0.52f, 0.46f, std::fabs(u)) * SmoothStep(0.52f, 0.46f, std::fabs(v));
      float room = 0.8f + 0.2f * std::exp(-(u * u + (v - 0.15f) * (v - 0.15f)) * 5.0f);
      float bars = SmoothStep(0.025f, 0.045f, std::fabs(u)) * SmoothStep(0.025f, 0.045f, std::fabs(v + 0.05f));
      float curtain = 1 - 0.45f * SmoothStep(0.3f, 0.44f, std::fabs(u));
      float pane = inside * room * bars * curtain;
      float out = std::max(std::fabs(u) - 0.5f, std::fabs(v) - 0.5f);
      // The spill decays with the distance from the pane, and its last factor takes it to 0 over
      // the final 0.1 before the image edge, so the card shows no square outline.
      float spill = (1 - inside) * 0.35f * std::exp(-std::max(0.0f, out) * 9.0f) * Clamp01((0.75f - std::max(std::fabs(u), std::fabs(v))) / 0.1f);
      // Taking the larger value, not the sum, keeps the band where pane and spill overlap from
      // turning into a bright rim.
      float k = std::max(pane, spill);
      Color c = Mix(Color(1.0f, 0.55f, 0.08f), Color(1.0f, 0.7f, 0.2f), pane);
      im.At(x, y) = c * k;
    }
  return im;
}

// ---- Surfaces ----

Image Snow(int size, uint32_t seed) {
  Image im(size, size);
  NoiseFill(im, Color::Hex(0xB8C6DE), Color::Hex(0xE4EBF6), 8, 5, seed);
  Multiply(im, 0.94f, 1.04f, 32, 3, seed + 7);
  Random rng(seed);
  // The count follows the edge length, not the area: 1536 sparkles for size 512, 768 for 256.
  for (int i = 0; i < size * 3; ++i) {  // sparkles
    float x = rng.Range(0, static_cast<float>(size)), y = rng.Range(0, static_cast<float>(size));
    im.Spot(x, y, 1.6f, Color(0.35f, 0.35f, 0.38f), 1.0f);
  }
  return im;
}

Image Bark(int size, uint32_t seed) {
  Image im(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Sixteen noise cells across but two down stretch the grain along the trunk. The periods
      // equal these spans, so the noise tiles both ways.
      float n = TileFbm(x * 16.0f / size, y * 2.0f / size, 16, 2, 4, seed);
      // Twenty-four whole waves fit the width, so the ridges meet at the sides; the noise shifts
      // their phase and makes them wander.
      float ridge = 0.5f + 0.5f * std::sin((x * 24.0f / size + n * 3.0f) * 2 * kPi);
      im.At(x, y) = Mix(Color::Hex(0x2A1B12), Color::Hex(0x6A4A33), ridge * 0.7f + n * 0.3f);
    }
  return im;
}

Image LogWall(int size, uint32_t seed) {
  Image im(size, size);
  const int logs = 8;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float fy = (y + 0.5f) * logs / size;
      float t = fy - std::floor(fy);                            // across one log
      float round = std::sqrt(std::max(0.0f, 1.0f - (2 * t - 1) * (2 * t - 1)));  // cylinder shading
      // The index of the log goes into the seed, so the eight logs have different grain. The steps
      // between them fall in the gaps painted by g.
      float grain = TileFbm(x * 4.0f / size, y * 64.0f / size, 4, 64, 4, seed + static_cast<int>(fy));
      Color wood = Mix(Color::Hex(0x5A3920), Color::Hex(0x9A6B42), grain);
      Color gap = Color::Hex(0xC9D3E4);  // snow and moss in the chinks
      float g = SmoothStep(0.0f, 0.08f, t) * SmoothStep(1.0f, 0.92f, t);
      im.At(x, y) = Mix(gap * 0.8f, wood * (0.55f + 0.45f * round), g);
    }
  return im;
}

Image Plaster(int size, uint32_t seed) {
  Image im(size, size);
  NoiseFill(im, Color::Hex(0xCDBFA4), Color::Hex(0xE8DCC2), 6, 5, seed);
  Multiply(im, 0.9f, 1.05f, 24, 3, seed + 1);
  // Half-timbering: posts at the sides, a beam at the middle, one brace.
  Color beam = Color::Hex(0x4A2E1C);
  float s = static_cast<float>(size);
  // The posts take 6 percent at either side, so copies set side by side form one post of 12
  // percent.
  im.Rect(0, 0, s * 0.06f, s, beam);
  im.Rect(s * 0.94f, 0, s, s, beam);
  im.Rect(0, s * 0.47f, s, s * 0.53f, beam);
  im.Line(s * 0.06f, s * 0.95f, s * 0.45f, s * 0.53f, s * 0.05f, beam);
  // Runs after the beams so that the timber is mottled too; before them it would stay one flat
  // colour.
  Multiply(im, 0.85f, 1.05f, 16, 3, seed + 2);
  return im;
}

Image RoofSnow(int size, uint32_t seed) {
  Image im(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float n = TileFbm(x * 6.0f / size, y * 6.0f / size, 6, 6, 5, seed);
      // Five whole waves keep top and bottom joined, while the noise bends the bands into drifts.
      float waves = 0.5f + 0.5f * std::sin((y * 5.0f / size + n * 0.6f) * 2 * kPi);
      im.At(x, y) = Mix(Color::Hex(0xAFC0DA), Color::Hex(0xEEF2F8), 0.55f * n + 0.45f * waves);
    }
  return im;
}

Image Shingles(int size, uint32_t seed) {
  Image im(size, size);
  const int rows = 8;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int row = y * rows / size;
      float fy = (y + 0.5f) * rows / size - row;
      // Odd rows move by half a shingle. The sides still join, as a row is eight shingles long: in
      // row 1 fx runs from 0.5 to 8.5.
      float fx = (x + 0.5f) * 8.0f / size + (row % 2) * 0.5f;
      float cell = fx - std::floor(fx);
      float n = TileFbm(x * 8.0f / size, y * 8.0f / size, 8, 8, 3, seed);
      // Both sides of a shingle are darkened but just the lower of its two ends, where fy nears 1,
      // so a row seems to overlap the one below.
      float edge = SmoothStep(0.0f, 0.06f, cell) * SmoothStep(1.0f, 0.94f, cell) * SmoothStep(1.0f, 0.85f, fy);
      im.At(x, y) = Mix(Color::Hex(0x2A1712), Color::Hex(0x6E3A2A), (0.6f + 0.4f * n) * (0.4f + 0.6f * edge));
    }
  return im;
}

Image Planks(int size, const Color& a, const Color& b, int planks, uint32_t seed) {
  Image im(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float fx = (x + 0.5f) * planks / size;
      int k = static_cast<int>(fx);
      float t = fx - k;
      // Seed and offset both depend on the plank, so the grain does not run on into the next one;
      // the dark groove from g covers the break.
      float grain = TileFbm(x * 32.0f / size, y * 3.0f / size + k * 0.37f, 32, 3, 4, seed + k);
      float g = SmoothStep(0.0f, 0.05f, t) * SmoothStep(1.0f, 0.95f, t);
      im.At(x, y) = Mix(a, b, grain) * (0.35f + 0.65f * g);
    }
  return im;
}

Image Stone(int size, uint32_t seed) {
  Image im(size, size);
  const int rows = 6;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int row = y * rows / size;
      float fy = (y + 0.5f) * rows / size - row;
      float fx = (x + 0.5f) * 4.0f / size + (row % 2) * 0.5f;
      int col = static_cast<int>(std::floor(fx));
      float cx = fx - col;
      float n = TileFbm(x * 8.0f / size, y * 8.0f / size, 8, 8, 4, seed);
      // Four stones span a row, but a shifted row counts columns 0 to 4. The mask turns 4 into 0,
      // so the stone cut by the right edge gets the same shade as its other half on the left.
      float shade = 0.75f + 0.25f * (Hash3(row, col & 3, 0, seed) % 100) / 100.0f;
      float mortar = SmoothStep(0.0f, 0.07f, cx) * SmoothStep(1.0f, 0.93f, cx) * SmoothStep(0.0f, 0.08f, fy) *
                     SmoothStep(1.0f, 0.92f, fy);
      im.At(x, y) = Mix(Color::Hex(0x8A8C92), Mix(Color::Hex(0x5A4A44), Color::Hex(0x8E7A6C), n) * shade, mortar);
    }
  return im;
}

Image Metal(int size, const Color& base, uint32_t seed) {
  Image im(size, size);
  NoiseFill(im, base * 0.75f, base * 1.1f, 8, 4, seed);
  return im;
}

// ---- Fir and plants ----

// A needle spray from the trunk (left, u = 0) to the tip (right).
void FirCard(Image& colour, Image& mask, uint32_t seed) {
  // The size is read from the colour image and used for both, so the mask must be equally large.
  // Shapes are drawn into both images at the same place.
  int w = colour.Width(), h = colour.Height();
  colour.Fill(Color::Hex(0x0E2A1C));
  mask.Fill({0, 0, 0});
  Random rng(seed);
  auto twig = [&](float x0, float y0, float x1, float y1, float len, float width) {
    float dx = x1 - x0, dy = y1 - y0, l = std::sqrt(dx * dx + dy * dy);
    // One step every 1.6 pixels, with a needle to either side. For a shorter twig n is 0 and the
    // loop is skipped, so the division by n is not reached.
    int n = static_cast<int>(l / 1.6f);
    for (int i = 0; i < n; ++i) {
      float t = static_cast<float>(i) / n;
      float px = x0 + dx * t, py = y0 + dy * t;
      float taper = 1.0f - 0.6f * t;
      for (int side = -1; side <= 1; side += 2) {
        float a = std::atan2(dy, dx) + side * rng.Range(0.6f, 1.0f);
        float nl = len * taper * rng.Range(0.7f, 1.1f);
        float ex = px + std::cos(a) * nl, ey = py + std::sin(a) * nl;
        Color c = Mix(Color::Hex(0x173F26), Color::Hex(0x3C7446), rng.Unit());
        // Snow settles on the upper needles (small y is up on the card).
        if (ey < h * 0.5f && rng.Unit() < 0.30f) c = Mix(c, Color::Hex(0xDCE6F2), rng.Range(0.6f, 0.95f));
        colour.Line(px, py, ex, ey, width, c);
        // The mask stroke is 0.6 wider than the needle, so the thin rim around it shows the dark
        // green fill instead of cutting into the needle.
        mask.Line(px, py, ex, ey, width + 0.6f, {1, 1, 1});
      }
    }
    // The stem comes after the needles to cover their roots.
    colour.Line(x0, y0, x1, y1, 2.2f, Color::Hex(0x3A2A1C));
    mask.Line(x0, y0, x1, y1, 2.6f, {1, 1, 1});
  };
  float mid = h * 0.5f;
  twig(0, mid, w * 0.98f, mid + rng.Range(-3, 3), h * 0.20f, 1.8f);
  for (int i = 0; i < 5; ++i) {  // side twigs
    // Side twigs leave the stem at 15, 30, 45, 60 and 75 percent of the width and run 22 percent
    // further, so the last stem ends at 97 percent.
    float x = w * (0.15f + 0.15f * i);
    float side = (i % 2) ? -1.0f : 1.0f;
    twig(x, mid, x + w * 0.22f, mid + side * h * 0.30f, h * 0.12f, 1.5f);
  }
  // Snow clumps along the top of the spray.
  for (int i = 0; i < 18; ++i) {
    float x = rng.Range(w * 0.1f, w * 0.95f), y = mid - rng.Range(h * 0.02f, h * 0.18f);
    float r = rng.Range(2.5f, 6.0f);
    colour.Disc(x, y, r, Color::Hex(0xE6EDF7), 0.9f, 1.5f);
    mask.Disc(x, y, r, {1, 1, 1}, 1.0f, 1.5f);
  }
}

void Bush(Image& colour, Image& mask, uint32_t seed) {
  int s = colour.Width();
  colour.Fill(Color::Hex(0x1C2A24));
  mask.Fill({0, 0, 0});
  Random rng(seed);
  for (int i = 0; i < 260; ++i) {
    float a = rng.Range(0.15f * kPi, 0.85f * kPi);  // a dome, base at the bottom
    // The square root spreads the discs evenly over the area; a plain random radius would crowd
    // them around the middle of the base.
    float r = std::sqrt(rng.Unit()) * s * 0.46f;
    float x = s * 0.5f + std::cos(a) * r * 1.05f, y = s * 0.98f - std::sin(a) * r * 1.7f;
    float rad = rng.Range(3.0f, 8.0f);
    // Both sides of the first test hold the same sine, so it means a radius beyond 75 percent of
    // the full one: the outer shell is snowy, the inside by a chance of 35 percent. The random
    // number is drawn only if the first test fails, so changing that test also moves the discs
    // that follow.
    bool snowy = y < s * 0.98f - std::sin(a) * s * 0.46f * 1.7f * 0.75f || rng.Unit() < 0.35f;
    Color c = snowy ? Mix(Color::Hex(0xC8D4E8), Color::Hex(0xEEF3FA), rng.Unit())
                    : Mix(Color::Hex(0x1E3A28), Color::Hex(0x35553A), rng.Unit());
    colour.Disc(x, y, rad, c, 1.0f, 1.5f);
    mask.Disc(x, y, rad, {1, 1, 1}, 1.0f, 1.5f);
  }
}

void BareBranch(Image& colour, Image& mask, uint32_t seed) {
  int s = colour.Width();
  colour.Fill(Color::Hex(0x2A2019));
  mask.Fill({0, 0, 0});
  Random rng(seed);
  struct B {
    float x, y, a, len, w;
  };
  // Grows the branch with a stack instead of recursion. The first piece starts at the bottom
  // centre, and -pi/2 points up because y grows downwards.
  std::vector<B> stack{{s * 0.5f, static_cast<float>(s), -kPi / 2, s * 0.35f, 6.0f}};
  while (!stack.empty()) {
    B b = stack.back();
    stack.pop_back();
    float ex = b.x + std::cos(b.a) * b.len, ey = b.y + std::sin(b.a) * b.len;
    colour.Line(b.x, b.y, ex, ey, b.w, Color::Hex(0x4A3426));
    mask.Line(b.x, b.y, ex, ey, b.w + 0.5f, {1, 1, 1});
    // Snow on top of the branch.
    colour.Line(b.x, b.y - b.w * 0.4f, ex, ey - b.w * 0.4f, b.w * 0.5f, Color::Hex(0xE0E8F4));
    // Length ends the growth. A child has at most 0.75 of its parent's length, so from 0.35 of the
    // size the limit is passed after at most seven generations: 0.35 * 0.75^7 = 0.047.
    if (b.len > s * 0.05f)
      for (int k = 0; k < 2; ++k)
        stack.push_back({ex, ey, b.a + (k ? 1 : -1) * rng.Range(0.3f, 0.7f), b.len * rng.Range(0.6f, 0.75f), b.w * 0.65f});
  }
}

// A snowy spruce seen from the side: tiers of drooping needles, snow on top.
void Spruce(Image& colour, Image& mask, uint32_t seed) {
  int w = colour.Width(), h = colour.Height();
  colour.Fill(Color::Hex(0x0E2418));
  mask.Fill({0, 0, 0});
  Random rng(seed);
  colour.Rect(w * 0.47f, h * 0.85f, w * 0.53f, static_cast<float>(h), Color::Hex(0x3A2A1C));
  mask.Rect(w * 0.47f, h * 0.85f, w * 0.53f, static_cast<float>(h), {1, 1, 1});
  const int tiers = 9;
  for (int t = 0; t < tiers; ++t) {
    // Tiers begin 9 percent apart but are 16 percent tall, so neighbours overlap. They are painted
    // from the top down, and a lower tier covers the foot of the one above.
    float top = h * (0.04f + 0.09f * t), bottom = top + h * 0.16f;
    float half = w * (0.08f + 0.42f * (t + 1) / tiers);
    for (int i = 0; i < 90; ++i) {
      float side = rng.Signed();
      float x1 = w * 0.5f + side * half, y1 = bottom + rng.Range(-h * 0.02f, h * 0.02f);
      // Uses the same side value as the outer end, so a needle slants away from the trunk and does
      // not cross it.
      float x0 = w * 0.5f + side * half * rng.Range(0.0f, 0.3f), y0 = top + (bottom - top) * rng.Range(0.0f, 0.5f);
      Color c = Mix(Color::Hex(0x163A24), Color::Hex(0x2E5A38), rng.Unit());
      colour.Line(x0, y0, x1, y1, 2.2f, c);
      mask.Line(x0, y0, x1, y1, 2.6f, {1, 1, 1});
    }
    for (int i = 0; i < 14; ++i) {  // snow lying on the tier
      float side = rng.Signed();
      float f = rng.Range(0.1f, 0.9f);
      // The snow follows the slope of the tier: the farther out f puts a disc, the lower it lies.
      float x = w * 0.5f + side * half * f, y = top + (bottom - top) * (0.15f + 0.55f * f) - 3;
      float r = rng.Range(3.0f, 7.0f);
      colour.Disc(x, y, r, Color::Hex(0xE2EAF5), 1.0f, 1.5f);
      mask.Disc(x, y, r, {1, 1, 1}, 1.0f, 1.5f);
    }
  }
}

// ---- Ornaments ----

// Glass ball colour (sphere texture coordinates): a smooth body colour,
// deeper towards the bottom and the rim, one small sharp highlight, a
// faint stripe of decoration.
Image GlossBall(int size, const Color& c, uint32_t seed) {
  Image im(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float v = (y + 0.5f) / size;
      float n = TileFbm(x * 4.0f / size, y * 4.0f / size, 4, 4, 3, seed);
      // Gives 0.75 at the top, 1.05 in the middle and 0.65 at the bottom.
      float shade = 0.75f + 0.35f * std::sin(kPi * v) - 0.1f * v;
      Color base = c * (shade * (0.95f + 0.1f * n));
      // A soft line around v 0.42. The factors 0.5 and 0.6 together let in at most 30 percent of
      // the gold.
      float band = std::exp(-std::pow((v - 0.42f) / 0.025f, 2.0f));
      im.At(x, y) = Mix(base, Mix(base, Color::Hex(0xF2D58A), 0.6f), band * 0.5f);
    }
  // The highlight: a small sharp spot up on one side.
  im.Spot(size * 0.3f, size * 0.3f, size * 0.045f, Color(0.9f, 0.9f, 0.9f), 1.2f);
  return im;
}

Image Bulb(const Color& c) {
  Image im(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // The lighter zone is centred on v 0.3 and has dropped to 1/e at a distance of about 0.18.
      float v = (y + 0.5f) / 64.0f;
      // Coloured glass with a lighter filament zone: unlit it still shows
      // its colour through the ambient light, lit it glows.
      im.At(x, y) = Mix(c, Color(1, 1, 1) * 0.4f + c * 0.7f, std::exp(-(v - 0.3f) * (v - 0.3f) * 30.0f));
    }
  return im;
}

// Tinsel: a thin cord with fine strands, gaps between them (alpha-tested),
// gold that varies along the string and bright glints.
void Tinsel(Image& colour, Image& mask, uint32_t seed) {
  int w = colour.Width(), h = colour.Height();
  Random rng(seed);
  colour.Fill(Color::Hex(0x4A3810));
  mask.Fill({0, 0, 0});
  for (int i = 0; i < w * 2; ++i) {
    float x = rng.Range(0, static_cast<float>(w));
    float len = rng.Range(h * 0.2f, h * 0.46f);
    float a = rng.Range(-0.6f, 0.6f);
    // Three whole waves along the width, so the tone matches where the string repeats.
    float tone = 0.5f + 0.5f * std::sin(x / w * 2 * kPi * 3 + 1.0f);  // darker and lighter stretches
    Color c = Mix(Color::Hex(0x8A6420), Color::Hex(0xE8C060), tone * rng.Range(0.6f, 1.0f));
    if (rng.Unit() < 0.2f) c = Mix(Color::Hex(0x9AA6B8), Color::Hex(0xE0E8F4), rng.Unit());
    for (int side = -1; side <= 1; side += 2) {
      // Drops a half strand with a chance of 0.3, which leaves uneven gaps. The skip covers both
      // the colour and the mask stroke, so the two images stay in step.
      if (rng.Unit() < 0.3f) continue;
      float x1 = x + std::sin(a) * len, y1 = h * 0.5f + side * std::cos(a) * len;
      colour.Line(x, h * 0.5f, x1, y1, 0.9f, c);
      mask.Line(x, h * 0.5f, x1, y1, 1.1f, {1, 1, 1});
    }
  }
  for (int i = 0; i < w / 6; ++i) {  // glints
    float x = rng.Range(0, static_cast<float>(w)), y = h * 0.5f + rng.Range(-h * 0.3f, h * 0.3f);
    colour.Disc(x, y, rng.Range(1.0f, 1.8f), Color::Hex(0xFFF6D8), 1.0f, 0.8f);
    // The radius is the largest a glint can have, so the mask does not cut one off whatever size
    // was drawn.
    mask.Disc(x, y, 1.8f, {1, 1, 1}, 1.0f, 0.8f);
  }
  // The cord goes on last, over the strand roots that start on this centre line.
  colour.Rect(0, h * 0.47f, static_cast<float>(w), h * 0.53f, Color::Hex(0xB08A30));
  mask.Rect(0, h * 0.47f, static_cast<float>(w), h * 0.53f, {1, 1, 1});
}

// ---- Snowman ----

Image Knit(int size, const Color& a, const Color& b, uint32_t seed) {
  Image im(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int row = y * 16 / size;
      float fx = (x + 0.5f) * 16.0f / size;
      float t = fx - std::floor(fx);
      float fy = (y + 0.5f) * 16.0f / size - row;
      // vee is the distance from a bent line that lies at fy 0.2 in the middle of the stitch and
      // at 0.8 at its sides. Brightness is full near that line and 0.65 from a distance of 0.5 on.
      float vee = std::fabs(fy - std::fabs(t - 0.5f) * 1.2f - 0.2f);  // the V of a knit stitch
      float stitch = 0.65f + 0.35f * SmoothStep(0.5f, 0.1f, vee);
      bool stripe = (row / 3) % 2 == 0;
      float n = TileFbm(x * 16.0f / size, y * 16.0f / size, 16, 16, 2, seed);
      im.At(x, y) = (stripe ? a : b) * (stitch * (0.9f + 0.2f * n));
    }
  return im;
}

// ---- Props ----

Image Record(int size) {
  Image im(size, size);
  float h = size * 0.5f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float dx = x + 0.5f - h, dy = y + 0.5f - h;
      // r is 1 at the middle of an image edge. The corners lie beyond that and are painted like
      // the grooves.
      float r = std::sqrt(dx * dx + dy * dy) / h;
      float groove = 0.5f + 0.5f * std::sin(r * 160.0f);
      Color c = Color::Hex(0x101014) * (0.8f + 0.4f * groove);
      // A sheen band across so the turning is visible.
      float sheen = std::exp(-std::pow((dx - dy) / (h * 0.15f), 2.0f)) * 0.25f;
      c = c + Color(sheen, sheen, sheen * 1.1f);
      // These three tests overwrite one another, so their order counts: the label, the mark on it,
      // then the hole. The mark is on one side alone, which makes the turning of the label
      // visible.
      if (r < 0.34f) c = Color::Hex(0xB02A2A);
      if (r < 0.34f && std::fabs(dy) < h * 0.05f && dx > 0) c = Color::Hex(0xF2D58A);
      if (r < 0.04f) c = Color::Hex(0x202020);
      im.At(x, y) = c;
    }
  return im;
}

Image Stripes(int size, const Color& a, const Color& b, int n) {
  Image im(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // x + y is constant along a band, so the bands run diagonally. A seamless repeat needs an
      // even n: one image width adds n to t, and an odd n would swap the colours at the seam.
      float t = (x + y) * static_cast<float>(n) / size;
      im.At(x, y) = (static_cast<int>(std::floor(t)) % 2) ? a : b;
    }
  return im;
}

Image WindowLit(int w, int h, uint32_t seed) {
  Image im(w, h);
  // Warm room light, brighter low in the middle, curtains at the sides.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
      float glow = 0.75f + 0.25f * std::exp(-((u - 0.5f) * (u - 0.5f) + (v - 0.65f) * (v - 0.65f)) * 6.0f);
      // glow lies between 0.75 and 1, so the mix weight runs from 0.15 to 0.4 and the light gets
      // paler as well as brighter towards the middle.
      Color c = Mix(Color::Hex(0xFFB347), Color::Hex(0xFFE2A8), glow - 0.6f) * glow;
      float curtain = SmoothStep(0.22f, 0.12f, u) + SmoothStep(0.78f, 0.88f, u);
      c = Mix(c, Color::Hex(0xA2301E) * (0.6f + 0.4f * TileNoise(u * 20, v * 2, 20, 2, seed)), Clamp01(curtain) * 0.85f);
      im.At(x, y) = c;
    }
  // Frame and cross bars.
  Color frame = Color::Hex(0x3A2416);
  // Bar widths come from the image width in both directions, so upright and level bars stay
  // equally thick when w and h differ.
  float fw = w * 0.07f;
  im.Rect(0, 0, static_cast<float>(w), fw, frame);
  im.Rect(0, h - fw, static_cast<float>(w), static_cast<float>(h), frame);
  im.Rect(0, 0, fw, static_cast<float>(h), frame);
  im.Rect(w - fw, 0, static_cast<float>(w), static_cast<float>(h), frame);
  im.Rect(w * 0.5f - fw * 0.4f, 0, w * 0.5f + fw * 0.4f, static_cast<float>(h), frame);
  im.Rect(0, h * 0.45f - fw * 0.4f, static_cast<float>(w), h * 0.45f + fw * 0.4f, frame);
  // Snow on the sill (bottom of the image).
  im.Rect(0, h - fw * 1.4f, static_cast<float>(w), h - fw * 0.5f, Color::Hex(0xE4EBF6));
  return im;
}

Image Door(int size, uint32_t seed) {
  Image im = Planks(size, Color::Hex(0x4A2A18), Color::Hex(0x7A4A2A), 5, seed);
  Color iron = Color::Hex(0x222226);
  float s = static_cast<float>(size);
  im.Rect(0, s * 0.15f, s, s * 0.2f, iron);
  im.Rect(0, s * 0.8f, s, s * 0.85f, iron);
  im.Disc(s * 0.82f, s * 0.5f, s * 0.035f, Color::Hex(0xC8A050));
  // A wreath with a red bow.
  for (int i = 0; i < 40; ++i) {
    // Forty discs 9 degrees apart lie about 0.019 s from one another with a radius of 0.035 s, so
    // they merge into a closed ring.
    float a = 2 * kPi * i / 40;
    im.Disc(s * 0.5f + std::cos(a) * s * 0.12f, s * 0.35f + std::sin(a) * s * 0.12f, s * 0.035f,
            Mix(Color::Hex(0x1C4A24), Color::Hex(0x2E6A36), (i % 3) / 2.0f));
  }
  im.Disc(s * 0.5f, s * 0.47f, s * 0.03f, Color::Hex(0xC02020));
  return im;
}

Image ToyBoxSide(int size, uint32_t seed) {
  Image im = Planks(size, Color::Hex(0x8A5A30), Color::Hex(0xB07A44), 4, seed);
  float s = static_cast<float>(size);
  im.Rect(0, s * 0.4f, s, s * 0.6f, Color::Hex(0xB02020), 0.9f);  // a painted band
  // Dots at 10, 30, 50, 70 and 90 percent leave half a step at either end, so the spacing runs on
  // evenly into a neighbouring copy.
  for (int i = 0; i < 5; ++i) im.Disc(s * (0.1f + 0.2f * i), s * 0.5f, s * 0.05f, Color::Hex(0xF2D58A));
  return im;
}

Image SwitchPanel(int size) {
  Image im = Metal(size, Color::Hex(0x4A5A50), 91);
  float s = static_cast<float>(size);
  // A yellow warning triangle with a bolt.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float u = (x + 0.5f) / s - 0.5f, v = (y + 0.5f) / s - 0.3f;
      // The triangle takes 10 to 50 percent of the height; its half width grows from 0 at the top
      // to 0.24 at the base.
      if (v > -0.2f && v < 0.2f && std::fabs(u) < (v + 0.2f) * 0.6f) im.At(x, y) = Color::Hex(0xF0C020);
    }
  im.Line(s * 0.52f, s * 0.16f, s * 0.46f, s * 0.32f, s * 0.03f, Color::Hex(0x101010));
  im.Line(s * 0.46f, s * 0.32f, s * 0.54f, s * 0.3f, s * 0.03f, Color::Hex(0x101010));
  im.Line(s * 0.54f, s * 0.3f, s * 0.48f, s * 0.45f, s * 0.03f, Color::Hex(0x101010));
  im.Rect(s * 0.1f, s * 0.6f, s * 0.9f, s * 0.9f, Color::Hex(0x2A2A2E));
  return im;
}

// ---- Sky and environment ----

// The sky box (half-size kSkyHalf) is fogged towards a bright blue by the
// sky pass (density per metre). Each texel is painted so that, seen from a
// camera near the fir, texture x fog factor + fog colour x (1 - factor) is
// the wanted night colour at its elevation: deep blue at the zenith, lighter
// at the horizon with a faint warm glow over the village.
constexpr float kSkyDensity = 0.0099f, kSkyEye = 2.0f;  // metres
// Unfog inverts the fog with this colour and kSkyDensity, so both have to stay equal to what the
// sky pass applies, or the night colours come out tinted.
const Color kSkyFog(38 / 255.0f, 63 / 255.0f, 252 / 255.0f);

Color NightAt(float elevation) {  // radians above the horizon
  const Color zenith = Color::Hex(0x0B1633), horizon = Color::Hex(0x27406E);
  // Reaches the zenith colour at 0.75 radians, about 43 degrees. The power 0.6 lifts small values,
  // so the sky darkens quickly above the horizon. Below the horizon t is 0.
  float t = std::pow(SmoothStep(0.0f, 0.75f, elevation), 0.6f);
  Color c = Mix(horizon, zenith, t);
  float glow = std::exp(-std::pow(std::max(0.0f, elevation) / 0.07f, 2.0f)) * 0.07f;
  return c + Color(glow, glow * 0.55f, glow * 0.15f);
}

// The texel that renders as `want` at distance d (metres) through the sky fog.
Color Unfog(const Color& want, float d) {
  // Solves want = texel * f + fog * (1 - f) for the texel. At d = 50, f is 0.61, and a wanted red
  // of 0.10 needs (0.10 - 0.149 * 0.39) / 0.61 = 0.069. Where the fog alone is more than the
  // wanted value the texel becomes 0, and that channel renders brighter than asked.
  float f = std::exp(-kSkyDensity * d);
  auto ch = [&](float w, float fog) { return std::max(0.0f, (w - fog * (1 - f)) / f); };
  return {ch(want.r, kSkyFog.r), ch(want.g, kSkyFog.g), ch(want.b, kSkyFog.b)};
}

// Sharp stars of varied brightness: a small Gaussian point each.
void Stars(Image& im, int count, const std::function<float(float, float)>& weight, uint32_t seed) {
  Random rng(seed);
  for (int i = 0; i < count; ++i) {
    float x = rng.Range(0, static_cast<float>(im.Width())), y = rng.Range(0, static_cast<float>(im.Height()));
    float w = weight(x / im.Width(), y / im.Height());
    // count is the number of tries: a position without weight is dropped, so fewer stars may
    // appear.
    if (w <= 0) continue;
    // The power favours faint stars: a draw of 0.5 becomes 0.18 and gives b = 0.47. Bright stars
    // also get a wider sigma on the next line.
    float b = 0.35f + 0.65f * std::pow(rng.Unit(), 2.5f);
    float sigma = 0.45f + 0.3f * b;
    Color tint = Mix(Color(0.8f, 0.87f, 1.0f), Color(1.0f, 0.92f, 0.78f), rng.Unit()) * (b * w);
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        // Five by five texels hold the point, as sigma is at most 0.75. Near a border the indices
        // reach up to two texels outside the image, so this relies on At accepting them.
        int px = static_cast<int>(x) + dx, py = static_cast<int>(y) + dy;
        float ddx = px + 0.5f - x, ddy = py + 0.5f - y;
        float g = std::exp(-(ddx * ddx + ddy * ddy) / (2 * sigma * sigma));
        im.At(px, py) = im.At(px, py) + tint * g;
      }
  }
}

// A side face: v = 0 at the top edge, 0.5 at the horizon.
Image SkySide(int w, int h, float half, uint32_t seed) {
  Image im(w, h);
  // From millimetres to metres, the unit of the fog density.
  const float H = half / 1000;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float v = (y + 0.5f) / h, u = (x + 0.5f) / w;
      // Height is measured from the eye, 2 metres above the middle of the face, so v = 0.5 gives z
      // = -2 and the painted horizon lies a little above the middle.
      float z = H * (1 - 2 * v) - kSkyEye, across = H * (2 * u - 1);
      float flat = std::sqrt(H * H + across * across);
      float n = TileFbm(x * 4.0f / w, y * 4.0f / h, 4, 4, 4, seed);
      Color want = NightAt(std::atan2(z, flat)) * (0.95f + 0.1f * n);
      im.At(x, y) = Unfog(want, std::sqrt(flat * flat + z * z));
    }
  // One try for every 1300 texels, 403 for a face of 1024 by 512. The weight is full above v 0.36
  // and 0 from 0.47 down, which keeps stars out of the haze at the horizon.
  Stars(im, w * h / 1300, [](float, float v) { return SmoothStep(0.47f, 0.36f, v); }, seed + 3);
  return im;
}

Image SkyTop(int size, float half, uint32_t seed) {
  Image im(size, size);
  const float H = half / 1000;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // z is the same over the whole face. On the rim px or py comes to H, which gives the
      // elevation and distance of the top edge in SkySide, so the two faces meet in the same
      // colour apart from the noise.
      float px = H * (2 * (x + 0.5f) / size - 1), py = H * (2 * (y + 0.5f) / size - 1), z = H - kSkyEye;
      float flat = std::sqrt(px * px + py * py);
      float n = TileFbm(x * 4.0f / size, y * 4.0f / size, 4, 4, 4, seed);
      Color want = NightAt(std::atan2(z, flat)) * (0.95f + 0.1f * n);
      im.At(x, y) = Unfog(want, std::sqrt(flat * flat + z * z));
    }
  Stars(im, size * size / 1100, [](float, float) { return 1.0f; }, seed + 5);
  // A soft moon disc with a faint halo.
  im.Spot(size * 0.72f, size * 0.3f, size * 0.1f, Color(0.05f, 0.06f, 0.08f), 2.0f);
  // Shares its centre with the halo and comes after the stars, so the disc covers those behind it.
  im.Disc(size * 0.72f, size * 0.3f, size * 0.03f, Color::Hex(0xE8E2CC), 1.0f, 1.5f);
  return im;
}

// The environment the glass reflects: night sky above, shadowed snow
// below, blended softly through the horizon (a hard split reads as a
// two-tone ball), with a few warm windows and lamps of the village.
Image EnvFace(int size, int face, uint32_t seed) {
  Image im(size, size);
  const Color below = Color::Hex(0x4E5A74);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float v = (y + 0.5f) / size;
      Color c;
      // Faces 2 and 3 have one flat colour each. On the sides v stands for an elevation from +90
      // to -90 degrees, and the blend into the ground colour runs from v 0.3 to 0.8.
      if (face == 2) c = NightAt(1.2f) * 1.4f;  // up
      else if (face == 3) c = below;            // down
      else c = Mix(NightAt((0.5f - v) * kPi) * 1.6f, below, SmoothStep(0.3f, 0.8f, v));
      im.At(x, y) = c;
    }
  if (face != 2 && face != 3) {
    // Adding the face index gives the four sides different lights although they are called with
    // one seed.
    Random rng(seed + face);
    for (int i = 0; i < 4; ++i)  // warm lights of the village
      im.Spot(rng.Range(0, static_cast<float>(size)), size * rng.Range(0.42f, 0.55f), size * 0.05f,
              Color(0.8f, 0.5f, 0.2f), 1.5f);
  }
  return im;
}

// ---- Loose glows ----

Image Flakes(int size, int count, uint32_t seed) {
  Image im(size, size);
  im.Fill({0, 0, 0});
  Random rng(seed);
  float h = size * 0.5f;
  if (count == 1) {
    // One six-armed flake.
    for (int a = 0; a < 6; ++a) {
      float ang = a * kPi / 3;
      float ex = h + std::cos(ang) * h * 0.85f, ey = h + std::sin(ang) * h * 0.85f;
      im.Line(h, h, ex, ey, size * 0.07f, {1, 1, 1});
      for (int k = 1; k <= 2; ++k) {
        float px = h + std::cos(ang) * h * 0.3f * k, py = h + std::sin(ang) * h * 0.3f * k;
        for (int s = -1; s <= 1; s += 2)
          im.Line(px, py, px + std::cos(ang + s * 0.8f) * h * 0.25f, py + std::sin(ang + s * 0.8f) * h * 0.25f,
                  size * 0.05f, {0.9f, 0.9f, 0.95f});
      }
    }
    im.Spot(h, h, h * 0.5f, {0.4f, 0.4f, 0.45f});
  } else {
    // Centres lie between 20 and 80 percent of the size and radii stay below 20 percent, so a spot
    // does not reach over the border.
    for (int i = 0; i < count; ++i)
      im.Spot(rng.Range(h * 0.4f, h * 1.6f), rng.Range(h * 0.4f, h * 1.6f), rng.Range(size * 0.08f, size * 0.2f),
              {1, 1, 1}, 1.2f);
  }
  return im;
}

// A smoke puff: a cluster of soft billows with a ragged, noisy edge and a
// low, uneven density, so that many of them overlapping read as drifting
// smoke rather than one smooth cone.
Image Puff(int size, float density, uint32_t seed) {
  Image im(size, size);
  Random rng(seed);
  struct Blob {
    float x, y, r;
  };
  // The first blob fills the middle, so the random ones around it cannot leave a hole there. Those
  // reach out to 0.8 at most, distance 0.4 plus radius 0.4.
  std::vector<Blob> blobs{{0, 0, 0.55f}};
  for (int i = 0; i < 6; ++i) {
    float a = rng.Range(0, 2 * kPi), d = rng.Range(0.15f, 0.4f);
    blobs.push_back({std::cos(a) * d, std::sin(a) * d, rng.Range(0.25f, 0.4f)});
  }
  float h = size * 0.5f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float dx = (x + 0.5f - h) / h, dy = (y + 0.5f - h) / h;
      float n = TileFbm(x * 6.0f / size, y * 6.0f / size, 6, 6, 5, seed);
      float m = 0;
      for (const Blob& b : blobs) {
        float d = std::sqrt((dx - b.x) * (dx - b.x) + (dy - b.y) * (dy - b.y)) / b.r;
        // The strongest blob wins. A sum would show brighter lenses where blobs overlap.
        m = std::max(m, 1 - d);
      }
      // The edge eaten by noise; inside, wisps of uneven density.
      float v = SmoothStep(0.0f, 0.55f, m + (n - 0.5f) * 0.6f) * (0.45f + 0.55f * n) * density;
      // Outside the blobs m is still 0, and noise above 0.5 alone makes v positive there. This
      // fade brings it to black at distance 1, so the square's border does not show.
      v *= SmoothStep(1.0f, 0.85f, std::sqrt(dx * dx + dy * dy));
      im.At(x, y) = Color(v, v, v * 1.03f);
    }
  return im;
}

Image Confetti(int size, bool mask, uint32_t seed) {
  Image im(size, size);
  im.Fill({0, 0, 0});
  Random rng(seed);
  const Color colours[] = {Color::Hex(0xFF4040), Color::Hex(0x40E060), Color::Hex(0x4080FF), Color::Hex(0xFFE040),
                           Color::Hex(0xFF60E0)};
  for (int i = 0; i < 14; ++i) {
    float x = rng.Range(size * 0.15f, size * 0.85f), y = rng.Range(size * 0.15f, size * 0.85f);
    // l is half the strip's length, as the line runs both ways from the centre. Half a turn of
    // angles is enough because a strip looks the same turned by pi.
    float a = rng.Range(0, kPi), l = rng.Range(size * 0.06f, size * 0.12f);
    Color c = mask ? Color(1, 1, 1) : colours[rng.Int(5)];
    im.Line(x - std::cos(a) * l, y - std::sin(a) * l, x + std::cos(a) * l, y + std::sin(a) * l, size * 0.07f, c);
  }
  return im;
}

// A tangent-space normal map from the brightness of a texture (bright is high).
Image NormalMap(const Image& src, float strength) {
  Image n(src.Width(), src.Height());
  auto h = [&](int x, int y) {
    const Color& c = src.At(x, y);
    return (c.r + c.g + c.b) / 3;
  };
  for (int y = 0; y < src.Height(); ++y)
    for (int x = 0; x < src.Width(); ++x) {
      // The difference of the two neighbours gives the slope at the texel between them. On the
      // border this asks At for column -1 or Width(), and likewise for rows.
      float dx = (h(x + 1, y) - h(x - 1, y)) * strength, dy = (h(x, y + 1) - h(x, y - 1)) * strength;
      // A rise towards +x tilts the normal towards -x. Flat areas give (0, 0, 1), stored as (0.5,
      // 0.5, 1).
      Vec3 v = Normalize(Vec3(-dx, -dy, 1));
      n.At(x, y) = Color(v.x * 0.5f + 0.5f, v.y * 0.5f + 0.5f, v.z * 0.5f + 0.5f);
    }
  return n;
}

// Light map of the house walls (used with the second texture set, x2):
// left half the front with two lit windows and the door, right half the
// other walls; darker at the foot and under the eaves.
Image WallLight(int w, int h) {
  Image im(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // u runs from 0 to 2 over the whole image; taking 1 off in the right half gives both halves
      // their own 0 to 1.
      float u = (x + 0.5f) / (w / 2), v = (y + 0.5f) / h;
      bool front = u < 1;
      if (!front) u -= 1;
      // 0.5 is neutral because the map is applied at double strength. The foot of the wall goes
      // down to 0.38 and the strip under the eaves to 0.42.
      float base = 0.50f - 0.12f * SmoothStep(0.8f, 1.0f, v) - 0.08f * SmoothStep(0.45f, 0.38f, v);
      Color c(base, base, base * 1.02f);
      if (front) {
        for (float wx : {0.2f, 0.8f}) {
          // The factors 9 and 16 make the patch of light wider than tall. At its centre red rises
          // from 0.50 to 0.92.
          float d2 = (u - wx) * (u - wx) * 9 + (v - 0.68f) * (v - 0.68f) * 16;
          c = c + Color(0.42f, 0.26f, 0.10f) * std::exp(-d2 * 3);
        }
        float dd = (u - 0.5f) * (u - 0.5f) * 14 + (v - 0.85f) * (v - 0.85f) * 6;
        c = c + Color(0.18f, 0.11f, 0.05f) * std::exp(-dd * 3);
      }
      im.At(x, y) = c;
    }
  return im;
}

}  // namespace

// ---- Light map ----

Image PaintGroundLightMap(int size, float half, const std::vector<LightPool>& pools) {
  Image im(size, size);
  const Color base = Color::Hex(0x8A96B4);  // moonlit snow, a little under full
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // y is flipped because image rows run downwards: the first row lies near +half, the last
      // near -half.
      float wx = ((x + 0.5f) / size * 2 - 1) * half, wy = (1 - (y + 0.5f) / size * 2) * half;
      Color c = base;
      for (const LightPool& p : pools) {
        // The squared distance is measured in pool radii. At one radius the light is down to
        // exp(-2.5), about 8 percent, so a pool still reaches a little past its radius.
        float d2 = ((wx - p.x) * (wx - p.x) + (wy - p.y) * (wy - p.y)) / (p.radius * p.radius);
        c = c + p.color * (p.strength * std::exp(-d2 * 2.5f));
      }
      float r = std::sqrt(wx * wx + wy * wy);
      // Leaves the middle alone up to 0.6 of half, then darkens to 75 percent at half and in the
      // corners beyond it.
      c = c * (1.0f - 0.25f * SmoothStep(half * 0.6f, half, r));
      im.At(x, y) = c;
    }
  return im;
}

// Has to run before the materials are added, because AddMaterial refuses a texture not yet made,
// and once per pack, because AddTexture throws on a repeated name. The names here are the ones
// materials have to use. Seeds are fixed numbers, so the same pictures come out on each run.
void MakeSceneTextures(PackBuilder& pack) {
  pack.AddTexture("snow.jpg", Snow(512, 11));
  {
    Image bark = Bark(256, 12);
    pack.AddTexture("bark.jpg", bark);
    // Made from the very image stored above, so the relief lines up with the painted ridges.
    pack.AddTexture("bark_n.jpg", NormalMap(bark, 6));
  }
  pack.AddTexture("wall_light.jpg", WallLight(512, 256));
  pack.AddTexture("logwall.jpg", LogWall(512, 13));
  pack.AddTexture("plaster.jpg", Plaster(512, 14));
  pack.AddTexture("roofsnow.jpg", RoofSnow(512, 15));
  pack.AddTexture("shingles.jpg", Shingles(256, 16));
  pack.AddTexture("wood.jpg", Planks(256, Color::Hex(0x5A3A22), Color::Hex(0x8A5E3A), 4, 17));
  pack.AddTexture("stone.jpg", Stone(256, 18));
  pack.AddTexture("iron.jpg", Metal(128, Color::Hex(0x2A2C30), 19));
  pack.AddTexture("brass.jpg", Metal(128, Color::Hex(0xC89A48), 20));
  pack.AddTexture("switchbox.jpg", SwitchPanel(128));
  pack.AddTexture("window.jpg", WindowLit(128, 128, 21));
  pack.AddTexture("windowglow.jpg", WindowGlow(128));
  pack.AddTexture("door.jpg", Door(256, 22));
  pack.AddTexture("toybox.jpg", ToyBoxSide(128, 23));
  pack.AddTexture("record.jpg", Record(256));
  pack.AddTexture("cracker.jpg", Stripes(128, Color::Hex(0xD02828), Color::Hex(0xF2D58A), 6));
  {
    Image c(256, 128), m(256, 128);
    // One call paints colour and mask together, and they are stored as a pair with the mask under
    // the _a name. The blocks below work the same way.
    FirCard(c, m, 31);
    pack.AddTexture("firneedles.jpg", c, 92);
    pack.AddTexture("firneedles_a.jpg", m, 92);
  }
  {
    Image c(256, 256), m(256, 256);
    Bush(c, m, 32);
    pack.AddTexture("bush.jpg", c);
    pack.AddTexture("bush_a.jpg", m);
  }
  {
    Image c(256, 512), m(256, 512);
    Spruce(c, m, 35);
    pack.AddTexture("spruce.jpg", c);
    pack.AddTexture("spruce_a.jpg", m);
  }
  {
    Image c(256, 256), m(256, 256);
    BareBranch(c, m, 33);
    pack.AddTexture("branch.jpg", c);
    pack.AddTexture("branch_a.jpg", m);
  }
  {
    Image c(256, 64), m(256, 64);
    Tinsel(c, m, 34);
    pack.AddTexture("tinsel.jpg", c);
    pack.AddTexture("tinsel_a.jpg", m);
  }
  pack.AddTexture("ball_red.jpg", GlossBall(128, Color::Hex(0xB01822), 41));
  pack.AddTexture("ball_blue.jpg", GlossBall(128, Color::Hex(0x1C3CA8), 42));
  pack.AddTexture("ball_gold.jpg", GlossBall(128, Color::Hex(0xC8962C), 43));
  pack.AddTexture("ball_silver.jpg", GlossBall(128, Color::Hex(0xA8B0C0), 44));
  pack.AddTexture("star.jpg", Metal(64, Color::Hex(0xFFD870), 45));
  pack.AddTexture("bulb_red.jpg", Bulb(Color::Hex(0xFF2A20)));
  pack.AddTexture("bulb_green.jpg", Bulb(Color::Hex(0x30E040)));
  pack.AddTexture("bulb_blue.jpg", Bulb(Color::Hex(0x3060FF)));
  pack.AddTexture("bulb_yellow.jpg", Bulb(Color::Hex(0xFFD020)));
  pack.AddTexture("bulb_warm.jpg", Bulb(Color::Hex(0xFFA030)));
  pack.AddTexture("lanternglass.jpg", Metal(64, Color::Hex(0xFFE0A8), 46));
  pack.AddTexture("ice.jpg", Metal(64, Color::Hex(0xC8DCF0), 47));
  pack.AddTexture("snowman.jpg", Snow(256, 51));
  pack.AddTexture("coal.jpg", Metal(64, Color::Hex(0x18181C), 52));
  pack.AddTexture("carrot.jpg", Stripes(64, Color::Hex(0xE86A1A), Color::Hex(0xC85410), 8));
  pack.AddTexture("hat.jpg", Metal(64, Color::Hex(0x141418), 53));
  pack.AddTexture("hatband.jpg", Metal(64, Color::Hex(0x9A1A1A), 54));
  pack.AddTexture("boot.jpg", Metal(128, Color::Hex(0x4A2E1E), 55));
  pack.AddTexture("scarf.jpg", Knit(128, Color::Hex(0xB82A2A), Color::Hex(0xE8E0D0), 56));
  pack.AddTexture("mitten.jpg", Knit(64, Color::Hex(0x2A5AA8), Color::Hex(0xE8E0D0), 57));
  pack.AddTexture("stick.jpg", Bark(64, 58));
  pack.AddTexture("sky_side.jpg", SkySide(1024, 512, kSkyHalf, 61), 95);
  pack.AddTexture("sky_top.jpg", SkyTop(512, kSkyHalf, 62), 95);
  const char* faces[] = {"env_px.jpg", "env_nx.jpg", "env_py.jpg", "env_ny.jpg", "env_pz.jpg", "env_nz.jpg"};
  // The cube's +Y/-Y faces are the device's up and down.
  int kinds[] = {0, 1, 2, 3, 4, 5};
  // EnvFace treats kinds 2 and 3 as up and down, so names and kinds have to keep the same order.
  for (int i = 0; i < 6; ++i) pack.AddTexture(faces[i], EnvFace(128, kinds[i], 71));
}

// Returns the images with their names instead of adding them to a pack, so they do not pass the
// checks in AddTexture and the caller decides where they go.
std::vector<std::pair<std::string, Image>> MakeLooseTextures() {
  std::vector<std::pair<std::string, Image>> t;
  // Garland halos: saturated colour, the white core faint.
  t.emplace_back("halo_b.jpg", Glow(128, Color(0.2f, 0.4f, 1.0f), 0.22f, 0.15f, 0, 1, 0.15f));
  // Without rays the seed changes nothing, since Glow uses its random numbers for ray strengths
  // alone. The four halos differ just in colour.
  t.emplace_back("halo_r.jpg", Glow(128, Color(1.0f, 0.16f, 0.1f), 0.22f, 0.15f, 0, 2, 0.15f));
  t.emplace_back("halo_y.jpg", Glow(128, Color(1.0f, 0.75f, 0.12f), 0.22f, 0.15f, 0, 3, 0.15f));
  t.emplace_back("halo_g.jpg", Glow(128, Color(0.2f, 1.0f, 0.25f), 0.22f, 0.15f, 0, 4, 0.15f));
  t.emplace_back("Halo_star.jpg", WarmGlow(256, Color(1.0f, 0.82f, 0.42f), 0.95f, 0.8f, 10, 0.16f, 5));
  t.emplace_back("HaloLamp01.jpg", WarmGlow(256, Color(1.0f, 0.66f, 0.12f), 1.0f, 0.5f, 8, 0.09f, 6));
  t.emplace_back("Smoke.jpg", Puff(128, 0.6f, 7));
  t.emplace_back("Snowflakes1.jpg", Flakes(64, 1, 8));
  t.emplace_back("Snowflakes2.jpg", Flakes(64, 3, 9));
  t.emplace_back("Snowflakes3.jpg", Flakes(64, 5, 10));
  t.emplace_back("Sparkle01.jpg", Glow(64, Color(0.7f, 0.85f, 1.0f), 0.12f, 1.0f, 0, 11));
  t.emplace_back("Sparkle02.jpg", Glow(64, Color(1.0f, 0.85f, 0.5f), 0.12f, 1.0f, 8, 12));
  for (int i = 1; i <= 3; ++i) {
    t.emplace_back("Crack_alpha0" + std::to_string(i) + ".jpg", Confetti(64, false, 20 + i));
    t.emplace_back("Crack0" + std::to_string(i) + ".jpg", Confetti(64, true, 20 + i));
  }
  t.emplace_back("Smoke01.jpg", Puff(128, 0.9f, 13));
  t.emplace_back("Flash01.jpg", Glow(128, Color(1.0f, 0.95f, 0.8f), 0.3f, 0.5f, 12, 14));
  return t;
}

}  // namespace scenegen
