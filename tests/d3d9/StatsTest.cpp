// QM_D3D9_STATS=1: a line per present with the frame's GL draws and fragments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "DeviceHarness.h"

using qmd3dtest::Harness;

namespace {

TEST(Stats, EachPresentPrintsItsFramesDrawsAndFragments) {
  // Read once per process, before the first device.
  setenv("QM_D3D9_STATS", "1", 1);
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);  // ends what the set-up drew
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  h.Quad(0, 0, 10, 5, 0xFFFFFFFF, 0.5f);
  h.Quad(0, 0, 20, 5, 0xFFFF0000, 0.7f);  // behind the first where they overlap
  // An occlusion query of the application's own in between pauses the count and adds to it.
  IDirect3DQuery9* q = nullptr;
  ASSERT_EQ(d->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), D3D_OK);
  q->Issue(D3DISSUE_BEGIN);
  h.Quad(0, 10, 4, 12, 0xFFFFFFFF);
  q->Issue(D3DISSUE_END);
  DWORD samples = 0;
  EXPECT_EQ(q->GetData(&samples, sizeof samples, D3DGETDATA_FLUSH), S_OK);
  EXPECT_EQ(samples, 8u);
  q->Release();
  testing::internal::CaptureStderr();
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  const std::string out = testing::internal::GetCapturedStderr();
  // 50 + 50 (the second quad's own half) + 8; drawn into the window, the present adds no pass.
  EXPECT_NE(out.find(" draws 3 fragments 108 pixels 1024 shaded "), std::string::npos) << out;
  EXPECT_EQ(out.rfind("d3d9 stats: frame ", 0), 0u) << out;
}

}  // namespace
