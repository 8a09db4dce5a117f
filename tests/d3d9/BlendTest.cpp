// Blend factors and the alpha test at the target's 8-bit precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "DeviceHarness.h"

using qmd3dtest::Harness;

namespace {

// Computes blend results on the CPU and compares them with pixels the device drew. The blend test
// turns two packed colours into fractions, asks Factor for the source and destination weights, and
// packs the clamped sum back into a colour to hold against the read-back pixel. The alpha test
// works from a table instead, clearing and drawing once per case and asking only whether the quad
// showed up. Both use the shared harness device and set their render states on it before drawing.
struct Rgba { double r, g, b, a; };
// D3DCOLOR keeps alpha in the top byte, then red, green and blue, so 0xA0C02040 becomes r 192/255,
// g 32/255, b 64/255 and a 160/255.
Rgba FromColor(D3DCOLOR c) {
  return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0};
}

// The factor as Direct3D defines it, for source s and destination d.
Rgba Factor(DWORD f, const Rgba& s, const Rgba& d) {
  switch (f) {
    case D3DBLEND_ZERO: return {0, 0, 0, 0};
    case D3DBLEND_ONE: return {1, 1, 1, 1};
    case D3DBLEND_SRCCOLOR: return s;
    case D3DBLEND_INVSRCCOLOR: return {1 - s.r, 1 - s.g, 1 - s.b, 1 - s.a};
    case D3DBLEND_SRCALPHA: return {s.a, s.a, s.a, s.a};
    case D3DBLEND_INVSRCALPHA: return {1 - s.a, 1 - s.a, 1 - s.a, 1 - s.a};
    case D3DBLEND_DESTALPHA: return {d.a, d.a, d.a, d.a};
    case D3DBLEND_INVDESTALPHA: return {1 - d.a, 1 - d.a, 1 - d.a, 1 - d.a};
    case D3DBLEND_DESTCOLOR: return d;
    case D3DBLEND_INVDESTCOLOR: return {1 - d.r, 1 - d.g, 1 - d.b, 1 - d.a};
    // The colour factor is limited by the room left in the destination alpha, while alpha itself
    // keeps a factor of 1. With a source alpha of 160/255 and a destination alpha of 96/255 the
    // factor is min(160, 159)/255.
    case D3DBLEND_SRCALPHASAT: {
      double f2 = std::min(s.a, 1 - d.a);
      return {f2, f2, f2, 1};
    }
    // A factor without a case above is computed as if it were ONE.
    default: return {1, 1, 1, 1};
  }
}

TEST(Blend, EveryFactorOnAnAlphaTarget) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(d->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
  IDirect3DSurface9* surf = nullptr;
  rt->GetSurfaceLevel(0, &surf);
  ASSERT_EQ(d->SetRenderTarget(0, surf), D3D_OK);
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  const D3DCOLOR dst = 0x60406080, src = 0xA0C02040;
  const DWORD factors[] = {D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR,
                           D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA,
                           D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR};
  Rgba s = FromColor(src), t = FromColor(dst);
  for (DWORD sf : factors) {
    for (DWORD df : {D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCCOLOR}) {
      d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      // The target goes back to dst for each pair, because the previous quad has replaced the
      // colour and alpha that the destination terms are computed from.
      d->Clear(0, nullptr, D3DCLEAR_TARGET, dst, 1.0f, 0);
      d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      d->SetRenderState(D3DRS_SRCBLEND, sf);
      d->SetRenderState(D3DRS_DESTBLEND, df);
      h.Quad(0, 0, 8, 8, src);
      Rgba a = Factor(sf, s, t), b = Factor(df, s, t);
      // Sums can pass 1, and the target saturates them: ONE with ONE gives red 192 + 64 = 256,
      // which is clamped to 255 rather than wrapping to 0.
      auto ch = [](double x) { return (uint32_t)std::lround(std::clamp(x, 0.0, 1.0) * 255.0); };
      uint32_t want = ch(s.a * a.a + t.a * b.a) << 24 | ch(s.r * a.r + t.r * b.r) << 16 |
                      ch(s.g * a.g + t.g * b.g) << 8 | ch(s.b * a.b + t.b * b.b);
      // Texel (3, 3) of the 8 texel wide target, well inside the quad. The tolerance of 2 below
      // leaves room for rounding differences.
      uint32_t got = h.Read(surf)[3 * 8 + 3];
      EXPECT_LE(qmd3dtest::ColorDistance(got, want, false), 2) << "src " << sf << " dest " << df << std::hex
                                                               << " got " << got << " want " << want;
    }
  }
  // BOTHSRCALPHA sets both factors from the source alpha.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, dst, 1.0f, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // Only the source state is set here. The destination state still holds SRCCOLOR from the last
  // loop pass, which would give red 169; the override gives 192 * 160/255 + 64 * 95/255, about
  // 144, so the check tells them apart.
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BOTHSRCALPHA);
  h.Quad(0, 0, 8, 8, src);
  uint32_t got = h.Read(surf)[0];
  uint32_t want = (uint32_t)std::lround((s.r * s.a + t.r * (1 - s.a)) * 255.0);
  EXPECT_NEAR((double)((got >> 16) & 0xFF), (double)want, 2.0);
  surf->Release();
  rt->Release();
}

TEST(AlphaTest, ComparesAtEightBitPrecision) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHAREF, 0x80);
  // Alphas of 0x7F and 0x81 lie a single 8-bit step either side of the reference 0x80, so a
  // comparison that is off by one step changes a result in this table.
  struct Case { DWORD func; DWORD alpha; bool pass; } cases[] = {
      {D3DCMP_GREATEREQUAL, 0x80, true}, {D3DCMP_GREATEREQUAL, 0x7F, false}, {D3DCMP_GREATER, 0x80, false},
      {D3DCMP_GREATER, 0x81, true},      {D3DCMP_EQUAL, 0x80, true},         {D3DCMP_LESS, 0x80, false},
      {D3DCMP_LESS, 0x7F, true},         {D3DCMP_NOTEQUAL, 0x80, false},     {D3DCMP_NEVER, 0xFF, false},
      {D3DCMP_ALWAYS, 0x00, true},       {D3DCMP_LESSEQUAL, 0x80, true}};
  for (const Case& c : cases) {
    // Without this clear, green left by an earlier passing case would count as drawn in a case
    // that rejects its quad.
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d->SetRenderState(D3DRS_ALPHAFUNC, c.func);
    h.Quad(0, 0, 32, 32, (c.alpha << 24) | 0x00FF00);
    // The alpha byte is masked off, as the cases draw with different alphas and only the green
    // colour tells whether the quad was drawn.
    bool drawn = (h.Pixel(4, 4) & 0xFFFFFF) == 0x00FF00;
    EXPECT_EQ(drawn, c.pass) << "func " << c.func << " alpha " << c.alpha;
  }
}

}  // namespace
