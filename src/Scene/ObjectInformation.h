// The object-information overlay: every geometry object registers itself; the
// overlay picks objects under a screen point (stepping through the hits),
// marks the selection for debug drawing and writes a page about it.
#pragma once

#include <d3dx9math.h>

#include <memory>
#include <string>
#include <vector>

class BitmapFont;
class CachedText;
class Camera;
class GeomObject;
class Mesh;

class CObjectInformation {
 public:
  CObjectInformation();
  CObjectInformation(const CObjectInformation&);
  CObjectInformation& operator=(const CObjectInformation&) { return *this; }
  virtual ~CObjectInformation();
  virtual const std::string& GetName() = 0;
  virtual uint32_t GetVertexCount() = 0;
  virtual uint32_t GetTriangleCount() = 0;
  virtual const float* GetPosition() = 0;
  // True on a hit; the signed distance from the eye when asked.
  virtual bool PickDistance(int x, int y, float* outDistance) = 0;
  virtual bool IsShown() = 0;

  bool IsPickable() const { return m_Pickable; }
  void SetPickable(bool value) { m_Pickable = value; }

 protected:
  bool m_Pickable = true;
};

class ObjectInformationOverlay {
 public:
  static ObjectInformationOverlay& GetInstance();
  // Also drops the instance (tests).
  static void DeleteInstance();

  void Register(CObjectInformation* object);
  void Unregister(CObjectInformation* object);
  const std::vector<CObjectInformation*>& GetRegistered() const { return m_Objects; }
  void SetCamera(Camera* camera);
  // Mode 0 picks at (x, y), repeated picks stepping to the next hit; mode 1
  // toggles the selection's visibility.
  void HandlePick(int mode, int x, int y);
  void Select(GeomObject* object);
  GeomObject* GetSelected() const { return m_pSelected; }
  int GetSelectedIndex() const { return m_SelectedIndex; }
  void DrawObjectPage();
  void ReloadFont();
  bool HasFont() const { return m_FontLoaded; }

 private:
  ObjectInformationOverlay();
  ~ObjectInformationOverlay();

  std::unique_ptr<BitmapFont> m_pFont;
  std::unique_ptr<CachedText> m_pText;
  bool m_FontLoaded = false;
  std::vector<CObjectInformation*> m_Objects;
  Camera* m_pCamera = nullptr;
  D3DXMATRIX m_CameraView;
  D3DXMATRIX m_CameraProjection;
  int m_SelectedIndex = -1;
  int m_LastPickX = 0;
  int m_LastPickY = 0;
  GeomObject* m_pSelected = nullptr;
};

std::string FormatColorValues(const float* color);
std::string DescribeVertexFormat(Mesh* part);
