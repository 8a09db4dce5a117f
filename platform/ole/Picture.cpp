// OLE pictures: OleLoadPicture through the layer's image reader, IPicture
// sizes in HIMETRIC and Render as a stretched copy into a paint buffer.
#include <olectl.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "d3dx9/ImageFile.h"
#include "ole/ComObject.h"
#include "win32/user/PaintBuffer.h"

namespace {

// 2540 HIMETRIC units to the inch, 96 pixels to the inch.
LONG PixelsToHimetric(UINT pixels) { return (LONG)std::lround(pixels * 2540.0 / 96.0); }

// Holds decoded pixels, four bytes each, as a read-only picture: the size queries convert to
// HIMETRIC, Render copies into a paint buffer, and unsupported members return E_NOTIMPL.
class Picture final : public qmole::ComObject<IPicture> {
 public:
  explicit Picture(qmdx::Rgba pixels) : ComObject(IID_IPicture), px_(std::move(pixels)) {}

  HRESULT STDMETHODCALLTYPE get_Type(SHORT* type) override {
    if (!type) return E_POINTER;
    *type = PICTYPE_BITMAP;
    return S_OK;
  }
  // A width of 96 pixels reports as 2540 and 48 as 1270. Render scales with the same conversion,
  // so passing these sizes back to it covers the whole picture.
  HRESULT STDMETHODCALLTYPE get_Width(OLE_XSIZE_HIMETRIC* width) override {
    if (!width) return E_POINTER;
    *width = PixelsToHimetric(px_.width);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Height(OLE_YSIZE_HIMETRIC* height) override {
    if (!height) return E_POINTER;
    *height = PixelsToHimetric(px_.height);
    return S_OK;
  }

  // Maps the source rectangle in HIMETRIC onto the destination in pixels. A negative extent
  // mirrors its axis; an upright copy passes the full height as ySrc and minus that height as
  // cySrc. The bounds rectangle is ignored.
  HRESULT STDMETHODCALLTYPE Render(HDC hdc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc,
                                   OLE_YPOS_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc,
                                   const RECT*) override {
    uint32_t* dst = nullptr;
    int dw = 0, dh = 0;
    if (!qmuser::PaintPixels(hdc, &dst, &dw, &dh)) return E_INVALIDARG;
    if (cx == 0 || cy == 0 || cxSrc == 0 || cySrc == 0) return S_OK;
    const double hmW = PixelsToHimetric(px_.width), hmH = PixelsToHimetric(px_.height);
    // Each destination pixel takes the source pixel under its centre; HIMETRIC
    // y counts from the bottom row upwards.
    for (LONG r = 0; r < std::labs(cy); ++r) {
      // A negative height fills upwards from y - 1: y = 10 with cy = -3 writes rows 9, 8 and 7.
      LONG dy = cy > 0 ? y + r : y - r - 1;
      if (dy < 0 || dy >= dh) continue;
      double yHm = ySrc + cySrc * ((r + 0.5) / std::labs(cy));
      // For a picture 96 pixels high hmH is 2540. With ySrc 2540, cySrc -2540 and cy 96, r = 0
      // gives yHm of about 2526.8 and source row 0; r = 95 gives about 13.2 and row 95.
      long sy = std::lround(std::floor((hmH - yHm) * px_.height / hmH));
      if (sy < 0 || sy >= (long)px_.height) continue;
      for (LONG c = 0; c < std::labs(cx); ++c) {
        LONG dx = cx > 0 ? x + c : x - c - 1;
        if (dx < 0 || dx >= dw) continue;
        double xHm = xSrc + cxSrc * ((c + 0.5) / std::labs(cx));
        long sx = std::lround(std::floor(xHm * px_.width / hmW));
        if (sx < 0 || sx >= (long)px_.width) continue;
        const uint8_t* s = &px_.px[((size_t)sy * px_.width + sx) * 4];
        // The fourth source byte is ignored, so pixels replace the destination without blending.
        dst[(size_t)dy * dw + dx] = ((uint32_t)s[0] << 16) | ((uint32_t)s[1] << 8) | s[2];
      }
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_KeepOriginalFormat(BOOL* keep) override {
    if (!keep) return E_POINTER;
    *keep = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handle(OLE_HANDLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_hPal(OLE_HANDLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE set_hPal(OLE_HANDLE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CurDC(HDC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SelectPicture(HDC, HDC*, OLE_HANDLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_KeepOriginalFormat(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PictureChanged() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveAsFile(LPSTREAM, BOOL, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Attributes(DWORD*) override { return E_NOTIMPL; }

 private:
  // Private, so that a picture ends through Release, which reaches this by the virtual base
  // destructor.
  ~Picture() override = default;
  qmdx::Rgba px_;
};

}  // namespace

HRESULT WINAPI OleLoadPicture(LPSTREAM stream, LONG size, BOOL, REFIID iid, LPVOID* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!stream || size < 0) return E_INVALIDARG;
  std::vector<uint8_t> data;
  if (size > 0) {
    data.resize((size_t)size);
    ULONG read = 0;
    stream->Read(data.data(), (ULONG)size, &read);
    // A short read shrinks the buffer, so the decoder sees just the bytes received.
    data.resize(read);
  } else {
    uint8_t chunk[4096];
    for (ULONG read = 0; stream->Read(chunk, sizeof chunk, &read), read > 0;) data.insert(data.end(), chunk, chunk + read);
  }
  qmdx::FileImage image;
  qmdx::Rgba pixels;
  if (FAILED(qmdx::ReadImage(data.data(), data.size(), &image)) || image.faces != 1 ||
      !qmdx::DecodeFileSurface(image, 0, 0, &pixels)) {
    std::fprintf(stderr, "ole: OleLoadPicture: %zu bytes are not a picture\n", data.size());
    return CTL_E_INVALIDPICTURE;
  }
  auto* picture = new Picture(std::move(pixels));
  // The new picture starts with one reference and QueryInterface adds the caller's. Release then
  // drops the first, which deletes the picture if the interface was refused.
  HRESULT hr = picture->QueryInterface(iid, out);
  picture->Release();
  return hr;
}
