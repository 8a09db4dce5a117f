// Contact sheet of screenshots (the player's or the preview's): prints the
// art direction's figures of each picture and writes the pictures side by
// side, five to a row, each scaled to a fifth of the sheet's width.
//
//   scenesheet <sheet.png> <picture.jpg|png>...   (sheet width 1920)
//   scenesheet --png <folder> <picture>...         (each picture as a PNG, no sheet)
#include <cstdio>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "ArtFigures.h"

namespace {

// The pixels are w * h * 3 bytes, rows top to bottom with no padding, which is the layout Measure
// reads and the reason the PNG writer gets a row stride of w * 3.
struct Picture {
  std::string name;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

bool Load(const char* path, Picture* p) {
  int n = 0;
  // The last argument asks stb for three channels whatever the file holds, so n (the file's own
  // count) is not needed and a grey or RGBA picture fits the same layout.
  unsigned char* px = stbi_load(path, &p->w, &p->h, &n, 3);
  if (!px) return false;
  p->rgb.assign(px, px + static_cast<size_t>(p->w) * p->h * 3);
  stbi_image_free(px);
  p->name = path;
  return true;
}

std::string Hex(const artfigures::Rgb& c) {
  char b[16];
  std::snprintf(b, sizeof b, "#%02X%02X%02X", c.r, c.g, c.b);
  return b;
}

// Cuts at the last slash and then at the last dot, so "shots/a.b.jpg" gives "a.b".
std::string BaseName(const std::string& path) {
  size_t s = path.find_last_of('/');
  std::string b = s == std::string::npos ? path : path.substr(s + 1);
  size_t d = b.find_last_of('.');
  return d == std::string::npos ? b : b.substr(0, d);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: scenesheet <sheet.png> <picture>... | scenesheet --png <folder> <picture>...\n");
    return 2;
  }
  const bool pngs = std::string(argv[1]) == "--png";
  const int first = pngs ? 3 : 2;
  if (pngs && argc < 4) return 2;
  std::vector<Picture> pictures;
  for (int i = first; i < argc; ++i) {
    Picture p;
    // Pictures are all loaded before anything is printed, so one unreadable file ends the run
    // without figures or output pictures.
    if (!Load(argv[i], &p)) {
      std::fprintf(stderr, "scenesheet: cannot read %s\n", argv[i]);
      return 1;
    }
    pictures.push_back(std::move(p));
  }
  std::printf("%-28s %-8s %-8s %6s %9s %7s %9s\n", "picture", "zenith", "horizon", "stars", "clipped", "hue", "warm");
  for (const Picture& p : pictures) {
    artfigures::Figures f = artfigures::Measure(p.rgb.data(), p.w, p.h);
    // The figures are per mille, so dividing by 10 prints percent: 25 per mille shows as 2.50%. A
    // missing horizon prints "-" because its zero colour would read as a real black; a picture
    // without glows prints hue -1.
    std::printf("%-28s %-8s %-8s %6d %8.2f%% %7.0f %8.2f%%\n", BaseName(p.name).c_str(), Hex(f.zenith).c_str(),
                f.hasHorizon ? Hex(f.horizon).c_str() : "-", f.stars, f.clippedPerMille / 10, f.haloHue,
                f.warmPerMille / 10);
  }
  if (pngs) {
    for (const Picture& p : pictures) {
      std::string out = std::string(argv[2]) + "/" + BaseName(p.name) + ".png";
      if (!stbi_write_png(out.c_str(), p.w, p.h, 3, p.rgb.data(), p.w * 3)) return 1;
    }
    return 0;
  }
  // Cells are 384 x 216. A picture of another shape than 16:9 is stretched to fill its cell.
  const int cols = 5, cellW = 1920 / cols, cellH = cellW * 9 / 16;
  // Rounds up: 6 pictures give (6 + 4) / 5 = 2 rows. The zero fill below leaves the unused cells
  // black.
  const int rows = (static_cast<int>(pictures.size()) + cols - 1) / cols;
  std::vector<uint8_t> sheet(static_cast<size_t>(1920) * cellH * rows * 3, 0);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Picture& p = pictures[i];
    const int ox = static_cast<int>(i % cols) * cellW, oy = static_cast<int>(i / cols) * cellH;
    // Box filter from the picture to its cell.
    for (int y = 0; y < cellH; ++y)
      for (int x = 0; x < cellW; ++x) {
        // Each cell pixel averages the source pixels it covers: at 1920 wide, x = 1 takes columns
        // 5 to 9. For a picture smaller than the cell the span would be empty, so the max keeps
        // one pixel; it is then repeated and n is never 0.
        const int x0 = x * p.w / cellW, x1 = std::max(x0 + 1, (x + 1) * p.w / cellW);
        const int y0 = y * p.h / cellH, y1 = std::max(y0 + 1, (y + 1) * p.h / cellH);
        unsigned sum[3] = {0, 0, 0}, n = 0;
        for (int sy = y0; sy < y1; ++sy)
          for (int sx = x0; sx < x1; ++sx, ++n)
            for (int k = 0; k < 3; ++k) sum[k] += p.rgb[(static_cast<size_t>(sy) * p.w + sx) * 3 + k];
        for (int k = 0; k < 3; ++k)
          sheet[(static_cast<size_t>(oy + y) * 1920 + ox + x) * 3 + k] = static_cast<uint8_t>(sum[k] / n);
      }
  }
  return stbi_write_png(argv[1], 1920, cellH * rows, 3, sheet.data(), 1920 * 3) ? 0 : 1;
}
