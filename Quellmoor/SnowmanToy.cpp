/*
 * Puts a randomly chosen toy into the hand during clip 6 and fades it in, then detaches it from
 * the hand during clip 7. The two actions share no members: they meet at the scene node
 * "Dummy_toy01", where one adds a child and the other takes child 0. In both, the first Process
 * call starts the clip, and later calls act once at a frame threshold and finish when the clip
 * ends.
 */
#include "SnowmanToy.h"

#include <algorithm>
#include <cstdlib>

#include "Effects/Material.h"
#include "Graphics/TexMap.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "SnowmanBody.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"

namespace {

// Ends at the first null mesh. A mesh without a material, or whose diffuse map is not a
// DiffuseMap, keeps its opacity.
void SetPartsOpacity(GeomObject* g, unsigned char opacity) {
  for (uint32_t i = 0; Mesh* mesh = g->GetMesh(i); ++i) {
    Material* material = mesh->GetMaterial();
    if (!material) continue;
    if (auto* map = dynamic_cast<DiffuseMap*>(material->GetDiffuseMap())) map->SetOpacity(opacity);
  }
}

}  // namespace

CSnowmanGetToy::CSnowmanGetToy(CSnowmanBody* body, Scene* scene) : m_pBody(body), m_pScene(scene) {
  if (scene) m_pHand = scene->FindObject("Dummy_toy01");
}

// Needs a non-null m_pToy, which Process checks before the call.
void CSnowmanGetToy::SetOpacity(unsigned char opacity) {
  if (auto* g = dynamic_cast<GeomObject*>(m_pToy)) SetPartsOpacity(g, opacity);
  m_pToy->ForEachDescendant([opacity](Object* o) {
    if (auto* g = dynamic_cast<GeomObject*>(o)) SetPartsOpacity(g, opacity);
  });
}

CSnowmanAction* CSnowmanGetToy::Process() {
  if (!m_bRunning) {
    m_Timer.SetTime(0.0f);
    m_pBody->PlayClip(6, 1);
    m_bRunning = true;
    m_bTaken = false;
    return this;
  }
  if (m_pBody->IsClipFinished() && m_pBody->GetClip() == 6) return Finish();
  // The flag allows one pick per clip, and the timer restarts so that the fade counts from this
  // moment.
  if (m_pBody->GetFrame() >= 31.0f && !m_bTaken) {
    m_Timer.SetTime(0.0f);
    m_bTaken = true;
    const std::string name = Format("Toy%02u", static_cast<unsigned>(rand() % 3 + 1));
    m_pToy = m_pScene ? m_pScene->FindObject(name) : nullptr;
    if (m_pToy && m_pHand) {
      m_pHand->AddChild(m_pToy);
      if (Object* root = m_pScene->GetRoot()) root->RemoveChild(m_pToy);
      D3DXMATRIX identity;
      D3DXMatrixIdentity(&identity);
      // Identity under the hand puts the toy exactly at the hand's own place.
      m_pToy->SetMatrix(identity);
      if (auto* g = dynamic_cast<GeomObject*>(m_pToy)) g->SetVisible(true, true);
    } else {
      m_pToy = nullptr;
      LogPrintf(g_Log, "Toy \"%s\" not found!", name.c_str());
    }
  }
  if (m_bTaken && m_pToy) {
    const float t = Time();
    // Multiplying by 510 reaches 255 after half a second; at 0.25 the opacity is 127.
    const int opacity = t <= 0.5f ? std::clamp(static_cast<int>(t * 510.0f), 0, 255) : 255;
    SetOpacity(static_cast<unsigned char>(opacity));
  }
  return this;
}

CSnowmanSetToy::CSnowmanSetToy(CSnowmanBody* body, Scene* scene) : m_pBody(body), m_pScene(scene) {
  if (scene) m_pHand = scene->FindObject("Dummy_toy01");
}

CSnowmanAction* CSnowmanSetToy::Process() {
  if (!m_bRunning) {
    m_Timer.SetTime(0.0f);
    m_pBody->PlayClip(7, 1);
    m_bRunning = true;
    m_bReleased = false;
    return this;
  }
  if (m_pBody->GetClip() == 7) snowman::Footstep(m_pBody, m_bFootstep1, m_pBody->GetFrame(), 47.0f, 1);
  if (m_pBody->IsClipFinished() && m_pBody->GetClip() == 7) return Finish();
  if (m_pBody->GetFrame() >= 44.0f && !m_bReleased) {
    m_bReleased = true;
    // With no hand or an empty one nothing is released, and the action still runs to its end.
    if (Object* toy = m_pHand ? m_pHand->GetChild(0) : nullptr) {
      // The toy keeps the place where the hand let it go.
      const D3DXMATRIX world = toy->m_WorldMatrix;
      m_pHand->RemoveChild(toy);
      toy->SetMatrix(world);
    }
  }
  return this;
}
