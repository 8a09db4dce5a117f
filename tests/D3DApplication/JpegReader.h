// JPEG files read with libjpeg, apart from the D3DX reader under test (and
// from windows.h, whose INT32 libjpeg defines differently).
#pragma once

#include <string>
#include <vector>

namespace qmapptest {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  // Mean of one channel over the rectangle [x0, x1) x [y0, y1).
  double Mean(int x0, int y0, int x1, int y1, int channel) const;
};

bool DecodeJpeg(const std::string& path, Picture* out);

}  // namespace qmapptest
