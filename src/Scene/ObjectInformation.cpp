/*
 * Keeps a list of pickable scene objects, lets the user select one with repeated clicks and writes
 * its details to the debug display. Objects add themselves on construction and remove themselves
 * on destruction, so the list holds plain pointers it does not own. A pick gathers the hits, sorts
 * them by distance and hands the chosen object to Select, which moves the debug flags over.
 * DrawObjectPage then reports on that selection, using the camera given to SetCamera for the
 * distance.
 */
#include "Scene/ObjectInformation.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "Graphics/BitmapFont.h"
#include "Effects/Material.h"
#include "Graphics/CachedText.h"
#include "Graphics/DebugInfo.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"

namespace {
// Null until the first GetInstance call and again after DeleteInstance.
ObjectInformationOverlay* g_Overlay = nullptr;
}

CObjectInformation::CObjectInformation() { ObjectInformationOverlay::GetInstance().Register(this); }

// The list stores addresses, so a copy has to register itself; besides that it takes over only the
// pickable flag.
CObjectInformation::CObjectInformation(const CObjectInformation& other) : m_Pickable(other.m_Pickable) {
  ObjectInformationOverlay::GetInstance().Register(this);
}

CObjectInformation::~CObjectInformation() {
  // Tests the pointer instead of calling GetInstance, which would create a new overlay when an
  // object outlives the old one.
  if (g_Overlay) g_Overlay->Unregister(this);
}

ObjectInformationOverlay& ObjectInformationOverlay::GetInstance() {
  if (!g_Overlay) g_Overlay = new ObjectInformationOverlay;
  return *g_Overlay;
}

// A later GetInstance call starts with an empty list; objects that already exist are not entered
// again.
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
  // The embedded generated font stands in for a missing file.
  m_FontLoaded = m_pFont->LoadFromFile("NewFont.fnt") || m_pFont->LoadFromResource("newfont.fnt");
  if (!m_FontLoaded) LogPrintf(g_Log, "Object information: font \"NewFont.fnt\" not loaded, no text\n");
  // With no font loaded the text gets a null font instead of an object that failed to load.
  m_pText->SetFont(m_FontLoaded ? m_pFont.get() : nullptr);
}

void ObjectInformationOverlay::Register(CObjectInformation* object) { m_Objects.push_back(object); }

void ObjectInformationOverlay::Unregister(CObjectInformation* object) {
  auto it = std::find(m_Objects.begin(), m_Objects.end(), object);
  if (it == m_Objects.end()) return;
  const int index = (int)(it - m_Objects.begin());
  m_Objects.erase(it);
  // Erasing shifts later entries down, so a selected index of 5 becomes 4 when entry 3 goes.
  // Otherwise the next pick would cycle on from the wrong object.
  if (m_SelectedIndex == index) m_SelectedIndex = -1;
  else if (m_SelectedIndex > index) --m_SelectedIndex;
  // Cleared directly, not through Select, because this runs from the object's destructor and
  // Select would call into it.
  if (static_cast<CObjectInformation*>(m_pSelected) == object) m_pSelected = nullptr;
}

// A null camera keeps the previous one. The matrices are copies, so call this again after the
// camera moves; the camera itself must stay alive while DrawObjectPage can read it.
void ObjectInformationOverlay::SetCamera(Camera* camera) {
  if (!camera) return;
  m_pCamera = camera;
  m_CameraView = camera->m_View;
  m_CameraProjection = camera->m_Projection;
}

void ObjectInformationOverlay::Select(GeomObject* object) {
  // The old selection loses its flags before the pointer is replaced; passing null just deselects.
  if (m_pSelected) m_pSelected->ClearDebugFlags();
  m_pSelected = object;
  if (m_pSelected) m_pSelected->SetDebugFlags();
}

// ---- Picking ----

void ObjectInformationOverlay::HandlePick(int mode, int x, int y) {
  // Mode 1 toggles the selected object and gives its direct geometry children the same new state,
  // whatever theirs was before.
  if (mode == 1) {
    if (!m_pSelected) return;
    const bool visible = !m_pSelected->IsVisible();
    m_pSelected->SetVisible(visible, false);
    for (int i = 0; i < m_pSelected->GetChildCount(); ++i) {
      Object* child = m_pSelected->GetChild(i);
      if (child->GetType() == 0) static_cast<GeomObject*>(child)->SetVisible(visible, true);
    }
    return;
  }
  if (mode != 0) return;
  // A click at a new point starts again from the nearest hit instead of continuing the cycle.
  if (x != m_LastPickX || y != m_LastPickY) m_SelectedIndex = -1;
  // Sorted by distance; a multimap keeps objects at equal distance, where a map would drop all but
  // one.
  std::multimap<float, int> candidates;
  for (size_t i = 0; i < m_Objects.size(); ++i) {
    CObjectInformation* object = m_Objects[i];
    float distance = 0.0f;
    if (object->IsPickable() && object->PickDistance(x, y, &distance) && distance > 0.0f)
      candidates.emplace(distance, (int)i);
  }
  if (candidates.empty()) return;
  // Repeated clicks step away from the viewer and wrap around. With indices 4, 1, 7 in order of
  // distance, a selected index of 1 leads to 7, and 7 leads back to 4.
  auto chosen = candidates.begin();
  for (auto it = candidates.begin(); it != candidates.end(); ++it) {
    if (it->second != m_SelectedIndex) continue;
    auto next = std::next(it);
    if (next != candidates.end()) chosen = next;
    break;
  }
  m_SelectedIndex = chosen->second;
  CObjectInformation* object = m_Objects[(size_t)m_SelectedIndex];
  // Choosing the object that is already selected turns the selection off, as happens when it is
  // the only hit. m_SelectedIndex is kept.
  if (m_pSelected && static_cast<CObjectInformation*>(m_pSelected) == object) {
    Select(nullptr);
    return;
  }
  // Every registered object is a geometry object in this system.
  Select(dynamic_cast<GeomObject*>(object));
  m_LastPickX = x;
  m_LastPickY = y;
}

// ---- The page ----

std::string FormatColorValues(const float* c) { return Format("%.2f %.2f %.2f %.2f", c[0], c[1], c[2], c[3]); }

// Position formats are exclusive values under one mask, hence the switch, while the other flags
// are separate bits. D3DFVF_XYZ with a normal and one default texture set gives "S: POSITION
// NORMAL TEXCOORD0(2) ".
std::string DescribeVertexFormat(Mesh* part) {
  const DWORD fvf = part->GetFVF();
  std::string text = "S: ";
  switch (fvf & 0x400E) {
    case 2: text += "POSITION "; break;
    case 4: text += "POSITION_RHW "; break;
    case 6: text += "POSITION_B1 "; break;
    case 8: text += "POSITION_B2 "; break;
    case 10: text += "POSITION_B3 "; break;
    case 12: text += "POSITION_B4 "; break;
    case 14: text += "POSITION_B5 "; break;
    case 0x4002: text += "POSITION_W "; break;
    default: break;
  }
  if (fvf & D3DFVF_NORMAL) text += "NORMAL ";
  if (fvf & D3DFVF_DIFFUSE) text += "COLOR0 ";
  if (fvf & D3DFVF_SPECULAR) text += "COLOR1 ";
  const int sets = (int)((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  // Ordered by the two-bit size code that each texture set has from bit 16 up, where 0 means two
  // floats and 3 means one.
  static const char* const kSizes[4] = {"TEXCOORD%i(2) ", "TEXCOORD%i(3) ", "TEXCOORD%i(4) ", "TEXCOORD%i(1) "};
  for (int i = 0; i < sets; ++i) text += Format(kSizes[(fvf >> (16 + 2 * i)) & 3], i);
  // Tangents and blend indices are not read from the format code, so the material and the mesh are
  // asked instead.
  if (part->GetMaterial() && part->GetMaterial()->NeedsTangents()) text += " S: TANGENT BINORMAL ";
  if (part->IsSkinning()) text += " S: TEXCOORD0(3) BLENDINDICES ";
  return text;
}

void ObjectInformationOverlay::DrawObjectPage() {
  if (!m_pSelected) return;
  GeomObject* object = m_pSelected;
  CDebugInfo& debug = CDebugInfo::GetInstance();
  m_pText->Clear();
  const float* p = object->GetPosition();
  debug.AddMessage("Object: %s", object->GetName().c_str());
  debug.AddMessage("Position: %f, %f, %f", p[0], p[1], p[2]);
  debug.AddMessage("Animation time: %f", object->GetAnimationTime());
  if (m_pCamera) {
    const float* c = m_pCamera->GetWorldPosition();
    debug.AddMessage("Distance from camera: %f", object->GetDistanceTo(c[0], c[1], c[2]));
  }
  if (object->GetParent()) debug.AddMessage("Parent: %s", object->GetParentName().c_str());
  debug.AddMessage("Visible: %s", object->IsVisible() ? "true" : "false");
  // Indexed by map slot, so the order and the loop limit of 11 must stay in step with the
  // material's slots; the first three share a letter.
  static const char* const kLetters[11] = {"D", "D", "D", "B", "E", "A", "L", "Da", "Ea", "P", "S"};
  for (uint32_t i = 0; i < object->GetPartCount(); ++i) {
    Mesh* mesh = object->GetMesh(i);
    Material* material = mesh->GetMaterial();
    std::string line = Format("Mesh %u: [faces: %u   vertices: %u", i, mesh->GetTriangleCount(), mesh->GetVertexCount());
    if (material) {
      line += Format("   material: %s", material->GetName().c_str()) + "   maps: ";
      for (int slot = 0; slot < 11; ++slot)
        if (material->IsMapPresent(slot)) line += kLetters[slot];
      // The text goes in as an argument, so a percent sign in a name is not taken as a format
      // code.
      debug.AddMessage("%s", line.c_str());
      line = Format("   effect: %s", material->GetEffectState().m_Effect.GetName().c_str());
      debug.AddMessage("%s", line.c_str());
    } else {
      debug.AddMessage("%s", line.c_str());
    }
    debug.AddMessage("%s", ("   format: " + DescribeVertexFormat(mesh) + "\n").c_str());
    line.clear();
    if (material) {
      // Each colour is passed by the address of its r member, relying on r, g, b and a being four
      // floats in a row.
      const D3DMATERIAL9& m = material->GetD3DMaterial();
      debug.AddMessage("   material props: (D %s, A %s, S %s)", FormatColorValues(&m.Diffuse.r).c_str(),
                       FormatColorValues(&m.Ambient.r).c_str(), FormatColorValues(&m.Specular.r).c_str());
      if (const nlohmann::json* properties = material->GetUserProperties())
        line = Format("   metadata: %s", properties->dump().c_str());
    }
    // Closes the bracket opened in the mesh line; without metadata this line holds only the
    // bracket.
    line += "]";
    debug.AddMessage("%s", line.c_str());
  }
}
