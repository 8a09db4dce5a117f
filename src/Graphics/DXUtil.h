// Free helpers around the device: the command timer, screen rectangles, the
// gamma ramp, textures from the main storage, screen projection and fog.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>
#include <windows.h>

#include <cstdint>

namespace DXUtil {

enum TimerCommand { TIMER_START = 1, TIMER_STOP = 2, TIMER_GETAPPTIME = 5 };

// 1 start, 2 stop, 5 application time in seconds; -1 for other commands.
float Timer(int command);

// The whole target covered by a texture, for the wallpaper frame.
void DrwaRect(IDirect3DDevice9* device, UINT width, UINT height, IDirect3DBaseTexture9* texture);
void DrawRectEx(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                D3DBLEND srcBlend, D3DBLEND destBlend, bool alphaBlend, D3DCOLOR diffuse);
void DrawAlphaRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                   bool alphaBlend, D3DCOLOR diffuse);

typedef WORD (*GammaFunction)(WORD entry, double parameter);
void SetGammaRamp(IDirect3DDevice9* device, GammaFunction function, double parameter);
WORD GammaScale(WORD entry, double factor);
WORD GammaCurve(WORD entry, double gamma);

IDirect3DTexture9* CreateTextureFromStorage(const char* name, UINT width, UINT height, UINT mipLevels,
                                            D3DFORMAT format, D3DXIMAGE_INFO* info);
IDirect3DTexture9* CreateTextureFromStorage(const char* name);
IDirect3DCubeTexture9* CreateCubeTextureFromStorage(const char* name);

// x and y in pixels of the viewport, z in clip space (not divided by w).
D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& world);

struct FogSettings {
  D3DCOLOR color = 0;
  D3DFOGMODE mode = D3DFOG_NONE;
  BOOL rangeFog = FALSE;
  float density = 0;
  float start = 0;
  float end = 0;
};
void ApplyPixelFog(const FogSettings& fog);
void ApplyVertexFog(const FogSettings& fog);

// Registry values (the caller's key); reads fall back to the default.
HRESULT ReadStringRegKey(HKEY key, const char* name, char* value, DWORD size, const char* defaultValue);
HRESULT WriteStringRegKey(HKEY key, const char* name, const char* value);
HRESULT ReadIntRegKey(HKEY key, const char* name, DWORD* value, DWORD defaultValue);
HRESULT WriteIntRegKey(HKEY key, const char* name, DWORD value);
HRESULT ReadBoolRegKey(HKEY key, const char* name, BOOL* value, BOOL defaultValue);
HRESULT WriteBoolRegKey(HKEY key, const char* name, BOOL value);
HRESULT ReadGuidRegKey(HKEY key, const char* name, GUID* value, const GUID& defaultValue);
HRESULT WriteGuidRegKey(HKEY key, const char* name, const GUID& value);

// Text conversions; a count of -1 takes the whole source.
void ConvertAnsiStringToWide(WCHAR* destination, const char* source, int count = -1);
void ConvertWideStringToAnsi(char* destination, const WCHAR* source, int count = -1);
void ConvertAnsiStringToGeneric(char* destination, const char* source, int count = -1);

HRESULT Trace(const char* file, DWORD line, HRESULT hr, const char* message);
uint64_t ReadTimeStampCounter();
bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* desc);

}  // namespace DXUtil
