/*
 * Turns texture records of a scene into Direct3D textures and computes, per frame, which texture a
 * map shows and how its coordinates are transformed. LoadTextures walks the images of a record,
 * takes each from the scene's cache or hands its bytes to the CreateTexture of the map's kind, and
 * collects the results as animation frames. Afterwards the renderer-facing calls pick a frame from
 * a timer and rebuild the texture matrix, with projection and environment maps replacing the base
 * matrix by camera-dependent ones. Filter, mip counts and the size modifier are globals read at
 * load time, so they must be set before loading. Environment cubes are also shared by name through
 * a process-wide table that holds its own references.
 */
#include "Graphics/TexMap.h"

#include <dxerr.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/TextureFormats.h"
#include "Scene/Camera.h"
#include "Scene/Scene.pb.h"
#include "Scene/Scene.h"
#include "Storage/MetaStorage.h"
#include "Utils/Log.h"

namespace {
const char kSource[] = "src/Graphics/TexMap";
#define TEXMAP_ERROR() LogPrintf(g_Log, "Error in %s, line %u\n", kSource, (unsigned)__LINE__)

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// The text from the last "." on; empty without one.
std::string Extension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The length check comes first because size() is unsigned: a shorter name would make size() - 4
// wrap to a huge offset.
bool EndsWithDdsIgnoringCase(const std::string& name) {
  if (name.size() < 4) return false;
  return strcasecmp(name.c_str() + name.size() - 4, ".dds") == 0;
}

// Kept for the process (never destroyed), so the textures stay reachable
// until the application's clean-up releases them.
std::map<std::string, IDirect3DCubeTexture9*>& NamedTextures() {
  static auto* named = new std::map<std::string, IDirect3DCubeTexture9*>;
  return *named;
}

// Copies through memcpy because the header bytes need not be aligned for a 32-bit read. The value
// is taken in the machine's own byte order, which on a little-endian machine matches the DDS
// header.
uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void WriteU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Adds a loaded flat texture to the memory statistics and to the resource manager's list.
// LoadTextureFromMemory calls it for the full-size and for the half-size attempt, once for the
// texture it returns.
void AccountLoaded(IDirect3DTexture9* texture, const std::string& name) {
  CDeviceStateManager::GetInstance().AddLoadedTextureBytes(GetTextureMemorySize(texture));
  CResourceManager::GetInstance().AddTexture(name, texture);
}
}  // namespace

// ---- Settings ------------------------------------------------------------------------

Map::CTextureSizeModifier* g_TextureSizeModifier = nullptr;
DWORD g_TextureFilter = D3DX_FILTER_TRIANGLE;
// A level count of 1 makes D3DX create just the top level; 0 would ask it for a complete mip
// chain.
UINT g_DiffuseMipLevels = 1;
UINT g_DiffuseAlphaMipLevels = 1;
UINT g_AlphaMipLevels = 1;
UINT g_LightMapMipLevels = 1;
bool g_ForceSphereMap = false;

// Only the pointer is stored, so the modifier must outlive every load that follows. Null turns
// size changes off.
void SetTextureSizeModifier(Map::CTextureSizeModifier* modifier) { g_TextureSizeModifier = modifier; }

DWORD SetTextureFilter(DWORD filter) {
  // The old filter is returned so that a caller can change it for a few loads and then put it
  // back.
  DWORD previous = g_TextureFilter;
  g_TextureFilter = filter;
  return previous;
}

// The pointer returned is borrowed: no reference is added, so a caller that keeps it must call
// AddRef, as EnvironmentMap::SetCubeTexture does.
IDirect3DCubeTexture9* FindNamedTexture(const std::string& name) {
  auto it = NamedTextures().find(name);
  return it == NamedTextures().end() ? nullptr : it->second;
}

void RegisterNamedTexture(const std::string& name, IDirect3DCubeTexture9* cube) {
  // The new reference is taken before the old one is dropped, so registering the same cube again
  // under its name can't destroy it in between. A null cube leaves an empty slot, which
  // FindNamedTexture reports just like a missing name.
  if (cube) cube->AddRef();
  IDirect3DCubeTexture9*& slot = NamedTextures()[name];
  if (slot) slot->Release();
  slot = cube;
}

void ReleaseNamedTextures() {
  for (auto& [name, cube] : NamedTextures())
    if (cube) cube->Release();
  // The entries must go together with their references, or later lookups would return pointers to
  // released cubes.
  NamedTextures().clear();
}

// ---- Map ---------------------------------------------------------------------------------

UVAnimation ScaleUVAnimation(const UVAnimation& parameters, float factor) {
  // Only the three speeds are scaled; the centre and the scale factors describe a place and a
  // size, not a rate, and are copied unchanged.
  UVAnimation r = parameters;
  r.rotationSpeed *= factor;
  r.offsetSpeedU *= factor;
  r.offsetSpeedV *= factor;
  return r;
}

StaticTextureTransform::StaticTextureTransform() {
  for (int i = 0; i < 4; ++i) values[i] = 0;
  for (int i = 4; i < 10; ++i) values[i] = (float)rand() / 32767.0f * 1000.0f;
  values[10] = 0;
}

Map::Map()
    : m_FrameTimer(GetGlobalTimer(), 1.0f, 0.0f), m_UVTimer(GetGlobalTimer(), 1.0f, 0.0f),
      m_TextureMatrix(Identity()) {}

// Restarts the animation: with the phase and the timer both at zero, counting begins again at
// frame 0. ChangeFrameRate is the variant that continues from the current frame.
void Map::SetFrameRate(float fps) {
  m_Phase = 0;
  m_FrameTimer.SetTime(0);
  m_FrameRate = fps;
}

void Map::ChangeFrameRate(float fps) {
  // Frames played so far are folded into the phase before the timer and the rate are overwritten,
  // so the picture doesn't jump. After 2 seconds at 10 frames per second from phase 0 the phase
  // becomes 20, and the new rate counts on from there.
  m_Phase = m_Phase + m_FrameRate * (float)m_FrameTimer.GetTime();
  m_FrameTimer.SetTime(0);
  m_FrameRate = fps;
}

void Map::SetAnimationTime(float seconds) { m_FrameTimer.SetTime(-seconds); }

void Map::SetUVAnimation(const UVAnimation& parameters, float startTime) {
  m_UVAnimated = true;
  m_UVTimer.SetTime(startTime);
  m_UVAnimation = parameters;
  // Clears what the previous animation accumulated, so the identity matrix holds until
  // UpdateTextureTransform runs next.
  m_CurrentUV = UVAnimation();
  m_TextureMatrix = Identity();
  m_Changed = true;
}

void Map::SetTextureTransform(const StaticTextureTransform& transform) {
  m_StaticTransform = transform;
  m_StaticTransformSet = true;
}

// The list stores the bare pointer without adding a reference, so the texture has to be kept alive
// elsewhere.
void Map::AddTexture(IDirect3DBaseTexture9* texture) {
  m_Frames.push_back(texture);
  m_Changed = true;
}

DWORD Map::GetTransformFlags() const {
  return (m_Frames.empty() || !m_UVAnimated) ? D3DTTFF_DISABLE : D3DTTFF_COUNT2;
}

int Map::GetFrameIndex() {
  // A fixed frame overrides the timer and is returned without a range check; GetCurrentTexture
  // does that check and yields null for an index past the end.
  if (m_FixedFrame >= 0) return m_FixedFrame;
  // Written as a negated comparison so that a NaN rate also ends up at frame 0. The test for an
  // empty list protects the modulo below from dividing by zero.
  if (!(m_FrameRate > 0) || m_Frames.empty()) return 0;
  double n = (double)m_FrameRate * m_FrameTimer.GetTime() + (double)m_Phase;
  int32_t whole = (int32_t)n;
  // The animation loops by modulo: 15 frames per second at 0.5 seconds with phase 0 gives 7.5, cut
  // to 7, and with 4 frames that is index 3. The unsigned casts keep the index inside the list
  // even when the count is negative.
  return (int)((uint32_t)whole % (uint32_t)m_Frames.size());
}

IDirect3DBaseTexture9* Map::GetCurrentTexture() {
  int i = GetFrameIndex();
  return (i >= 0 && (size_t)i < m_Frames.size()) ? m_Frames[i] : nullptr;
}

bool Map::TakeChanged() {
  // Maps that animate or have a fixed frame report a change on every call and leave m_Changed
  // untouched. For other maps the call consumes the flag, so a second call in a row returns false.
  if (!m_Frames.empty() && (m_FrameRate > 0 || m_FixedFrame >= 0)) return true;
  bool changed = m_Changed;
  m_Changed = false;
  return changed;
}

void Map::UpdateTextureTransform() {
  if (m_Frames.empty() || !m_UVAnimated) return;
  float t = (float)m_UVTimer.GetTime();
  // The speed fields of m_CurrentUV hold amounts reached by now, speed times elapsed seconds, not
  // speeds.
  m_CurrentUV.rotationSpeed = t * m_UVAnimation.rotationSpeed;
  m_CurrentUV.centerU = m_UVAnimation.centerU;
  m_CurrentUV.centerV = m_UVAnimation.centerV;
  m_CurrentUV.offsetSpeedU = t * m_UVAnimation.offsetSpeedU;
  m_CurrentUV.offsetSpeedV = t * m_UVAnimation.offsetSpeedV;
  m_CurrentUV.scaleU = m_UVAnimation.scaleU;
  m_CurrentUV.scaleV = m_UVAnimation.scaleV;
  D3DXVECTOR3 translation(m_BaseOffsetU + m_CurrentUV.offsetSpeedU, m_BaseOffsetV + m_CurrentUV.offsetSpeedV, 0);
  float a = t * m_UVAnimation.rotationSpeed;
  // A quaternion for a turn by angle a around the z axis uses the half angle, here in radians. A
  // speed of 1 therefore turns the texture by one radian per second.
  D3DXQUATERNION rotation(0, 0, std::sin(a / 2), std::cos(a / 2));
  D3DXVECTOR3 center(m_UVAnimation.centerU, m_UVAnimation.centerV, 0);
  D3DXVECTOR3 scaling(m_BaseScaleU * m_UVAnimation.scaleU, m_BaseScaleV * m_UVAnimation.scaleV, 0);
  // The matrix scales first, then rotates about the given centre, then translates. Its fourth row
  // holds the resulting offset, including the part that comes from rotating about a centre other
  // than the origin.
  D3DXMatrixTransformation(&m_TextureMatrix, nullptr, nullptr, &scaling, &center, &rotation, &translation);
  // Two-component coordinates take their translation from the third row.
  m_TextureMatrix._31 = m_TextureMatrix._41;
  m_TextureMatrix._32 = m_TextureMatrix._42;
  m_Changed = true;
}

// ---- Kinds ------------------------------------------------------------------------------

void ProjectionMap::UpdateTextureTransform() {
  Map::UpdateTextureTransform();
  // Without both cameras the matrix from the base class stays in force.
  if (!g_ProjectorCamera || !g_CurrentCamera) return;
  // Both view matrices are refreshed before use, since the product below combines them and a stale
  // one would shift the projection.
  g_ProjectorCamera->UpdateView();
  g_CurrentCamera->UpdateView();
  D3DXMATRIX inverseView, t;
  D3DXMatrixInverse(&inverseView, nullptr, &g_CurrentCamera->m_View);
  D3DXMATRIX b;
  std::memset(&b, 0, sizeof(b));
  // Maps projector space to texture space: with no extra offset, x from -m_ProjectionWidth to
  // +m_ProjectionWidth becomes 0 to 1. For a width of 2, x = -2 gives 0 and x = 2 gives 1. The
  // sign of the y term is negative because v grows downwards.
  b._11 = 0.5f / m_ProjectionWidth;
  b._22 = -0.5f / m_ProjectionHeight;
  b._33 = 1;
  b._41 = m_TextureMatrix._31 + 0.5f;
  b._42 = m_TextureMatrix._32 + 0.5f;
  b._44 = 1;
  // Rows are multiplied from the left, so a point goes from the viewing camera's space to world
  // space, then into the projector's space, and finally through b to texture coordinates.
  D3DXMatrixMultiply(&t, &inverseView, &g_ProjectorCamera->m_View);
  D3DXMatrixMultiply(&m_TextureMatrix, &t, &b);
  m_Changed = true;
}

EnvironmentMap::EnvironmentMap(const EnvironmentMap& other)
    : Map(other), m_pCubeTexture(other.m_pCubeTexture), m_Complete(other.m_Complete) {
  // Each map owns one reference to its cube, which the destructor gives back, so a copy needs a
  // reference of its own.
  if (m_pCubeTexture) m_pCubeTexture->AddRef();
}

EnvironmentMap& EnvironmentMap::operator=(const EnvironmentMap& other) {
  Map::operator=(other);
  // Comparing the pointers also covers self-assignment. When they differ, the new cube gains its
  // reference before the old one loses its own.
  if (other.m_pCubeTexture != m_pCubeTexture) {
    if (other.m_pCubeTexture) other.m_pCubeTexture->AddRef();
    if (m_pCubeTexture) m_pCubeTexture->Release();
    m_pCubeTexture = other.m_pCubeTexture;
  }
  m_Complete = other.m_Complete;
  return *this;
}

EnvironmentMap::~EnvironmentMap() {
  if (m_pCubeTexture) m_pCubeTexture->Release();
}

void EnvironmentMap::SetCubeTexture(IDirect3DCubeTexture9* cube) {
  if (cube != m_pCubeTexture) {
    if (cube) cube->AddRef();
    if (m_pCubeTexture) m_pCubeTexture->Release();
    m_pCubeTexture = cube;
  }
  // Marks the map as finished even for a null cube, so CreateTexture won't build a cube from
  // further face images.
  m_Complete = true;
}

void EnvironmentMap::UpdateTextureTransform() {
  Map::UpdateTextureTransform();
  if (m_pCubeTexture) {
    if (!g_CurrentCamera) return;
    // Computed once and reused. The quarter turn and the z mirror together swap y and z: the
    // direction (0, 0, 1) becomes (0, 1, 0), which turns a z-up world into the y-up layout of cube
    // faces.
    static D3DXMATRIX fixedPart = [] {
      D3DXMATRIX r, s, m;
      D3DXMatrixRotationX(&r, -D3DX_PI / 2);
      D3DXMatrixScaling(&s, 1, 1, -1);
      D3DXMatrixMultiply(&m, &r, &s);
      return m;
    }();
    D3DXMATRIX r;
    D3DXMatrixInverse(&r, nullptr, &g_CurrentCamera->m_View);
    // Reflection vectors are directions, so the camera's position must not be added to them; only
    // its rotation back to world space is kept.
    r._41 = r._42 = r._43 = 0;
    D3DXMatrixMultiply(&m_TextureMatrix, &r, &fixedPart);
  } else {
    m_TextureMatrix = Identity();
  }
  m_Changed = true;
}

// This choice must agree with GetTransformFlags: a cube is looked up with a three-component
// reflection vector, a flat sphere map with two components of the normal.
DWORD EnvironmentMap::GetCoordIndex() const {
  return m_pCubeTexture ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

DWORD EnvironmentMap::GetTransformFlags() const { return m_pCubeTexture ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2; }

IDirect3DBaseTexture9* EnvironmentMap::GetCurrentTexture() {
  if (m_pCubeTexture) return m_pCubeTexture;
  return m_Frames.empty() ? nullptr : m_Frames[0];
}

// ---- Loading -----------------------------------------------------------------------------

int LevelsToDrop(UINT recordWidth, UINT wantedWidth) {
  // A wanted width of 0 would divide by zero; it drops nothing.
  if (wantedWidth == 0) return 0;
  // An integer division, so a wanted width larger than the record's gives 0 and drops nothing.
  UINT quotient = recordWidth / wantedWidth;
  if (quotient == 0) return 0;
  // The factor turns log10 into log2, and the cast cuts off the fraction. A record width of 1536
  // wanted at 512 gives 3, whose log2 is about 1.58, so one level is dropped.
  return (int)(std::log10((float)quotient) * 3.321928f);
}

// Removes the largest levels of a DXT-compressed DDS file, so a smaller texture is made from
// stored mips. The result may point into storage, which must then outlive it; input that doesn't
// qualify is returned as it came.
FileBytes SkipDdsMipLevels(FileBytes in, int levels, std::vector<uint8_t>& storage) {
  if (!in.data || in.size < 128 || levels <= 0) return in;
  if (std::memcmp(in.data, "DDS ", 4) != 0 || std::memcmp(in.data + 84, "DXT", 3) != 0) return in;
  const bool dxt1 = std::memcmp(in.data + 84, "DXT1", 4) == 0;
  // Height, width and mip count sit at these offsets of the 128-byte DDS header; the pixel data
  // follows directly, largest level first.
  uint64_t h = ReadU32(in.data + 12), w = ReadU32(in.data + 16), m = ReadU32(in.data + 28);
  uint64_t dropped = 0;
  for (int round = 0; round < levels && m > 1; ++round) {
    // DXT1 takes half a byte per texel and the other DXT formats one byte, so dropping the top
    // level of a 256 by 256 DXT1 file skips 32768 bytes. The loop condition leaves at least one
    // level.
    dropped += dxt1 ? (h * w) / 2 : h * w;
    h /= 2;
    w /= 2;
    --m;
  }
  // A header that claims more than the file holds leaves the file alone.
  if (dropped >= in.size) return in;
  uint64_t newSize = in.size - dropped;
  if (newSize <= 128) return in;
  storage.resize(newSize);
  std::memcpy(storage.data(), in.data, 128);
  WriteU32(storage.data() + 12, (uint32_t)h);
  WriteU32(storage.data() + 16, (uint32_t)w);
  WriteU32(storage.data() + 28, (uint32_t)m);
  std::memcpy(storage.data() + 128, in.data + 128 + dropped, newSize - 128);
  return {storage.data(), (UINT)newSize};
}

IDirect3DTexture9* LoadTextureFromMemory(FileBytes bytes, const TextureLoadRequest& request, UINT mipLevels,
                                         D3DFORMAT format) {
  // Declared at function scope because bytes may point into it until the last D3DX call, including
  // the retry.
  std::vector<uint8_t> copy;
  if (request.levelsToDrop != 0) bytes = SkipDdsMipLevels(bytes, request.levelsToDrop, copy);
  IDirect3DDevice9* device = CDeviceStateManager::GetInstance().GetDevice();
  IDirect3DTexture9* texture = nullptr;
  HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(device, bytes.data, bytes.size, request.width, request.height,
                                                   mipLevels, 0, format, D3DPOOL_MANAGED, g_TextureFilter, D3DX_DEFAULT,
                                                   0, nullptr, nullptr, &texture);
  if (SUCCEEDED(hr) && texture) {
    AccountLoaded(texture, request.name);
    return texture;
  }
  texture = nullptr;
  LogPrintf(g_Log, "Error loading texture %s: %s\n", request.name.c_str(), DXGetErrorStringA(hr));
  // Large textures get one more attempt at half size, in case the device can't hold the full one:
  // 4096 by 1024 is retried as 2048 by 512. Smaller ones fail at once.
  if (request.width >= 2048 || request.height >= 2048) {
    hr = D3DXCreateTextureFromFileInMemoryEx(device, bytes.data, bytes.size, request.width >> 1, request.height >> 1,
                                             mipLevels, 0, format, D3DPOOL_MANAGED, g_TextureFilter, D3DX_DEFAULT, 0,
                                             nullptr, nullptr, &texture);
    if (SUCCEEDED(hr) && texture) {
      AccountLoaded(texture, request.name);
      LogPrintf(g_Log, "Trying to load half sized texture: %s\n", "SUCCEEDED");
      return texture;
    }
    texture = nullptr;
    LogPrintf(g_Log, "Trying to load half sized texture: %s\n", "FAILED");
    LogPrintf(g_Log, "Error: %s\n", DXGetErrorStringA(hr));
  }
  return nullptr;
}

IDirect3DBaseTexture9* DiffuseMap::CreateTexture(IDirect3DDevice9* device, const void* bytes, UINT size,
                                                 const TextureLoadRequest& request) {
  // A DDS file keeps its own pixel format, which D3DFMT_UNKNOWN requests. PNG and TGA can carry
  // alpha and get a format with room for it; other types are loaded as opaque.
  std::string ext = Extension(request.name);
  D3DFORMAT format;
  if (ext == ".dds")
    format = D3DFMT_UNKNOWN;
  else if (ext == ".png" || ext == ".tga")
    format = ChooseAlphaTextureFormat(device);
  else
    format = ChooseOpaqueTextureFormat(device);
  return LoadTextureFromMemory({static_cast<const uint8_t*>(bytes), size}, request, g_DiffuseMipLevels, format);
}

IDirect3DBaseTexture9* DiffuseAlphaMap::CreateTexture(IDirect3DDevice9* device, const void* bytes, UINT size,
                                                      const TextureLoadRequest& request) {
  D3DFORMAT format = EndsWithDdsIgnoringCase(request.name) ? D3DFMT_UNKNOWN : ChooseAlphaTextureFormat2(device);
  IDirect3DTexture9* texture =
      LoadTextureFromMemory({static_cast<const uint8_t*>(bytes), size}, request, g_DiffuseAlphaMipLevels, format);
  std::string ext = Extension(request.name);
  // Other image types bring no alpha of their own here, so it is made from the colours. Bit 0 of
  // m_Flags is passed along, which is why LoadTextures sets the flags before it calls this method.
  if (texture && ext != ".png" && ext != ".tga" && ext != ".dds") MakeAlphaFromColor(texture, (m_Flags & 1) != 0);
  return texture;
}

IDirect3DBaseTexture9* AlphaMap::CreateTexture(IDirect3DDevice9* device, const void* bytes, UINT size,
                                               const TextureLoadRequest& request) {
  D3DFORMAT format = EndsWithDdsIgnoringCase(request.name) ? D3DFMT_UNKNOWN : ChooseAlphaTextureFormat(device);
  IDirect3DTexture9* texture =
      LoadTextureFromMemory({static_cast<const uint8_t*>(bytes), size}, request, g_AlphaMipLevels, format);
  std::string ext = Extension(request.name);
  if (texture && ext != ".png" && ext != ".tga" && ext != ".dds") MakeAlphaFromColor(texture, false);
  return texture;
}

IDirect3DBaseTexture9* LightMap::CreateTexture(IDirect3DDevice9* device, const void* bytes, UINT size,
                                               const TextureLoadRequest& request) {
  D3DFORMAT format = Extension(request.name) == ".dds" ? D3DFMT_UNKNOWN : ChooseLightMapFormat(device);
  return LoadTextureFromMemory({static_cast<const uint8_t*>(bytes), size}, request, g_LightMapMipLevels, format);
}

IDirect3DBaseTexture9* EnvironmentMap::CreateTexture(IDirect3DDevice9* device, const void* bytes, UINT size,
                                                     const TextureLoadRequest& request) {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  size_t dot = request.name.rfind('.');
  std::string ext = dot == std::string::npos ? request.name : request.name.substr(dot + 1);
  for (char& c : ext) c = (char)toupper((unsigned char)c);
  // A DDS file is taken as a whole cube. It replaces the map's cube, inheriting the reference from
  // creation, and null is returned because the cube lives in m_pCubeTexture and not in the frame
  // list.
  if (ext == "DDS") {
    IDirect3DCubeTexture9* cube = nullptr;
    if (SUCCEEDED(D3DXCreateCubeTextureFromFileInMemory(device, bytes, size, &cube)) && cube) {
      sm.AddLoadedTextureBytes(GetCubeTextureMemorySize(cube));
      CResourceManager::GetInstance().AddTexture(request.name, cube);
      if (m_pCubeTexture) m_pCubeTexture->Release();
      m_pCubeTexture = cube;
      RegisterNamedTexture(m_Name, cube);
    }
    return nullptr;
  }
  if (m_Complete || (g_ForceSphereMap && request.index == 0)) return nullptr;
  // With more than six images the first is a separate flat picture and the faces start at the
  // second: of seven images, image 6 fills face 5. With six, image 0 serves as both the flat
  // picture and face 0.
  const int extra = request.count > 6 ? 1 : 0;
  D3DFORMAT format = ChooseOpaqueTextureFormat(device);
  IDirect3DTexture9* flat = nullptr;
  if (request.index == 0) {
    HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(device, bytes, size, request.width, request.height, 1, 0, format,
                                                     D3DPOOL_MANAGED, g_TextureFilter, D3DX_DEFAULT, 0, nullptr,
                                                     nullptr, &flat);
    if (SUCCEEDED(hr) && flat) {
      sm.AddLoadedTextureBytes(GetTextureMemorySize(flat));
    } else {
      flat = nullptr;
      TEXMAP_ERROR();
      LogPrintf(g_Log, "Error creating EnvironmentMap %s: %s\n", request.name.c_str(), DXGetErrorStringA(hr));
    }
    if (extra == 1) return flat;
  }
  if (!m_pCubeTexture) {
    IDirect3DCubeTexture9* cube = nullptr;
    if (FAILED(D3DXCreateCubeTexture(device, request.width, 1, 0, format, D3DPOOL_MANAGED, &cube)) || !cube) {
      LogPrintf(g_Log, "Warning: Can't create cube environment map!\n");
      // Stops the remaining images from trying to create the cube again; the flat sphere map isn't
      // used as a fallback on this path.
      m_Complete = true;
      // The first face's flat texture has no use without the cube.
      if (flat) flat->Release();
      return nullptr;
    }
    sm.AddCreatedTextureBytes(GetCubeTextureMemorySize(cube));
    CResourceManager::GetInstance().AddTexture(request.name, cube);
    m_pCubeTexture = cube;
  }
  int face = request.index - extra;
  if (face >= 0 && face < 6) {
    IDirect3DSurface9* surface = nullptr;
    if (SUCCEEDED(m_pCubeTexture->GetCubeMapSurface((D3DCUBEMAP_FACES)face, 0, &surface)) && surface) {
      HRESULT hr = D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, bytes, size, nullptr, D3DX_DEFAULT, 0,
                                                   nullptr);
      if (FAILED(hr)) {
        TEXMAP_ERROR();
        LogPrintf(g_Log, "Error: %s\n", DXGetErrorStringA(hr));
      }
      surface->Release();
    }
    // Faces arrive in order, so the sixth one closes the cube and publishes it for other maps with
    // the same name.
    if (face == 5) {
      m_Complete = true;
      RegisterNamedTexture(m_Name, m_pCubeTexture);
    }
  }
  return request.index == 0 ? flat : nullptr;
}

void Map::LoadTextures(const ScenePack::TextureMap& record, const TextureImageTable& images, Scene* scene,
                       const std::string& prefix) {
  m_Changed = true;
  // The name has to be set before the loop, since EnvironmentMap registers its cube under it while
  // loading.
  m_Name = record.texture_size() > 0 ? prefix + record.texture(0) : std::string("Unloaded");
  const int kind = GetType();
  m_Flags = (uint16_t)(record.addressmodes() & 0xFFFF);
  // Two bits per axis select the address mode, and adding 1 moves 0 to 3 onto the Direct3D values
  // 1 to 4. Flags of 0x14 give 2, mirroring, for both axes.
  m_AddressU = ((m_Flags >> 2) & 3) + 1;
  m_AddressV = ((m_Flags >> 4) & 3) + 1;
  m_CoordIndex = (uint16_t)record.texcoordchannel();

  IDirect3DDevice9* device = scene ? scene->GetDevice() : nullptr;
  if (!device) device = CDeviceStateManager::GetInstance().GetDevice();
  Storage::CMainStorage& storage = Storage::CMainStorage::GetInstance();
  const UINT recordWidth = (UINT)record.width(), recordHeight = (UINT)record.height();

  for (int i = 0; i < record.texture_size(); ++i) {
    const std::string& f = record.texture(i);
    const std::string key = prefix + f;
    UINT width = recordWidth, height = recordHeight;
    if (g_TextureSizeModifier) g_TextureSizeModifier->ModifyTextureSize(f.c_str(), width, height);

    IDirect3DBaseTexture9* texture = nullptr;
    // The kind is part of the lookup because each kind may decode the same image into a different
    // format or alpha channel.
    IDirect3DBaseTexture9* cached = scene ? scene->FindCachedTexture(key, kind) : nullptr;
    if (cached) {
      texture = cached;
      m_FreshlyLoaded = false;
    } else {
      TextureLoadRequest request;
      request.width = width;
      request.height = height;
      request.name = f;
      request.count = record.texture_size();
      request.index = i;
      // Compares the record's width with the one the modifier left, so without a modifier the
      // quotient is 1 and no level is dropped.
      request.levelsToDrop = LevelsToDrop(recordWidth, width);
      const void* bytes = nullptr;
      UINT size = 0;
      Storage::IStorageFile* file = nullptr;
      // Images supplied with the scene take precedence over files in storage.
      auto image = images.find(f);
      if (image != images.end() && image->second) {
        bytes = image->second->data().data();
        size = (UINT)image->second->data().size();
      } else if ((file = storage.OpenFile(f)) != nullptr) {
        size = file->GetSize();
        bytes = file->GetData(size);
        if (!bytes) size = 0;
      } else {
        LogPrintf(g_Log, "FAILED to find and load texture: %s\n", f.c_str());
      }
      if (size != 0) {
        texture = CreateTexture(device, bytes, size, request);
        if (texture && scene) scene->CacheTexture(key, kind, texture);
      }
      m_FreshlyLoaded = true;
      // The file's data is released only now because CreateTexture reads from it directly.
      if (file) {
        file->ReleaseData();
        storage.CloseFile(file);
      }
    }
    if (texture) m_Frames.push_back(texture);
    // An environment map whose first image names a registered cube adopts it and skips the other
    // images. A DDS cube just registered by CreateTexture is found here too, which ends the loop
    // in the same way.
    if (i == 0 && kind == 4) {
      IDirect3DCubeTexture9* registered = FindNamedTexture(prefix + f);
      if (registered) {
        static_cast<EnvironmentMap*>(this)->SetCubeTexture(registered);
        break;
      }
    }
  }
}

void Map::LoadTexturesWithAlpha(const ScenePack::TextureMap& record, const TextureImageTable& images, Scene* scene,
                                Map* colorMap) {
  if (!colorMap) {
    LoadTextures(record, images, scene, std::string());
    return;
  }
  // The colour map's name becomes part of the cache key, because the alpha textures are about to
  // receive its colours; the same alpha image used with another colour map needs its own texture.
  LoadTextures(record, images, scene, colorMap->GetName());
  // A texture from the cache has already been combined when it was first loaded, so the copy is
  // skipped.
  if (m_FreshlyLoaded) CombineWithAlpha(colorMap);
}

void Map::CombineWithAlpha(Map* colorMap) {
  // Frames are paired by index, so lists of different length are left uncombined.
  if (!colorMap || m_Frames.size() != colorMap->m_Frames.size() || m_Frames.empty()) return;
  for (size_t i = 0; i < m_Frames.size(); ++i) {
    IDirect3DBaseTexture9* mine = m_Frames[i];
    IDirect3DBaseTexture9* theirs = colorMap->m_Frames[i];
    // Only flat textures can be cast to IDirect3DTexture9 below; cubes and missing frames are
    // passed over.
    if (!mine || !theirs || mine->GetType() != D3DRTYPE_TEXTURE || theirs->GetType() != D3DRTYPE_TEXTURE) continue;
    auto* destination = static_cast<IDirect3DTexture9*>(mine);
    auto* source = static_cast<IDirect3DTexture9*>(theirs);
    if (CopyColorChannels(destination, source)) continue;
    LogPrintf(g_Log, "Can't combine two textures: '%s' and '%s'. ", m_Name.c_str(), colorMap->m_Name.c_str());
    DWORD ml = destination->GetLevelCount(), tl = source->GetLevelCount();
    if (ml != tl) LogPrintf(g_Log, "There are have different mipmap levels: %u and %u. ", ml, tl);
    D3DSURFACE_DESC md{}, td{};
    destination->GetLevelDesc(0, &md);
    source->GetLevelDesc(0, &td);
    if (md.Width != td.Width || md.Height != td.Height)
      LogPrintf(g_Log, "There are have different sizes: (%u, %u) and (%u, %u).", md.Width, md.Height, td.Width,
                td.Height);
    LogPrintf(g_Log, "\n");
  }
}
