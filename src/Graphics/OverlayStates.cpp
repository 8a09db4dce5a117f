/*
 * Writes one fixed set of stage, blend, cull, depth and fog states into the state cache; only the
 * alpha test and vertex colour follow the caller.
 */
#include "Graphics/OverlayStates.h"

void SetScreenOverlayStates(CDeviceStateManager& sm, bool alphaTest, bool colorVertex) {
  for (DWORD stage = 1; stage <= 2; ++stage) {
    sm.SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    sm.SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
  sm.SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest ? TRUE : FALSE);
  sm.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // An overlay alpha of 0.25 keeps three quarters of the picture behind it.
  sm.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  sm.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  sm.SetRenderState(D3DRS_ZENABLE, FALSE);
  sm.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  sm.SetRenderState(D3DRS_FOGENABLE, FALSE);
  sm.SetRenderState(D3DRS_COLORVERTEX, colorVertex ? TRUE : FALSE);
}
