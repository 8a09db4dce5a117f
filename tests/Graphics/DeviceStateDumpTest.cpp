/*
 * Writes one dump of a prepared device and checks the resulting text files and bitmaps. Textures
 * and a stage state are set directly on the device first, so the dump has a mip chain, a cube map,
 * a gap in the stages and a value without a name to deal with. Text files are compared by line
 * count and by chosen lines, bitmaps only by whether they exist. A few of the name and text
 * functions are then called directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Graphics/DeviceStateDump.h"
#include "Graphics/DeviceStateManager.h"
#include "GraphicsHarness.h"
#include "TestHome.h"

namespace {
// A file that cannot be opened gives an empty vector, so the ASSERT on the size stops the test
// before any line is indexed.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
bool Exists(const std::string& path) { return std::ifstream(path).good(); }
}  // namespace

TEST(DeviceStateDump, FilesOfTheSnapshot) {
  qmgfxtest::Harness h;
  ASSERT_TRUE(h.ok());
  IDirect3DTexture9* flat = nullptr;
  IDirect3DCubeTexture9* cube = nullptr;
  // Three levels of an 8x8 texture are 8, 4 and 2 pixels wide, which gives the files Texture_0_0
  // to Texture_0_2.
  ASSERT_EQ(h.device->CreateTexture(8, 8, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &flat, nullptr), S_OK);
  ASSERT_EQ(h.device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), S_OK);
  h.device->SetTexture(0, flat);
  h.device->SetTexture(1, cube);
  h.device->SetTexture(3, flat);  // after the empty stage 2: not written
  h.device->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);

  // The subfolder is not created here; the dump has to make it.
  std::string folder = qmtest::MakeTempDir("dump") + "/pass";
  DumpDeviceState(folder);

  std::vector<std::string> rs = Lines(folder + "/RenderStates.txt");
  ASSERT_EQ(rs.size(), 69u);
  EXPECT_EQ(rs.front(), "ZEnable = True");
  EXPECT_EQ(rs.back(), "BlendOp = Add");
  EXPECT_NE(std::find(rs.begin(), rs.end(), "MustisampleMask = 0xffffffff"), rs.end());
  EXPECT_NE(std::find(rs.begin(), rs.end(), "FogEnd = 1.000000"), rs.end());
  std::vector<std::string> tss = Lines(folder + "/TextureStageStates.txt");
  ASSERT_EQ(tss.size(), 8u * 18);
  EXPECT_EQ(tss[0], "Stage: 0");
  EXPECT_EQ(tss[1], "\tColorOp = Modulate");
  EXPECT_EQ(tss[2 * 18 + 2], "\tColorArg1 = ");
  std::vector<std::string> m = Lines(folder + "/Matrices.txt");
  ASSERT_EQ(m.size(), 11u + 44);
  EXPECT_EQ(m[0], "World:");
  EXPECT_EQ(m[1], "1.000000 0.000000 0.000000 0.000000 ");
  EXPECT_EQ(m[50], "Texture07:");
  EXPECT_EQ(Lines(folder + "/Material.txt").size(), 5u);
  std::vector<std::string> shaders = Lines(folder + "/Shaders.txt");
  ASSERT_EQ(shaders.size(), 2u);
  EXPECT_EQ(shaders[0], "VertexShader: 0x0000000000000000");

  for (const char* f : {"Texture_0_0.bmp", "Texture_0_1.bmp", "Texture_0_2.bmp", "Texture_1_PosX_0.bmp",
                        "Texture_1_NegZ_0.bmp"})
    EXPECT_TRUE(Exists(folder + "/" + f)) << f;
  EXPECT_FALSE(Exists(folder + "/Texture_3_0.bmp"));
  EXPECT_EQ(GetTransformName(258), "World2");
  EXPECT_EQ(GetSamplerStateValueText(1, 3), "Clamp");
  // 258 combines two flags, 256 and 2, and such a combination yields empty text.
  EXPECT_EQ(GetTextureStageStateValueText(24, 258), "");
  EXPECT_EQ(MatrixToText(*CDeviceStateManager::GetInstance().GetTransform(D3DTS_VIEW)).substr(0, 20),
            "1.000000, 0.000000, ");
  // A bound texture is also referenced by the device, so the stages are emptied before the test
  // gives up its own references.
  h.device->SetTexture(0, nullptr);
  h.device->SetTexture(1, nullptr);
  h.device->SetTexture(3, nullptr);
  flat->Release();
  cube->Release();
}
