// Billboard quads.

#include "Scene/BillBoard.h"

#include <cctype>
#include <cmath>

#include "Graphics/DXUtil.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/Vertices.h"
#include "Scene/Object.h"

BillBoard::BillBoard(BillBoardDesc desc) : m_Size(desc.size), m_Placement(desc.placement), m_pDevice(desc.device) {
  m_pTexture = DXUtil::CreateTextureFromStorage(desc.textureFile.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                                D3DFMT_A8R8G8B8, nullptr);
  // Only the last three characters are compared, in upper case: "flare.jpg" is converted,
  // "flare.tga" keeps the alpha it was loaded with. The length check keeps the start index of
  // substr from wrapping around on a shorter name.
  if (desc.convertLuminance && m_pTexture && desc.textureFile.size() >= 3) {
    std::string ext = desc.textureFile.substr(desc.textureFile.size() - 3);
    for (char& c : ext) c = (char)std::toupper((unsigned char)c);
    if (ext == "JPG" || ext == "BMP") ConvertLuminanceToAlpha(m_pTexture);
  }
}

BillBoard::~BillBoard() {
  if (m_pTexture) m_pTexture->Release();
}

// Colour comes from the texture alone; alpha is the texture's alpha times m_Alpha, passed in
// through the texture factor. Render calls this after PushStates so that its PopStates can put the
// previous states back.
void BillBoard::SetRenderStates(CDeviceStateManager& sm) {
  sm.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  sm.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  sm.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  sm.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  sm.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  sm.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  sm.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  sm.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  sm.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  // m_Alpha has to stay within 0 to 255: 128 gives 0x80FFFFFF and about half the brightness, while
  // 256 would be shifted out to 0.
  sm.SetRenderState(D3DRS_TEXTUREFACTOR, (m_Alpha << 24) | 0x00FFFFFF);
  m_pDevice->SetTexture(0, m_pTexture);
  sm.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  sm.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  sm.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  sm.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  sm.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  sm.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  sm.SetRenderState(D3DRS_ZENABLE, m_DepthTest ? 1 : 0);
  // Without depth writes the glow does not hide what is drawn behind it later.
  sm.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
}

// The scale takes effect only without a camera, and there on the up vector alone. Both vectors run
// from the centre to a corner, and the axis is the one Render turns them about by m_Angle.
void BillBoard::ComputeAxes(float scale, Object* camera, D3DXVECTOR3* outR, D3DXVECTOR3* outU,
                            D3DXVECTOR3* outAxis) const {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  const D3DXVECTOR3 p(m_Placement._41, m_Placement._42, m_Placement._43);
  const float size = (float)m_Size;
  D3DXVECTOR3 r, u, axis;
  if (camera) {
    const D3DXMATRIX& cw = camera->m_WorldMatrix;
    D3DXVECTOR3 dir = p - D3DXVECTOR3(cw._41, cw._42, cw._43);
    // Right is the horizontal perpendicular that keeps the texture unmirrored
    // for the viewer: a camera on -y gives right = +x.
    r = D3DXVECTOR3(dir.y, -dir.x, 0);
    // A camera straight above or below gives no right vector: a flat quad
    // that covers nothing, never NaN.
    if (D3DXVec3Length(&r) > 1e-12f)
      D3DXVec3Normalize(&r, &r);
    else
      r = D3DXVECTOR3(0, 0, 0);
    r *= size;
    u = D3DXVECTOR3(0, 0, size);
    axis = dir;
  } else {
    // The first three columns of view times projection point along screen x, screen y and depth in
    // world space; normalising the first two removes the projection's own zoom and aspect.
    D3DXMATRIX m = *sm.GetTransform(D3DTS_VIEW) * *sm.GetTransform(D3DTS_PROJECTION);
    r = D3DXVECTOR3(m._11, m._21, m._31);
    u = D3DXVECTOR3(m._12, m._22, m._32);
    D3DXVec3Normalize(&r, &r);
    D3DXVec3Normalize(&u, &u);
    r *= size;
    u *= size * scale;
    axis = D3DXVECTOR3(m._13, m._23, m._33);
  }
  *outR = r, *outU = u, *outAxis = axis;
}

void BillBoard::Render(float scale, Object* camera) {
  if (!m_Visible) return;
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // The corners are computed in world space, so the world matrix must be the identity.
  sm.SetTransform(D3DTS_WORLD, &identity);
  const D3DXVECTOR3 p(m_Placement._41, m_Placement._42, m_Placement._43);
  D3DXVECTOR3 r, u, axis;
  ComputeAxes(scale, camera, &r, &u, &axis);
  if (std::fabs(m_Angle) > 1e-6f) {
    D3DXMATRIX q;
    D3DXMatrixRotationAxis(&q, &axis, m_Angle);
    D3DXVECTOR4 t;
    D3DXVec3Transform(&t, &r, &q);
    r = D3DXVECTOR3(t.x, t.y, t.z);
    D3DXVec3Transform(&t, &u, &q);
    u = D3DXVECTOR3(t.x, t.y, t.z);
  }
  const D3DXVECTOR3 n(0, 0, 1);
  // The corners are left, top, bottom and right, so the quad stands on its tip. With a camera,
  // size 10 spans 20 from tip to tip, with edges of about 14.1.
  SpriteVertex v[4] = {SpriteVertex(p - r, n, 0, 0), SpriteVertex(p + u, n, 0, 1), SpriteVertex(p - u, n, 1, 0),
                       SpriteVertex(p + r, n, 1, 1)};
  static const WORD indices[6] = {0, 1, 2, 3, 2, 1};
  sm.PushStates();
  SetRenderStates(sm);
  D3DMATERIAL9 white{};
  white.Diffuse = white.Ambient = white.Specular = white.Emissive = {1, 1, 1, 1};
  m_pDevice->SetMaterial(&white);
  m_pDevice->SetFVF(SpriteVertex::FVF);
  m_pDevice->SetVertexShader(nullptr);
  m_pDevice->SetPixelShader(nullptr);
  sm.SetRenderState(D3DRS_FOGENABLE, FALSE);
  // The vertices are read from memory during the call, so the local array is enough. The call
  // leaves stream 0 and the index buffer unset, so a later buffered draw has to bind its own.
  m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, v, sizeof(SpriteVertex));
  sm.PopStates();
}
