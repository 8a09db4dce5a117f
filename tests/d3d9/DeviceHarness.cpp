/*
 * Keeps one shared device for the test program, put back to its defaults at each Get, and draws
 * single-colour quads from vertices already in pixel coordinates.
 */
#include "DeviceHarness.h"

namespace qmd3dtest {

Harness& Harness::Get() {
  static Harness* shared = new Harness;
  shared->ResetToDefaults();
  return *shared;
}

void Harness::Quad(float x0, float y0, float x1, float y1, D3DCOLOR color, float z) {
  ScreenVertex v[6] = {{x0, y0, z, 1, color}, {x1, y0, z, 1, color}, {x0, y1, z, 1, color},
                       {x1, y0, z, 1, color}, {x1, y1, z, 1, color}, {x0, y1, z, 1, color}};
  device->SetFVF(kScreenFvf);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ScreenVertex));
}

}  // namespace qmd3dtest
