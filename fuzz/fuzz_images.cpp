// libFuzzer target for the image readers: any bytes as an image file, read
// in full and every surface decoded.
#include <cstddef>
#include <cstdint>

#include "ImageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  D3DXIMAGE_INFO info{};
  qmdx::ReadImageInfo(data, size, &info);
  qmdx::FileImage image;
  if (SUCCEEDED(qmdx::ReadImage(data, size, &image))) {
    for (UINT f = 0; f < image.faces; ++f)
      for (UINT l = 0; l < image.levels; ++l) {
        qmdx::Rgba rgba;
        qmdx::DecodeFileSurface(image, f, l, &rgba);
      }
  }
  return 0;
}
