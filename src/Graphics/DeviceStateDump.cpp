/*
 * Writes the current Direct3D 9 device state as text files and bitmaps into one folder. The
 * functions ending in Name and ValueText turn numbers into words without touching the device; the
 * ones ending in StateText and the Dword and Float readers query it first. DumpDeviceState creates
 * the folder and then calls the other Dump functions, which also work alone if their target folder
 * exists. A text dump whose file cannot be opened is skipped silently. The device pointer is used
 * unchecked, so the device must exist before any query or dump.
 */
#include "Graphics/DeviceStateDump.h"

#include <d3dx9.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "Graphics/DeviceStateManager.h"
#include "Utils/Helpers.h"

namespace {

// The dump order of the render states.
const DWORD kDumpedStates[] = {7,   8,   9,   14,  15,  16,  19,  20,  22,  23,  24,  25,  26,  27,
                               28,  29,  34,  35,  36,  37,  38,  195, 48,  52,  53,  54,  55,  56,
                               57,  58,  59,  60,  128, 129, 130, 131, 132, 133, 134, 135, 136, 137,
                               139, 140, 141, 142, 143, 145, 146, 147, 148, 151, 152, 154, 155, 156,
                               157, 158, 159, 160, 161, 162, 163, 165, 166, 167, 168, 170, 171};
// Catches an entry lost or added by accident. A state added on purpose needs this count raised and
// a case in GetRenderStateValueText, or its value is written as undefined.
static_assert(sizeof(kDumpedStates) / sizeof(kDumpedStates[0]) == 69);
// The stage states written for each texture stage. GetTextureStageStateName has a case for each of
// them.
const DWORD kStageTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 22, 23, 24, 26, 27, 28};

IDirect3DDevice9* Device() { return CDeviceStateManager::GetInstance().GetDevice(); }

// Direct3D passes float states as the raw bits of a DWORD, so the bits are reinterpreted, not
// converted: 0x3F800000 gives 1.000000, where a numeric cast would give 1065353216.
std::string FloatText(DWORD bits) {
  const float f = std::bit_cast<float>(bits);
  char b[64];
  std::snprintf(b, sizeof(b), "%f", f);
  return b;
}
std::string HexText(DWORD v) {
  char b[16];
  std::snprintf(b, sizeof(b), "0x%08x", v);
  return b;
}
// Carries the unknown number into the output, so 12 becomes "Undefined: 12". The longest DWORD
// needs 21 characters and fits the buffer.
std::string Undefined(DWORD v) {
  char b[32];
  std::snprintf(b, sizeof(b), "Undefined: %u", v);
  return b;
}
// Compares whole values, so a value combined from the bits of two entries matches neither. Without
// a match the text is empty, and the dump line ends after the equals sign.
std::string Pick(std::initializer_list<std::pair<DWORD, const char*>> list, DWORD value) {
  for (const auto& [v, text] : list)
    if (v == value) return text;
  return "";
}

// Paths are built with the system's separator; the C runtime here wants '/'.
FILE* OpenText(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  // Replaces an existing file. The result may be null, and the caller has to close it otherwise.
  return std::fopen(p.c_str(), "w");
}

// Prints 16 upper-case hex digits with leading zeros; a null pointer gives sixteen zeros.
std::string Pointer(const void* p) {
  char b[32];
  std::snprintf(b, sizeof(b), "0x%016llX", (unsigned long long)(uintptr_t)p);
  return b;
}

}  // namespace

std::string GetRenderStateName(DWORD state) {
  // These two names are settled here and never looked up in the manager.
  if (state == 161) return "MultisampleAntialias";
  if (state == 162) return "MustisampleMask";
  const char* name = CDeviceStateManager::GetRenderStateName(state);
  // An empty name from the manager stands for an unknown number. The pointer is read without a
  // check, so the manager must not return null.
  return *name ? name : Undefined(state);
}

// The state decides how its value is read: as a flag, an enumeration, hex digits or float bits.
// State 22 with value 3 gives "Back", while state 36 reads the same 3 as the bits of a float.
// Every entry of kDumpedStates has a case here.
std::string GetRenderStateValueText(DWORD state, DWORD value) {
  // The blend and compare tables stand outside the switch because several states share them: 19
  // and 20 the first, 23, 25 and 56 the second.
  static const std::pair<DWORD, const char*> blends[] = {
      {1, "Zero"},         {2, "One"},          {3, "SrcColor"},     {4, "InvSrcColor"}, {5, "SrcAlpha"},
      {6, "InvSrcAlpha"},  {7, "DestAlpha"},    {8, "InvDestAlpha"}, {9, "DestColor"},   {10, "InvDestColor"},
      {11, "SrcAlphaSat"}, {12, "BothSrcAlpha"}, {13, "BothInvSrcAlpha"}};
  static const std::pair<DWORD, const char*> compares[] = {{1, "Never"},   {2, "Less"},     {3, "Equal"},
                                                           {4, "LessEqual"}, {5, "Greater"}, {6, "NotEqual"},
                                                           {7, "GreaterEqual"}, {8, "Always"}};
  switch (state) {
    case 7: case 14: case 15: case 16: case 26: case 27: case 28: case 29: case 48: case 52: case 136: case 137:
    case 141: case 142: case 143: case 152: case 156: case 157: case 161: case 165: case 167: case 168:
      // Any value other than zero counts as true.
      return value ? "True" : "False";
    case 8:
      return Pick({{1, "Point"}, {2, "WireFrame"}, {3, "Solid"}}, value);
    case 9:
      return Pick({{1, "Flat"}, {2, "Gouraud"}, {3, "Phong"}}, value);
    case 19: case 20:
      for (const auto& [v, t] : blends)
        if (v == value) return t;
      return "";
    case 22:
      return Pick({{1, "None"}, {2, "Front"}, {3, "Back"}}, value);
    case 23: case 25: case 56:
      for (const auto& [v, t] : compares)
        if (v == value) return t;
      return "";
    case 24: case 34: case 57: case 58: case 59: case 60: case 128: case 129: case 130: case 131: case 132:
    case 133: case 134: case 135: case 139: case 162: case 195:
      return HexText(value);
    case 35: case 140:
      return Pick({{0, "None"}, {1, "Exp"}, {2, "Exp2"}, {3, "Linear"}}, value);
    case 36: case 37: case 38: case 154: case 155: case 158: case 159: case 160: case 166: case 170:
      return FloatText(value);
    case 53: case 54: case 55:
      return Pick({{1, "Keep"}, {2, "Zero"}, {3, "Replace"}, {4, "IncrSat"}, {5, "DecrSat"}, {6, "Invert"},
                   {7, "Incr"}, {8, "Decr"}},
                  value);
    case 145: case 146: case 147: case 148:
      return Pick({{0, "Material"}, {1, "Diffuse"}, {2, "Specular"}}, value);
    case 151:
      return Pick({{0, "Disable"}, {1, "1Weights"}, {2, "2Weights"}, {3, "3Weights"}, {255, "Tweening"},
                   {256, "0Weights"}},
                  value);
    case 163:
      return Pick({{0, "Discrete"}, {1, "Continuous"}}, value);
    case 171:
      return Pick({{1, "Add"}, {2, "Subtract"}, {3, "RevSubtract"}, {4, "Min"}, {5, "Max"}}, value);
    default:
      // Reports the number of the state, not the value that was passed.
      return Undefined(state);
  }
}

std::string GetTextureStageStateName(DWORD type) {
  switch (type) {
    case 1: return "ColorOp";
    case 2: return "ColorArg1";
    case 3: return "ColorArg2";
    case 4: return "AlphaOp";
    case 5: return "AlphaArg1";
    case 6: return "AlphaArg2";
    case 7: return "BumpenvMat00";
    case 8: return "BumpenvMat01";
    case 9: return "BumpenvMat10";
    case 10: return "BumpenvMat11";
    case 11: return "TexcoordIndex";
    case 22: return "BumpenvScale";
    case 23: return "BumpenvLoffSet";
    case 24: return "TextureTransformFlags";
    case 26: return "ColorArg0";
    case 27: return "AlphaArg0";
    case 28: return "ResultArg";
    default: return Undefined(type);
  }
}

std::string GetTextureStageStateValueText(DWORD type, DWORD value) {
  static const char* const ops[] = {"Disable", "SelectArg1", "SelectArg2", "Modulate", "Modulate2x", "Modulate4x",
                                    "Add", "AddSigned", "AddSigned2x", "Subtract", "AddSmooth", "BlendDiffuseAlpha",
                                    "BlendTextureAlpha", "BlendFactorAlpha", "BlendTextureAlphaPM",
                                    "BlendCurrentAlpha", "Premodulate", "ModulateAlpha_AddColor",
                                    "ModulateAlpha_AddAlpha", "ModulateInvAlpha_AddColor",
                                    "ModulateInvColor_AddAlpha", "BumpenvMap", "BumpenvMapLuminance", "DotProduct3",
                                    "MultiplyAdd", "Lerp"};
  switch (type) {
    case 1: case 4:
      // The operations are numbered from 1 and the table from 0, so 4 picks "Modulate". The range
      // check keeps other values from reading outside the 26 entries.
      return value >= 1 && value <= 26 ? ops[value - 1] : "";
    case 2: case 3: case 5: case 6: case 26: case 27: case 28:
      // Only plain arguments have a text. An argument joined with a modifier, such as 2 with 16,
      // equals no entry and gives an empty one.
      return Pick({{0, "Diffuse"}, {1, "Current"}, {2, "Texture"}, {3, "TFactor"}, {4, "Specular"}, {5, "Temp"},
                   {15, "SelectMask"}, {16, "Complement"}, {32, "AlphaReplicate"}},
                  value);
    case 7: case 8: case 9: case 10: case 22: case 23:
      // The bump mapping factors are stored as float bits.
      return FloatText(value);
    case 11:
      return HexText(value);
    case 24:
      return Pick({{0, "Disable"}, {1, "Count1"}, {2, "Count2"}, {3, "Count3"}, {4, "Count4"}, {256, "Projected"}},
                  value);
    default:
      return Undefined(type);
  }
}

std::string GetSamplerStateName(DWORD type) {
  static const char* const names[] = {"AddressU",  "AddressV",  "AddressW",      "BorderColor", "MagFilter",
                                      "MinFilter", "MipFilter", "MipMapLodBias", "MaxMipLevel", "MaxAnisotropy"};
  // Sampler states are numbered from 1, so 5 gives "MagFilter"; 0 and numbers above 10 never reach
  // the table.
  return type >= 1 && type <= 10 ? names[type - 1] : Undefined(type);
}

// Types 1 to 3 are address modes, 5 to 7 filters and 8 a float; the remaining known ones are shown
// in hex.
std::string GetSamplerStateValueText(DWORD type, DWORD value) {
  if (type >= 1 && type <= 3)
    return Pick({{1, "Wrap"}, {2, "Mirror"}, {3, "Clamp"}, {4, "Border"}, {5, "MirrorOnce"}}, value);
  if (type >= 5 && type <= 7) return Pick({{0, "None"}, {1, "Point"}, {2, "Linear"}, {3, "Anisotropic"}}, value);
  if (type == 8) return FloatText(value);
  if (type == 4 || type == 9 || type == 10) return HexText(value);
  return Undefined(type);
}

// Texture transforms start at 16, so 18 gives "Texture2". World matrices start at 256, the first
// without a number, so 257 gives "World1". Unlike the state names, an unknown type is not quoted
// in the result.
std::string GetTransformName(DWORD type) {
  if (type == 2) return "View";
  if (type == 3) return "Projection";
  if (type >= 16 && type <= 23) return "Texture" + std::to_string(type - 16);
  if (type == 256) return "World";
  if (type >= 257 && type <= 259) return "World" + std::to_string(type - 256);
  return "Undefined";
}

std::string MatrixToText(const D3DXMATRIX& m) {
  std::string out;
  // The sixteen floats of a D3DXMATRIX lie row after row without gaps, so they can be read as one
  // array.
  const float* v = (const float*)&m;
  for (int i = 0; i < 16; ++i) {
    char b[64];
    std::snprintf(b, sizeof(b), "%f", v[i]);
    out += b;
    // Every fourth value ends a row, so the text also ends with a newline.
    out += (i % 4 == 3) ? "\n" : ", ";
  }
  return out;
}

std::string GetRenderStateText(DWORD state) {
  // The zero stands in if the query fails without writing a value, so the text is then the one for
  // 0. GetTextureStageStateDword does the same.
  DWORD v = 0;
  Device()->GetRenderState((D3DRENDERSTATETYPE)state, &v);
  return GetRenderStateValueText(state, v);
}

std::string GetTextureStageStateText(DWORD stage, DWORD type) {
  return GetTextureStageStateValueText(type, GetTextureStageStateDword(stage, type));
}

DWORD GetTextureStageStateDword(DWORD stage, DWORD type) {
  DWORD v = 0;
  Device()->GetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)type, &v);
  return v;
}

float GetTextureStageStateFloat(DWORD stage, DWORD type) {
  DWORD v = GetTextureStageStateDword(stage, type);
  // For states that hold float bits, such as the bump mapping factors; for an enumeration the
  // result has no meaning.
  return std::bit_cast<float>(v);
}

void DumpRenderStates(const std::string& file) {
  FILE* f = OpenText(file);
  if (!f) return;
  for (DWORD s : kDumpedStates) std::fprintf(f, "%s = %s\n", GetRenderStateName(s).c_str(), GetRenderStateText(s).c_str());
  std::fclose(f);
}

void DumpTextureStageStates(const std::string& file) {
  FILE* f = OpenText(file);
  if (!f) return;
  // Covers the eight texture stages of the fixed-function pipeline, whether or not they are in
  // use.
  for (DWORD stage = 0; stage < 8; ++stage) {
    std::fprintf(f, "Stage: %u\n", stage);
    for (DWORD t : kStageTypes)
      std::fprintf(f, "\t%s = %s\n", GetTextureStageStateName(t).c_str(), GetTextureStageStateText(stage, t).c_str());
  }
  std::fclose(f);
}

void DumpMatrices(const std::string& file) {
  FILE* f = OpenText(file);
  if (!f) return;
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  // Writes a heading and four rows of four. The matrix comes from the state manager, not from a
  // device query as in the other dumps.
  auto write = [&](const char* heading, D3DTRANSFORMSTATETYPE type) {
    std::fputs(heading, f);
    const float* v = (const float*)sm.GetTransform(type);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) std::fprintf(f, "%f ", v[r * 4 + c]);
      std::fputs("\n", f);
    }
  };
  write("World:\n", D3DTS_WORLD);
  write("View:\n", D3DTS_VIEW);
  write("Projections:\n", D3DTS_PROJECTION);
  for (int i = 0; i < 8; ++i) {
    char heading[32];
    std::snprintf(heading, sizeof(heading), "Texture%02i:\n", i);
    // The eight texture transform types are consecutive, so adding the stage number reaches each
    // of them.
    write(heading, (D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + i));
  }
  std::fclose(f);
}

void DumpTextures(const std::string& folder) {
  // In the order of D3DCUBEMAP_FACES, because the loop index serves both as the face and as the
  // position in this table.
  static const char* const faces[6] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};
  std::string base = folder;
  // The paths below are built here without OpenText, so the separators have to be converted here
  // too.
  for (char& c : base)
    if (c == '\\') c = '/';
  for (DWORD stage = 0; stage < 8; ++stage) {
    IDirect3DBaseTexture9* texture = nullptr;
    Device()->GetTexture(stage, &texture);
    // The first stage without a texture ends the dump, so one bound after a gap is not written. No
    // reference is held at this point.
    if (!texture) break;
    if (texture->GetType() == D3DRTYPE_TEXTURE) {
      auto* t = static_cast<IDirect3DTexture9*>(texture);
      for (DWORD level = 0; level < t->GetLevelCount(); ++level) {
        IDirect3DSurface9* s = nullptr;
        // A level that cannot be obtained is left out and the others are still written.
        if (FAILED(t->GetSurfaceLevel(level, &s)) || !s) continue;
        // Level 2 of the texture in stage 0 becomes Texture_0_2.bmp. For cube maps the face goes
        // between the two, as in Texture_0_PosX_2.bmp.
        std::string name = base + FormatCall("/Texture_%u_%u.bmp", stage, level);
        D3DXSaveSurfaceToFileA(name.c_str(), D3DXIFF_BMP, s, nullptr, nullptr);
        // GetSurfaceLevel adds a reference to the surface, which has to be given back for each
        // level.
        s->Release();
      }
    } else if (texture->GetType() == D3DRTYPE_CUBETEXTURE) {
      auto* t = static_cast<IDirect3DCubeTexture9*>(texture);
      for (DWORD level = 0; level < t->GetLevelCount(); ++level)
        for (int face = 0; face < 6; ++face) {
          IDirect3DSurface9* s = nullptr;
          if (FAILED(t->GetCubeMapSurface((D3DCUBEMAP_FACES)face, level, &s)) || !s) continue;
          std::string name = base + FormatCall("/Texture_%u_%s_%u.bmp", stage, faces[face], level);
          D3DXSaveSurfaceToFileA(name.c_str(), D3DXIFF_BMP, s, nullptr, nullptr);
          s->Release();
        }
    }
    // Gives back the reference added by GetTexture. Volume textures match neither branch above and
    // are only released.
    texture->Release();
  }
}

void DumpMaterial(const std::string& file) {
  FILE* f = OpenText(file);
  if (!f) return;
  // Zeroed first, so the file shows zeros if the query fails without writing the material.
  D3DMATERIAL9 m{};
  Device()->GetMaterial(&m);
  std::fprintf(f, "Ambient: R:%f G:%f B:%f A:%f\n", m.Ambient.r, m.Ambient.g, m.Ambient.b, m.Ambient.a);
  std::fprintf(f, "Diffuse: R:%f G:%f B:%f A:%f\n", m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a);
  std::fprintf(f, "Emissive: R:%f G:%f B:%f A:%f\n", m.Emissive.r, m.Emissive.g, m.Emissive.b, m.Emissive.a);
  std::fprintf(f, "Specular: R:%f G:%f B:%f A:%f\n", m.Specular.r, m.Specular.g, m.Specular.b, m.Specular.a);
  std::fprintf(f, "Power: %f\n", m.Power);
  std::fclose(f);
}

void DumpShaders(const std::string& file) {
  FILE* f = OpenText(file);
  if (!f) return;
  // Both stay null when no shader is bound, and the file then shows zero addresses.
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  Device()->GetVertexShader(&vs);
  Device()->GetPixelShader(&ps);
  // Pointers printed as the Windows runtime prints them, whatever this one does.
  std::fprintf(f, "VertexShader: %s\n", Pointer(vs).c_str());
  std::fprintf(f, "PixelShader: %s\n", Pointer(ps).c_str());
  // The getters add a reference to a bound shader. It is given back only after the address has
  // been printed.
  if (vs) vs->Release();
  if (ps) ps->Release();
  std::fclose(f);
}

void DumpDeviceState(const std::string& folder) {
  // The result is ignored, so an existing folder is used as it is. Only the last part of the path
  // is created; if its parent is absent, the files below cannot be opened and nothing is written.
  CreateDirectoryA(folder.c_str(), nullptr);
  // Joined with a backslash, which OpenText turns into a slash before opening.
  DumpRenderStates(folder + "\\RenderStates.txt");
  DumpTextureStageStates(folder + "\\TextureStageStates.txt");
  DumpMatrices(folder + "\\Matrices.txt");
  DumpTextures(folder);
  DumpMaterial(folder + "\\Material.txt");
  DumpShaders(folder + "\\Shaders.txt");
}
