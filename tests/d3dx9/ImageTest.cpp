// Image files read without a device: formats, DDS layouts and the checks
// against short or lying files; pixel conversions and filters.
#include <gtest/gtest.h>

#include <cstring>

#include "ImageFile.h"
#include "ImageFixtures.h"
#include "Pixels.h"

using namespace d3dxtest;

namespace {

// 2 x 2 RGBA: red, green / blue, half-transparent white.
const uint8_t kQuad[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};

// Compares the stored bytes in R, G, B, A order. These are EXPECT checks, so one wrong texel
// reports all of its channels and the test goes on.
void ExpectTexel(const qmdx::Rgba& img, UINT x, UINT y, int r, int g, int b, int a, int tol = 0) {
  const uint8_t* p = img.At(x, y);
  EXPECT_NEAR(p[0], r, tol) << "texel " << x << "," << y;
  EXPECT_NEAR(p[1], g, tol) << "texel " << x << "," << y;
  EXPECT_NEAR(p[2], b, tol) << "texel " << x << "," << y;
  EXPECT_NEAR(p[3], a, tol) << "texel " << x << "," << y;
}

// Each file goes through both entry points, the public info call and the internal reader, and is
// then decoded, so the reported kind, the chosen format and the texels are checked on the same
// bytes.
TEST(D3dxImage, StbFormatsDecodeWithTheirKindAndTexels) {
  struct Case {
    D3DXIMAGE_FILEFORMAT kind;
    int comps;
    D3DFORMAT format;
    int tol;
  } cases[] = {
      {D3DXIFF_PNG, 4, D3DFMT_A8R8G8B8, 0},
      {D3DXIFF_TGA, 4, D3DFMT_A8R8G8B8, 0},
      {D3DXIFF_BMP, 3, D3DFMT_X8R8G8B8, 0},
      {D3DXIFF_JPG, 3, D3DFMT_X8R8G8B8, 40},
  };
  for (const Case& c : cases) {
    uint8_t px[16];
    // Packs the pixels tightly for the encoder: with three components, texel 1 starts at byte 3
    // and the alpha bytes are left out.
    for (int i = 0; i < 4; ++i) std::memcpy(px + i * c.comps, kQuad + i * 4, c.comps);
    Bytes file = EncodeImage(c.kind, 2, 2, c.comps, px);
    ASSERT_FALSE(file.empty());
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), (UINT)file.size(), &info), D3D_OK) << c.kind;
    EXPECT_EQ(info.ImageFileFormat, c.kind);
    EXPECT_EQ(info.Width, 2u);
    EXPECT_EQ(info.Height, 2u);
    EXPECT_EQ(info.MipLevels, 1u);
    qmdx::FileImage img;
    ASSERT_EQ(qmdx::ReadImage(file.data(), file.size(), &img), D3D_OK);
    EXPECT_EQ(img.format, c.format);
    qmdx::Rgba rgba;
    ASSERT_TRUE(qmdx::DecodeFileSurface(img, 0, 0, &rgba));
    ExpectTexel(rgba, 0, 0, 255, 0, 0, 255, c.tol);
    ExpectTexel(rgba, 1, 0, 0, 255, 0, 255, c.tol);
    ExpectTexel(rgba, 0, 1, 0, 0, 255, 255, c.tol);
    // The half-transparent texel tells the formats apart: files with four components must keep
    // 128, those with three must read as opaque. JPG is lossy, hence its wide tolerance.
    ExpectTexel(rgba, 1, 1, 255, 255, 255, c.comps == 4 ? 128 : 255, c.tol);
  }
}

TEST(D3dxImage, UncompressedTopLeftTgaKeepsAlphaAndRowOrder) {
  // The font atlas layout: an 18-byte header, 32-bit BGRA, top-left origin.
  Bytes tga(18, 0);
  tga[2] = 2;  // uncompressed true colour
  tga[12] = 2;
  tga[14] = 2;
  tga[16] = 32;
  tga[17] = 0x28;  // 8 alpha bits, origin at the top
  // Each texel has its own alpha, so a flipped row order or swapped channels shows. The last one
  // is stored as blue 1, green 2, red 3 and must come back as 3, 2, 1.
  const uint8_t bgra[16] = {0, 0, 255, 10, 0, 255, 0, 20, 255, 0, 0, 30, 1, 2, 3, 40};
  tga.insert(tga.end(), bgra, bgra + 16);
  qmdx::FileImage img;
  ASSERT_EQ(qmdx::ReadImage(tga.data(), tga.size(), &img), D3D_OK);
  EXPECT_EQ(img.info.ImageFileFormat, D3DXIFF_TGA);
  EXPECT_EQ(img.format, D3DFMT_A8R8G8B8);
  qmdx::Rgba rgba;
  ASSERT_TRUE(qmdx::DecodeFileSurface(img, 0, 0, &rgba));
  ExpectTexel(rgba, 0, 0, 255, 0, 0, 10);
  ExpectTexel(rgba, 1, 0, 0, 255, 0, 20);
  ExpectTexel(rgba, 0, 1, 0, 0, 255, 30);
  ExpectTexel(rgba, 1, 1, 3, 2, 1, 40);
}

TEST(D3dxImage, Dxt1BlockDecodesToItsPalette) {
  // c0 = pure red, c1 = pure blue (c0 > c1: four opaque colours), texels
  // 0..3 use indices 0, 1, 2, 3, the rest index 0.
  Bytes block = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
  // The colours are little-endian 5-6-5, so 00 F8 is 0xF800. The indices take two bits each from
  // the low end: 0xE4 is 11 10 01 00, giving 0, 1, 2, 3 for the first row.
  Bytes file = MakeDds({.width = 4, .height = 4, .fourcc = MAKEFOURCC('D', 'X', 'T', '1')}, block);
  qmdx::FileImage img;
  ASSERT_EQ(qmdx::ReadImage(file.data(), file.size(), &img), D3D_OK);
  EXPECT_EQ(img.info.Format, D3DFMT_DXT1);
  EXPECT_EQ(img.info.ImageFileFormat, D3DXIFF_DDS);
  qmdx::Rgba rgba;
  ASSERT_TRUE(qmdx::DecodeFileSurface(img, 0, 0, &rgba));
  ExpectTexel(rgba, 0, 0, 255, 0, 0, 255);
  ExpectTexel(rgba, 1, 0, 0, 0, 255, 255);
  // Index 2 is two thirds c0 and one third c1: 255 * 2 / 3 = 170 red and 255 / 3 = 85 blue. Index
  // 3 is the reverse.
  ExpectTexel(rgba, 2, 0, 170, 0, 85, 255);
  ExpectTexel(rgba, 3, 0, 85, 0, 170, 255);
  ExpectTexel(rgba, 3, 3, 255, 0, 0, 255);

  // c0 <= c1: three colours and transparent black at index 3.
  Bytes punch = {0x1F, 0x00, 0x00, 0xF8, 0xC0, 0x00, 0x00, 0x00};
  // The same two colours in swapped order select the other mode. 0xC0 gives index 3 to texel 3
  // alone, so texel 0 still shows c0, now blue.
  file = MakeDds({.width = 4, .height = 4, .fourcc = MAKEFOURCC('D', 'X', 'T', '1')}, punch);
  ASSERT_EQ(qmdx::ReadImage(file.data(), file.size(), &img), D3D_OK);
  ASSERT_TRUE(qmdx::DecodeFileSurface(img, 0, 0, &rgba));
  ExpectTexel(rgba, 3, 0, 0, 0, 0, 0);
  ExpectTexel(rgba, 0, 0, 0, 0, 255, 255);
}

TEST(D3dxImage, DdsMipChainAndCubeFaces) {
  Bytes data;
  const uint32_t colours[4] = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
  uint32_t edge = 8;
  // Levels follow each other without padding, largest first: 64, 16, 4 and 1 texels, each level in
  // its own colour so that a wrong offset reads a wrong colour.
  for (uint32_t c : colours) {
    Bytes level = Fill32(c, edge * edge);
    data.insert(data.end(), level.begin(), level.end());
    edge /= 2;
  }
  Bytes file = MakeDds({.width = 8, .height = 8, .mipCount = 4}, data);
  qmdx::FileImage img;
  ASSERT_EQ(qmdx::ReadImage(file.data(), file.size(), &img), D3D_OK);
  EXPECT_EQ(img.levels, 4u);
  EXPECT_EQ(img.format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(img.info.ResourceType, D3DRTYPE_TEXTURE);
  qmdx::Rgba rgba;
  // The arguments after the image are the face and the level. Level 2 of an 8-wide image is 2 wide
  // and holds the third colour.
  ASSERT_TRUE(qmdx::DecodeFileSurface(img, 0, 2, &rgba));
  EXPECT_EQ(rgba.width, 2u);
  ExpectTexel(rgba, 1, 1, 0x77, 0x88, 0x99, 0xFF);

  Bytes faces;
  for (uint32_t f = 0; f < 6; ++f) {
    // Red is the face number times 40, so face 3 must read 120.
    Bytes face = Fill32(0xFF000000u | (f * 40u) << 16, 16);
    faces.insert(faces.end(), face.begin(), face.end());
  }
  // Clearing the alpha mask is what makes the format X8R8G8B8 instead of A8R8G8B8.
  file = MakeDds({.width = 4, .height = 4, .a = 0, .cube = true}, faces);
  ASSERT_EQ(qmdx::ReadImage(file.data(), file.size(), &img), D3D_OK);
  EXPECT_EQ(img.faces, 6u);
  EXPECT_EQ(img.format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(img.info.ResourceType, D3DRTYPE_CUBETEXTURE);
  ASSERT_TRUE(qmdx::DecodeFileSurface(img, 3, 0, &rgba));
  ExpectTexel(rgba, 2, 2, 120, 0, 0, 255);
}

TEST(D3dxImage, ShortOrLyingFilesFailAsInvalidData) {
  // 256 and 64 bytes, so the intact file is 128 + 320 = 448 bytes long; the damaged ones below are
  // measured against this.
  Bytes level0 = Fill32(0xFFFFFFFF, 64), level1 = Fill32(0xFF000000, 16);
  Bytes chain = level0;
  chain.insert(chain.end(), level1.begin(), level1.end());
  Bytes good = MakeDds({.width = 8, .height = 8, .mipCount = 2}, chain);
  // A missing output pointer is the caller's error and has its own code, even when the file is
  // good.
  ASSERT_EQ(qmdx::ReadImageInfo(good.data(), good.size(), nullptr), D3DERR_INVALIDCALL);
  qmdx::FileImage img;
  // The intact file must read first; otherwise the failures below could have a cause other than
  // the damage.
  ASSERT_EQ(qmdx::ReadImage(good.data(), good.size(), &img), D3D_OK);

  // The sizes are chosen to miss by a little or to overflow. Three levels need 336 bytes where 320
  // are there, a cube needs 6 * 256, and DXT5 at 8 x 8 needs four blocks or 64 bytes and gets 63.
  // A width of 0x40000000 times 8 rows of 4-byte texels is 2^35 bytes, which wraps to 0 in 32
  // bits. The Huffman table claims 16 * 255 = 4080 codes.
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"one byte short", Bytes(good.begin(), good.end() - 1)},
      {"header only", Bytes(good.begin(), good.begin() + 128)},
      {"shorter than a header", Bytes(good.begin(), good.begin() + 100)},
      {"just the magic", Bytes(good.begin(), good.begin() + 4)},
      {"more levels than the size allows", MakeDds({.width = 8, .height = 8, .mipCount = 9}, chain)},
      {"more levels than the data holds", MakeDds({.width = 8, .height = 8, .mipCount = 3}, chain)},
      {"enormous width", MakeDds({.width = 0x40000000, .height = 8}, chain)},
      {"zero height", MakeDds({.width = 8, .height = 0}, chain)},
      {"wrong header size", MakeDds({.width = 8, .height = 8, .headerSize = 200}, chain)},
      {"unknown FourCC", MakeDds({.width = 4, .height = 4, .fourcc = MAKEFOURCC('A', 'B', 'C', 'D')}, chain)},
      {"unknown masks", MakeDds({.width = 4, .height = 4, .bitCount = 32, .r = 0xf, .g = 0xf0, .b = 0xf00, .a = 0}, chain)},
      {"cube without its faces", MakeDds({.width = 8, .height = 8, .cube = true}, chain)},
      {"DXT data cut", MakeDds({.width = 8, .height = 8, .fourcc = MAKEFOURCC('D', 'X', 'T', '5')}, Bytes(63, 0))},
      {"not an image", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"PNG signature only", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}},
      {"JPEG Huffman table longer than 256 codes",
       Bytes{0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0xFF, 0xD9}},
      {"JPEG behind fill bytes", Bytes{0xFF, 0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"JPEG start only", Bytes{0xFF, 0xD8, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00}},
      {"old-style BMP far larger than its data",
       Bytes{0x42, 0x4D, 0x53, 0x00, 0xB0, 0x20, 0x7C, 0x00, 0xFA, 0xFF, 0x40, 0x00, 0x00, 0x00, 0x0C, 0x00,
             0x00, 0x00, 0xB0, 0x00, 0x2B, 0x3F, 0x01, 0x00, 0x04, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0xFF}},
      {"PGM is not read", Bytes{'P', '5', '0', '4', ' ', '0', '5', '0', '4', ' ', '0', '5', '0', '4', ' ', '0', 0, ' ', 0}},
      {"GIF is not read", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
      {"TGA far larger than its data", Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x0F, 0xA0, 0x0F, 32, 0x28, 1, 2, 3, 4}},
      {"RLE TGA far larger than its data", Bytes{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x0F, 0xA0, 0x0F, 32, 0x28, 0xFF, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    D3DXIMAGE_INFO info{};
    // Both entry points must refuse the file with the same code, so a caller that asks only for
    // the info isn't told that a damaged file is good.
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(c.file.data(), (UINT)c.file.size(), &info), D3DXERR_INVALIDDATA)
        << c.what;
    EXPECT_EQ(qmdx::ReadImage(c.file.data(), c.file.size(), &img), D3DXERR_INVALIDDATA) << c.what;
  }
  // A small JPEG whose frame header claims 4000 x 4000.
  {
    uint8_t rgb[8 * 8 * 3] = {};
    Bytes jpg = EncodeImage(D3DXIFF_JPG, 8, 8, 3, rgb);
    bool patched = false;
    // Looks for FF C0, the baseline frame header. The bound on i + 8 keeps the four patched bytes
    // inside the buffer.
    for (size_t i = 0; i + 8 < jpg.size() && !patched; ++i)
      if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
        // After the marker come two length bytes and the precision, then height and width with the
        // high byte first: 0x0FA0 is 4000.
        jpg[i + 5] = 0x0F, jpg[i + 6] = 0xA0, jpg[i + 7] = 0x0F, jpg[i + 8] = 0xA0;
        patched = true;
      }
    // Without this, an encoder that wrote another frame marker would leave the file intact and the
    // next check would be about something else.
    ASSERT_TRUE(patched);
    EXPECT_EQ(qmdx::ReadImage(jpg.data(), jpg.size(), &img), D3DXERR_INVALIDDATA);
  }
  // A PNG whose pixel data is cut off.
  uint8_t px[64 * 4] = {};
  Bytes png = EncodeImage(D3DXIFF_PNG, 8, 8, 4, px);
  // The closing IEND chunk takes 12 bytes, so cutting 20 also reaches into the pixel data chunk
  // before it.
  png.resize(png.size() - 20);
  EXPECT_EQ(qmdx::ReadImage(png.data(), png.size(), &img), D3DXERR_INVALIDDATA);
}

// `out` is what the format can hold of `in`. In 5-6-5 a green of 128 becomes step 32 of 63 and
// reads back as 130. Channels that a format doesn't store read as 255, except the colour of A8,
// which reads as 0.
TEST(D3dxImage, PixelFormatsRoundTrip) {
  struct Case {
    D3DFORMAT format;
    uint8_t in[4], out[4];
  } cases[] = {
      {D3DFMT_A8R8G8B8, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {D3DFMT_X8R8G8B8, {10, 20, 30, 40}, {10, 20, 30, 255}},
      {D3DFMT_R8G8B8, {10, 20, 30, 40}, {10, 20, 30, 255}},
      {D3DFMT_R5G6B5, {255, 128, 0, 0}, {255, 130, 0, 255}},
      {D3DFMT_A1R5G5B5, {0, 255, 0, 200}, {0, 255, 0, 255}},
      {D3DFMT_A4R4G4B4, {255, 0, 136, 68}, {255, 0, 136, 68}},
      {D3DFMT_L8, {100, 100, 100, 7}, {100, 100, 100, 255}},
      {D3DFMT_A8, {1, 2, 3, 99}, {0, 0, 0, 99}},
      {D3DFMT_A16B16G16R16F, {0, 255, 51, 102}, {0, 255, 51, 102}},
      {D3DFMT_R32F, {51, 9, 9, 9}, {51, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    // An odd width and two rows, checked at the last texel, so an encoder and decoder that
    // disagree on pitch or texel size miss it.
    qmdx::Rgba img(3, 2);
    for (size_t i = 0; i < img.px.size(); i += 4) std::memcpy(&img.px[i], c.in, 4);
    size_t pitch = qmdx::RowPitch(c.format, 3);
    std::vector<uint8_t> bits(qmdx::SurfaceBytes(c.format, 3, 2));
    ASSERT_TRUE(qmdx::EncodeSurface(c.format, img, bits.data(), pitch)) << c.format;
    qmdx::Rgba back;
    ASSERT_TRUE(qmdx::DecodeSurface(c.format, bits.data(), pitch, 3, 2, &back));
    ExpectTexel(back, 2, 1, c.out[0], c.out[1], c.out[2], c.out[3]);
  }
  // A float texel that is not a number reads as 0, not as whatever the cast gives.
  {
    const uint32_t nan = 0x7fc00000u;
    qmdx::Rgba back;
    ASSERT_TRUE(qmdx::DecodeSurface(D3DFMT_R32F, reinterpret_cast<const uint8_t*>(&nan), 4, 1, 1, &back));
    ExpectTexel(back, 0, 0, 0, 255, 255, 255);
  }
  // DXT1 keeps see-through texels as holes (the three-colour form).
  {
    qmdx::Rgba img(4, 4);
    for (UINT i = 0; i < 16; ++i) {
      uint8_t* p = img.At(i % 4, i / 4);
      bool hole = (i % 5) == 0;
      // Holes lie on the diagonal and keep a blue of 10 here, yet must come back as all zeros:
      // index 3 of the three-colour form has no colour of its own.
      p[0] = hole ? 0 : 250, p[1] = hole ? 0 : 10, p[2] = 10, p[3] = hole ? 0 : 255;
    }
    uint8_t bits[8];
    ASSERT_TRUE(qmdx::EncodeSurface(D3DFMT_DXT1, img, bits, 8));
    qmdx::Rgba back;
    ASSERT_TRUE(qmdx::DecodeSurface(D3DFMT_DXT1, bits, 8, 4, 4, &back));
    for (UINT i = 0; i < 16; ++i) {
      // The tolerance covers the rounding to 5-6-5, where 250 in five bits reads back as about
      // 247.
      if (i % 5 == 0) ExpectTexel(back, i % 4, i / 4, 0, 0, 0, 0);
      else ExpectTexel(back, i % 4, i / 4, 250, 10, 10, 255, 8);
    }
  }
  // A full alpha ramp: DXT3 keeps 4 bits, DXT5 eight levels between its ends.
  for (D3DFORMAT f : {D3DFMT_DXT5, D3DFMT_DXT3}) {
    qmdx::Rgba img(4, 4);
    for (UINT i = 0; i < 16; ++i) {
      uint8_t* p = img.At(i % 4, i / 4);
      // Alpha climbs from 0 to 255 in steps of 17, so the 16 texels use every 4-bit value.
      p[0] = 200, p[1] = 100, p[2] = 50, p[3] = (uint8_t)(i * 17);
    }
    std::vector<uint8_t> bits(qmdx::SurfaceBytes(f, 4, 4));
    ASSERT_EQ(bits.size(), 16u);
    ASSERT_TRUE(qmdx::EncodeSurface(f, img, bits.data(), qmdx::RowPitch(f, 4)));
    qmdx::Rgba back;
    ASSERT_TRUE(qmdx::DecodeSurface(f, bits.data(), qmdx::RowPitch(f, 4), 4, 4, &back));
    // DXT5 spreads eight levels over 0 to 255, about 36.4 apart, so the nearest can be 18.2 away;
    // hence 19.
    for (UINT i = 0; i < 16; ++i)
      ExpectTexel(back, i % 4, i / 4, 200, 100, 50, (int)(i * 17), f == D3DFMT_DXT3 ? 8 : 19);
  }
}

TEST(D3dxImage, ColourKeyAndFilters) {
  qmdx::Rgba img(2, 2);
  std::memcpy(img.px.data(), kQuad, 16);
  // The key is compared with alpha included, so the 128 in kQuad would keep this texel from
  // matching 0xFFFFFFFF.
  img.At(1, 1)[3] = 255;  // opaque white
  qmdx::ApplyColorKey(&img, 0xFFFFFFFF);
  ExpectTexel(img, 1, 1, 0, 0, 0, 0);
  ExpectTexel(img, 0, 0, 255, 0, 0, 255);
  qmdx::ApplyColorKey(&img, 0x80FF0000);  // alpha matters: red is opaque
  ExpectTexel(img, 0, 0, 255, 0, 0, 255);

  // Each source texel covers a 2 x 2 block of the result, so (1, 1) still shows texel (0, 0) and
  // (2, 1) already shows (1, 0).
  qmdx::Rgba point = qmdx::Resize(img, 4, 4, D3DX_FILTER_POINT);
  ExpectTexel(point, 1, 1, 255, 0, 0, 255);
  ExpectTexel(point, 2, 1, 0, 255, 0, 255);
  ExpectTexel(point, 0, 3, 0, 0, 255, 255);
  qmdx::Rgba box = qmdx::Resize(img, 1, 1, D3DX_FILTER_BOX);
  // The keyed texel counts as zero in the average: each colour is 255 / 4, about 64, and alpha 3 *
  // 255 / 4, about 191.
  ExpectTexel(box, 0, 0, 64, 64, 64, 191, 1);
  // No scaling: the overlapping part is copied texel by texel, and the rest is transparent black.
  qmdx::Rgba none = qmdx::Resize(img, 3, 1, D3DX_FILTER_NONE);
  ExpectTexel(none, 1, 0, 0, 255, 0, 255);
  ExpectTexel(none, 2, 0, 0, 0, 0, 0);  // outside the source
}

}  // namespace
