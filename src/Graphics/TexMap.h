// Texture maps: one texture slot of a material part (its textures or
// animation frames, addressing, coordinate set and texture matrix), and the
// loading of a scene-pack texture-map record into one.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Utils/Timer.h"

class Scene;
namespace ScenePack {
class TextureMap;
class TextureImage;
}  // namespace ScenePack

// The defaults describe a map at rest: both speeds are zero, the offset does not move and the
// scale of 1 leaves the coordinates as they are. Setting one field therefore animates that part
// alone.
struct UVAnimation {
  float rotationSpeed = 0;  // radians per second
  float centerU = 0, centerV = 0;
  float offsetSpeedU = 0, offsetSpeedV = 0;  // units per second
  float scaleU = 1, scaleV = 1;
};
UVAnimation ScaleUVAnimation(const UVAnimation& parameters, float factor);

// A plain array of floats, so a Map copies it by value and keeps no link to the caller's object.
struct StaticTextureTransform {
  StaticTextureTransform();
  float values[11];
};

// One texture to create, passed by const reference to each CreateTexture override. The defaults
// stand for a single texture: count 1, index 0 and no mip levels dropped.
struct TextureLoadRequest {
  UINT width = 0;
  UINT height = 0;
  std::string name;
  int count = 1;
  int index = 0;
  int levelsToDrop = 0;
};

// Image name -> the pack's image record, for the time of a load.
typedef std::map<std::string, const ScenePack::TextureImage*> TextureImageTable;

// Abstract base of the map kinds: a subclass has to supply CreateTexture and GetType. The
// remaining virtual methods have a base version, which a subclass replaces only where its texture
// or matrix works differently, as ProjectionMap and EnvironmentMap do.
class Map {
 public:
  // The application's hook for the wanted size of a texture file.
  class CTextureSizeModifier {
   public:
    virtual ~CTextureSizeModifier() = default;
    // Width and height are references, so the hook answers by overwriting them; leaving them
    // untouched keeps the size it was given.
    virtual void ModifyTextureSize(const char* name, UINT& width, UINT& height) = 0;
  };

  Map();
  // Copying member by member is enough here because the frame pointers are not owned: original and
  // copy then name the same textures. A subclass that holds a reference of its own must write its
  // own copy operations, as EnvironmentMap does.
  Map(const Map&) = default;
  Map& operator=(const Map&) = default;
  virtual ~Map() = default;

  virtual void UpdateTextureTransform();
  virtual IDirect3DBaseTexture9* CreateTexture(IDirect3DDevice9* device, const void* bytes, UINT size,
                                               const TextureLoadRequest& request) = 0;
  // The number tells the kinds apart without a cast: 0 DiffuseMap, 4 EnvironmentMap, 6 LightMap, 7
  // DiffuseAlphaMap, 9 ProjectionMap, and for AlphaMap the number given at construction, 5 by
  // default. A new subclass needs a number that is not taken.
  virtual int GetType() const = 0;
  virtual int GetFrameIndex();
  virtual void SetFrameRate(float framesPerSecond);
  virtual void SetAnimationTime(float seconds);
  virtual void SetUVAnimation(const UVAnimation& parameters, float startTime);
  virtual UVAnimation GetUVAnimation() const { return m_UVAnimation; }
  virtual void SetTextureTransform(const StaticTextureTransform& transform);
  virtual void AddTexture(IDirect3DBaseTexture9* texture);
  virtual DWORD GetCoordIndex() const { return m_CoordIndex; }
  virtual DWORD GetTransformFlags() const;
  virtual IDirect3DBaseTexture9* GetCurrentTexture();

  void ChangeFrameRate(float framesPerSecond);
  // Stores the index without checking it against the frame count and without raising m_Changed.
  void SetFixedFrame(int index) { m_FixedFrame = index; }
  // Address modes, the frame list and the coordinate index raise m_Changed when they are altered
  // here. The UV offset and scale setters below only store their values.
  void SetAddressModes(DWORD u, DWORD v) { m_AddressU = u, m_AddressV = v, m_Changed = true; }
  DWORD GetAddressU() const { return m_AddressU; }
  DWORD GetAddressV() const { return m_AddressV; }
  uint16_t GetFlags() const { return m_Flags; }
  void SetUVOffset(float u, float v) { m_BaseOffsetU = u, m_BaseOffsetV = v; }
  void SetUVScale(float u, float v) { m_BaseScaleU = u, m_BaseScaleV = v; }
  // Points into this object, so it is valid only as long as the map lives, and later matrix
  // updates show through it.
  const D3DXMATRIX* GetTextureMatrix() const { return &m_TextureMatrix; }
  // Null for a map without frames. Otherwise it points at the vector's own storage, so adding or
  // clearing textures makes an earlier result invalid; fetch it again together with GetFrameCount.
  IDirect3DBaseTexture9* const* GetTextures() const { return m_Frames.empty() ? nullptr : m_Frames.data(); }
  size_t GetFrameCount() const { return m_Frames.size(); }
  std::string GetName() const { return m_Name; }
  // Forgets the pointers without calling Release, since the references belong to the scene's
  // texture cache.
  void ClearTextures() { m_Frames.clear(), m_Changed = true; }
  void ResetCoordIndex() { m_CoordIndex = 0, m_Changed = true; }
  bool TakeChanged();
  bool IsFreshlyLoaded() const { return m_FreshlyLoaded; }

  // Loading.
  void LoadTextures(const ScenePack::TextureMap& record, const TextureImageTable& images, Scene* scene,
                    const std::string& prefix);
  void LoadTexturesWithAlpha(const ScenePack::TextureMap& record, const TextureImageTable& images, Scene* scene,
                             Map* colorMap);
  void CombineWithAlpha(Map* colorMap);

 protected:
  std::string m_Name;
  uint16_t m_CoordIndex = 0;
  std::vector<IDirect3DBaseTexture9*> m_Frames;  // owned by the scene's texture cache
  CLocalTimer m_FrameTimer;
  float m_FrameRate = 0;
  uint16_t m_Flags = 0;
  DWORD m_AddressU = D3DTADDRESS_WRAP;
  DWORD m_AddressV = D3DTADDRESS_WRAP;
  CLocalTimer m_UVTimer;
  bool m_UVAnimated = false;
  bool m_StaticTransformSet = false;
  UVAnimation m_UVAnimation;
  StaticTextureTransform m_StaticTransform;
  UVAnimation m_CurrentUV;
  // Offset 0 and scale 1 are the neutral values, for a map on which SetUVOffset and SetUVScale
  // were not called.
  float m_BaseOffsetU = 0, m_BaseOffsetV = 0;
  float m_BaseScaleU = 1, m_BaseScaleV = 1;
  D3DXMATRIX m_TextureMatrix;
  bool m_FreshlyLoaded = false;
  // Starts true so that a new map counts as changed before any setter has run.
  bool m_Changed = true;
  float m_Phase = 0;
  // Starts at -1, which is no index into m_Frames.
  int m_FixedFrame = -1;
};

class DiffuseMap : public Map {
 public:
  IDirect3DBaseTexture9* CreateTexture(IDirect3DDevice9* device, const void* bytes, UINT size,
                                       const TextureLoadRequest& request) override;
  int GetType() const override { return 0; }
  virtual void SetOpacity(BYTE opacity) { m_Opacity = opacity; }
  virtual BYTE GetOpacity() const { return m_Opacity; }

 protected:
  // Ranges from 0 to 255 as a byte; the start value is the top of that range.
  BYTE m_Opacity = 255;
};

class DiffuseAlphaMap : public DiffuseMap {
 public:
  IDirect3DBaseTexture9* CreateTexture(IDirect3DDevice9* device, const void* bytes, UINT size,
                                       const TextureLoadRequest& request) override;
  int GetType() const override { return 7; }
};

// Takes texture creation and opacity from DiffuseMap and differs in its type number and in how the
// texture matrix is made, which also has the projection size to draw on.
class ProjectionMap : public DiffuseMap {
 public:
  int GetType() const override { return 9; }
  void UpdateTextureTransform() override;
  void SetProjectionSize(float width, float height) { m_ProjectionWidth = width, m_ProjectionHeight = height; }

 protected:
  float m_ProjectionWidth = 1024.0f;
  float m_ProjectionHeight = 768.0f;
};

class LightMap : public Map {
 public:
  IDirect3DBaseTexture9* CreateTexture(IDirect3DDevice9* device, const void* bytes, UINT size,
                                       const TextureLoadRequest& request) override;
  int GetType() const override { return 6; }
};

class AlphaMap : public Map {
 public:
  // One class serves several type numbers, because the kind is chosen at construction and GetType
  // hands it back.
  explicit AlphaMap(int kind = 5) : m_Kind(kind) {}
  IDirect3DBaseTexture9* CreateTexture(IDirect3DDevice9* device, const void* bytes, UINT size,
                                       const TextureLoadRequest& request) override;
  int GetType() const override { return m_Kind; }

 protected:
  int32_t m_Kind;
};

// The cube texture is held apart from the m_Frames list of the base and is owned by reference
// count. That is why this class overrides GetCurrentTexture and has its own copy operations and
// destructor.
class EnvironmentMap : public Map {
 public:
  EnvironmentMap() = default;
  // A copy needs a reference of its own. Copying the bare pointer would leave two maps sharing one
  // reference, and the second to release it would touch a dead texture.
  EnvironmentMap(const EnvironmentMap& other);
  EnvironmentMap& operator=(const EnvironmentMap& other);
  ~EnvironmentMap() override;

  IDirect3DBaseTexture9* CreateTexture(IDirect3DDevice9* device, const void* bytes, UINT size,
                                       const TextureLoadRequest& request) override;
  int GetType() const override { return 4; }
  void UpdateTextureTransform() override;
  DWORD GetCoordIndex() const override;
  DWORD GetTransformFlags() const override;
  IDirect3DBaseTexture9* GetCurrentTexture() override;

  // Hands out the pointer without AddRef; a caller that keeps it beyond the map's life must add
  // its own reference.
  IDirect3DCubeTexture9* GetCubeTexture() const { return m_pCubeTexture; }
  void SetCubeTexture(IDirect3DCubeTexture9* cube);
  bool IsComplete() const { return m_Complete; }

 protected:
  IDirect3DCubeTexture9* m_pCubeTexture = nullptr;  // one reference
  bool m_Complete = false;
};

// Texture-loading settings, written by the application.
extern Map::CTextureSizeModifier* g_TextureSizeModifier;
extern DWORD g_TextureFilter;
extern UINT g_DiffuseMipLevels;
extern UINT g_DiffuseAlphaMipLevels;
extern UINT g_AlphaMipLevels;
extern UINT g_LightMapMipLevels;
extern bool g_ForceSphereMap;

void SetTextureSizeModifier(Map::CTextureSizeModifier* modifier);
DWORD SetTextureFilter(DWORD filter);

// Cube textures of environment maps by name, one reference each.
IDirect3DCubeTexture9* FindNamedTexture(const std::string& name);
void RegisterNamedTexture(const std::string& name, IDirect3DCubeTexture9* cube);
void ReleaseNamedTextures();

// A borrowed view that frees nothing: whoever owns the bytes must keep them alive while it is in
// use. For a result of SkipDdsMipLevels that can mean the `storage` vector as well as the input.
struct FileBytes {
  const uint8_t* data;
  UINT size;
};
// Drops the top levels of a DXT DDS file; a file that is not one, or whose
// header does not fit its size, is passed on unchanged. A new file is built
// in `storage`.
FileBytes SkipDdsMipLevels(FileBytes in, int levels, std::vector<uint8_t>& storage);
IDirect3DTexture9* LoadTextureFromMemory(FileBytes bytes, const TextureLoadRequest& request, UINT mipLevels,
                                         D3DFORMAT format);
// Whole log2 of wanted/record width as the loader computes it; 0 when the
// wanted width is 0 or above the record's.
int LevelsToDrop(UINT recordWidth, UINT wantedWidth);
