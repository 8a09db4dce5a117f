/*
 * Decodes a JPEG file into packed 8-bit RGB, top row first, and averages one channel over a
 * rectangle of the result. DecodeJpeg sizes the buffer to exactly three bytes per pixel with no
 * row padding, and Mean relies on that layout to find a pixel.
 */
#include "JpegReader.h"

#include <cstdio>

#include <jpeglib.h>

namespace qmapptest {

double Picture::Mean(int x0, int y0, int x1, int y1, int channel) const {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) sum += rgb[((size_t)y * width + x) * 3 + channel];
  // The rectangle must not be empty, as its area is the divisor, and it must lie inside the
  // picture.
  return sum / ((double)(x1 - x0) * (y1 - y0));
}

bool DecodeJpeg(const std::string& path, Picture* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, f);
  jpeg_read_header(&info, TRUE);
  // Has to come after jpeg_read_header, which sets the default output format, and before
  // jpeg_start_decompress, which fixes it.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out->width = (int)info.output_width;
  out->height = (int)info.output_height;
  out->rgb.resize((size_t)out->width * out->height * 3);
  // jpeg_read_scanlines advances output_scanline, which both picks the target row and ends the
  // loop.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->rgb.data() + (size_t)info.output_scanline * out->width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(f);
  return true;
}

}  // namespace qmapptest
