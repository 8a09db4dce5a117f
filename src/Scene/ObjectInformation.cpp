#include "Scene/ObjectInformation.h"

#include <algorithm>

#include "Graphics/BitmapFont.h"
#include "Graphics/CachedText.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Utils/Log.h"

namespace {
ObjectInformationOverlay* g_Overlay = nullptr;
}

CObjectInformation::CObjectInformation() { ObjectInformationOverlay::GetInstance().Register(this); }

CObjectInformation::CObjectInformation(const CObjectInformation& other) : m_Pickable(other.m_Pickable) {
  ObjectInformationOverlay::GetInstance().Register(this);
}

CObjectInformation::~CObjectInformation() {
  if (g_Overlay) g_Overlay->Unregister(this);
}

ObjectInformationOverlay& ObjectInformationOverlay::GetInstance() {
  if (!g_Overlay) g_Overlay = new ObjectInformationOverlay;
  return *g_Overlay;
}

void ObjectInformationOverlay::DeleteInstance() {
  delete g_Overlay;
  g_Overlay = nullptr;
}

ObjectInformationOverlay::ObjectInformationOverlay() : m_pFont(new BitmapFont), m_pText(new CachedText) {
  D3DXMatrixIdentity(&m_CameraView);
  D3DXMatrixIdentity(&m_CameraProjection);
  ReloadFont();
}

ObjectInformationOverlay::~ObjectInformationOverlay() = default;

void ObjectInformationOverlay::ReloadFont() {
  m_FontLoaded = m_pFont->LoadFromFile("NewFont.fnt");
  if (!m_FontLoaded) LogPrintf(g_Log, "Object information: font \"NewFont.fnt\" not loaded, no text\n");
  m_pText->SetFont(m_FontLoaded ? m_pFont.get() : nullptr);
}

void ObjectInformationOverlay::Register(CObjectInformation* object) { m_Objects.push_back(object); }

void ObjectInformationOverlay::Unregister(CObjectInformation* object) {
  auto it = std::find(m_Objects.begin(), m_Objects.end(), object);
  if (it == m_Objects.end()) return;
  const int index = (int)(it - m_Objects.begin());
  m_Objects.erase(it);
  if (m_SelectedIndex == index) m_SelectedIndex = -1;
  else if (m_SelectedIndex > index) --m_SelectedIndex;
  if (static_cast<CObjectInformation*>(m_pSelected) == object) m_pSelected = nullptr;
}

void ObjectInformationOverlay::SetCamera(Camera* camera) {
  if (!camera) return;
  m_pCamera = camera;
  m_CameraView = camera->m_View;
  m_CameraProjection = camera->m_Projection;
}

void ObjectInformationOverlay::Select(GeomObject* object) {
  if (m_pSelected) m_pSelected->ClearDebugFlags();
  m_pSelected = object;
  if (m_pSelected) m_pSelected->SetDebugFlags();
}
