// The built-in control effects: one class per combination of maps, each
// with its technique text and the variables it fills before a pass.
#include <sstream>

#include "Effects/ControlEffect.h"
#include "Graphics/TexMap.h"
#include "Utils/Log.h"

namespace {

// Parses `text`, selects on `device` and fills `technique`; false (and the
// class's message) when nothing was selected.
bool CompileClass(const char* text, CControlTechnique& technique, IDirect3DDevice9* device, bool excludeT0,
                  const char* noTechniqueMessage) {
  // The list lives only for this call. What outlasts it is the technique assigned to the caller's
  // static, along with the stages and indices the constructor reads from that technique
  // afterwards.
  CTechniqueList list;
  // Registered before the text is compiled, so "t0" is already ruled out when a technique is
  // selected. Callers ask for this when the environment map has no cube texture, because their t0
  // looks the environment up with a three-component reflection vector.
  if (excludeT0) list.ExcludeTechnique("t0");
  std::istringstream stream(text);
  list.Compile(stream);
  // Assigned even when nothing usable was found. The static then stays incomplete, which makes
  // Apply return at once and lets the next constructor of the same class try again.
  technique = list.SelectTechnique(device);
  if (!technique.IsComplete()) {
    // The message goes through "%s" rather than serving as the format itself, so a percent sign in
    // it would be printed as text.
    LogPrintf(g_Log, "%s", noTechniqueMessage);
    return false;
  }
  return true;
}

// The stage of a texture variable; the message when it is missing (stage 0).
DWORD StageOf(const CControlTechnique& technique, const char* name, const char* missingMessage) {
  // The lookup uses the variable name as written between angle brackets in the technique text,
  // without the brackets. It searches the selected technique, so a name that appears only in
  // another technique of the same class is not there.
  CVariable* v = FindControlVariable(name, technique.m_Variables);
  // The cast yields null both for a missing variable and for one that is not a texture, so both
  // end in the message. The stage depends on the technique chosen: in
  // CDiffuseLightProjectionEffect, Light sits on stage 2 under t0 but on stage 1 under t1.
  if (auto* t = dynamic_cast<CVariableTexture*>(v)) return t->m_Stage;
  LogPrintf(g_Log, "%s", missingMessage);
  // Stage 0 is also a genuine answer, so a caller cannot tell failure from success by the value.
  // The log line is the only sign.
  return 0;
}

// Tells whether the variable at this index belongs to the given pass of the selected technique.
// Multi-pass effects use it to avoid loading one pass's texture transform onto a stage that
// another pass uses for a different map.
bool VariableInPass(const CControlTechnique& technique, int index, int pass) {
  // The size test comes first and short-circuits, so an index at or past the end counts as "not in
  // this pass" and the vector is not read.
  return index < (int)technique.m_Variables.size() && technique.m_Variables[index]->m_Pass == pass;
}

// Puts the opacity in the top byte of an ARGB texture factor and leaves the colour bytes zero: 128
// becomes 0x80000000 and 255 becomes 0xFF000000. The cast to DWORD applies to the opacity before
// the shift, and bits above the low eight are lost. The downcast is unchecked, so the map passed
// in must really be a DiffuseMap.
DWORD OpacityFactor(Map* map) { return (DWORD)static_cast<DiffuseMap*>(map)->GetOpacity() << 24; }

// Texture coordinates that turn camera-space normals into a sphere map.
const D3DXMATRIX& SphereMapMatrix() {
  // With Direct3D's row vectors this gives u = 0.5x + 0.5 and v = 0.5 - 0.5y, mapping normals from
  // -1..1 to 0..1. A normal facing along the view axis (x = y = 0) lands on the centre (0.5, 0.5),
  // and one pointing straight up (y = 1) lands on the top edge, v = 0. The minus sign is needed
  // because v grows downwards. Being static, the matrix is built once and its address stays valid.
  static const D3DXMATRIX m(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
  return m;
}

// Env from the environment map: its cube texture with its own transform, or
// its first texture through the sphere-map matrix.
void SetEnvironment(IDirect3DDevice9* device, CControlTechnique& t, int envIndex, DWORD envStage,
                    EnvironmentMap* environment) {
  // The choice is made on each call from the map itself, while the technique was fixed when the
  // class compiled. The two have to agree: a cube texture needs coordinates from the reflection
  // vector with Count3, a flat one needs the camera-space normal with Count2.
  if (IDirect3DCubeTexture9* cube = environment->GetCubeTexture()) {
    environment->UpdateTextureTransform();
    t.SetVariableTexture(envIndex, cube);
  } else {
    // Direct3D numbers the texture matrices consecutively from D3DTS_TEXTURE0, so adding the stage
    // picks the right one: stage 1 gives D3DTS_TEXTURE1. The stage must be the one where the
    // selected technique binds Env, or the matrix would bend another map's coordinates.
    device->SetTransform((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + envStage), &SphereMapMatrix());
    IDirect3DBaseTexture9* const* frames = environment->GetTextures();
    // Only the first frame is used, so an animated environment map shows as a still image here. A
    // map without frames binds null rather than reading through a null array.
    t.SetVariableTexture(envIndex, frames ? frames[0] : nullptr);
  }
}

}  // namespace

// ---- CDiffuseEffect ----------------------------------------------------------------------

const char* const CDiffuseEffect::s_TechniqueText = R"(
tech t0 {
  pass p0 {
    TextureFactor = <ATF>;
    ColorArg1[0] = Texture; ColorArg2[0] = Diffuse; ColorOp[0] = Modulate;
    AlphaArg1[0] = Texture; AlphaArg2[0] = TFactor; AlphaOp[0] = Modulate;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>; AddressU[0] = Wrap; AddressV[0] = Wrap;
    ColorOp[1] = Disable; AlphaOp[1] = Disable; Texture[1] = NULL;
  }
}
tech t1 {
  pass p0 {
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>; AddressU[0] = Wrap; AddressV[0] = Wrap;
    ColorArg1[1] = Diffuse; ColorArg2[1] = Current; ColorOp[1] = Modulate;
    AlphaArg1[1] = Current; AlphaArg2[1] = TFactor; AlphaOp[1] = Modulate; Texture[1] = NULL;
    ColorOp[2] = Disable; AlphaOp[2] = Disable;
  }
}
tech t2 {
  pass p0 {
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>; AddressU[0] = Wrap; AddressV[0] = Wrap;
    ColorArg1[1] = Diffuse; ColorArg2[1] = Current; ColorOp[1] = Modulate;
    AlphaArg2[1] = Current; AlphaOp[1] = SelectArg2; Texture[1] = NULL;
    ColorOp[2] = Disable; AlphaOp[2] = Disable;
  }
}
tech atirage128 {
  pass p0 {
    TextureFactor = <ATF>;
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorOp[1] = Disable; AlphaOp[1] = Disable; Texture[1] = NULL;
  }
}
)";
// One technique serves the whole class. The first constructor that succeeds fills it, and later
// objects reuse it with their own maps, so its variables hold whatever the latest Apply wrote and
// have to be refilled before each pass.
CControlTechnique CDiffuseEffect::s_Technique;
DWORD CDiffuseEffect::s_DiffStage = 0;
// Positions in the selected technique's variable list, cached so that Apply needs no lookup by
// name. Zero is also a valid position, so these mean nothing until s_Technique is complete.
int CDiffuseEffect::s_ATF = 0, CDiffuseEffect::s_Diff = 0, CDiffuseEffect::s_DTCC = 0;

// Keeps the map pointer and, for the first object of the class, compiles the shared technique. The
// map is read again on each Apply, so it must stay alive for as long as the effect is used.
CDiffuseEffect::CDiffuseEffect(IDirect3DDevice9* device, DiffuseMap* diffuse) : m_pDiffuse(diffuse) {
  // The member pointers are already set at this point, so returning early still leaves a usable
  // object. Later objects skip selection altogether, which means the technique chosen on the first
  // device also serves them, whatever device they pass.
  if (s_Technique.IsComplete()) return;
  if (!CompileClass(s_TechniqueText, s_Technique, device, false, "DiffuseEffect: no techniques were validated!\n"))
    return;
  // Stages and indices are read after selection because they differ between techniques. The lookup
  // name is "Diff", although the log message calls the variable "Diffuse".
  s_DiffStage = StageOf(s_Technique, "Diff", "DiffuseEffect: Can't find \"Diffuse\" variable\n");
  s_ATF = s_Technique.GetVariableIndex("ATF");
  s_Diff = s_Technique.GetVariableIndex("Diff");
  s_DTCC = s_Technique.GetVariableIndex("DTCC");
}

// Fills the shared variables from this object's map and then issues the pass. Another effect
// object of the class may have applied its own map in between, so nothing from an earlier call can
// be relied on.
void CDiffuseEffect::Apply(IDirect3DDevice9* device, int pass) {
  if (!s_Technique.IsComplete()) return;
  // Under t0 the final alpha is texture alpha times this factor: an opacity of 128 with an opaque
  // texel gives about 0.5. Techniques t2 and atirage128 select the texture alpha alone, so opacity
  // does not show there.
  s_Technique.SetVariableValue(s_ATF, OpacityFactor(m_pDiffuse));
  s_Technique.SetVariableTexture(s_Diff, m_pDiffuse->GetCurrentTexture());
  // Goes into TexCoordIndex[0], choosing the source of the texture coordinates that stage 0 reads
  // for this map.
  s_Technique.SetVariableValue(s_DTCC, m_pDiffuse->GetCoordIndex());
  s_Technique.ApplyPass(device, pass);
  // Runs after ApplyPass, so where the map and the pass set the same device state, the map's value
  // is the one left for drawing. The projection effects below use the opposite order.
  m_pDiffuse->UpdateTextureTransform();
}

// The number depends on the technique that was selected, so a caller should ask only after
// constructing an effect and then run Apply for passes 0 up to the count minus one.
int CDiffuseEffect::GetNumPasses() { return s_Technique.GetNumPasses(); }

// ---- CDiffuseAlphaEffect -----------------------------------------------------------------

const char* const CDiffuseAlphaEffect::s_TechniqueText = R"(
tech t0 {
  pass p0 {
    TextureFactor = <ATF>;
    ColorArg1[0] = Texture; ColorArg2[0] = Diffuse; ColorOp[0] = Modulate; AlphaArg1[0] = TFactor; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorArg2[1] = Current; ColorOp[1] = SelectArg2; AlphaArg1[1] = Texture; AlphaArg2[1] = Current; AlphaOp[1] = Modulate;
    Texture[1] = <Alpha>; TexCoordIndex[1] = <ATCC>;
    ColorOp[2] = Disable; AlphaOp[2] = Disable;
  }
}
tech t1 {
  pass p0 {
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorArg2[1] = Current; ColorOp[1] = SelectArg2; AlphaArg1[1] = Texture; AlphaOp[1] = SelectArg1;
    Texture[1] = <Alpha>; TexCoordIndex[1] = <ATCC>;
    ColorArg1[2] = Diffuse; ColorArg2[2] = Current; ColorOp[2] = Modulate; AlphaArg2[2] = Current; AlphaOp[2] = SelectArg2;
    ColorOp[3] = Disable; AlphaOp[3] = Disable;
  }
}
tech atirage128 {
  pass p0 {
    TextureFactor = <ATF>;
    ColorArg1[0] = Texture; ColorArg2[0] = Diffuse; ColorOp[0] = Modulate; AlphaArg2[0] = TFactor; AlphaOp[0] = SelectArg2;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorArg2[1] = Current; ColorOp[1] = SelectArg2; AlphaArg1[1] = Texture; AlphaArg2[1] = Current; AlphaOp[1] = Modulate;
    Texture[1] = <Alpha>; TexCoordIndex[1] = <ATCC>;
    ColorOp[2] = Disable; AlphaOp[2] = Disable;
  }
}
tech tnotsupported {
  pass p0 {
    ColorOp[0] = Disable; AlphaOp[0] = Disable; Texture[0] = NULL;
    ColorOp[1] = Disable; AlphaOp[1] = Disable; Texture[1] = NULL;
  }
}
)";
// Shared by the objects of this class, and separate from the technique of CDiffuseEffect.
// Selection therefore runs once per class, and the classes can end up on differently numbered
// techniques on the same device.
CControlTechnique CDiffuseAlphaEffect::s_Technique;
DWORD CDiffuseAlphaEffect::s_DiffStage = 0, CDiffuseAlphaEffect::s_AlphaStage = 0;
// ATCC and DTCC are separate because the two maps may use different texture coordinate sets on the
// same mesh.
int CDiffuseAlphaEffect::s_ATF = 0, CDiffuseAlphaEffect::s_Diff = 0, CDiffuseAlphaEffect::s_Alpha = 0,
    CDiffuseAlphaEffect::s_DTCC = 0, CDiffuseAlphaEffect::s_ATCC = 0;

// Both map pointers are kept and read again on each Apply, so both maps must outlive the effect's
// use.
CDiffuseAlphaEffect::CDiffuseAlphaEffect(IDirect3DDevice9* device, DiffuseMap* diffuse, Map* alpha)
    : m_pDiffuse(diffuse), m_pAlpha(alpha) {
  if (s_Technique.IsComplete()) return;
  if (!CompileClass(s_TechniqueText, s_Technique, device, false,
                    "DiffuseAlphaEffect: no techniques were validated!\n"))
    return;
  // The tnotsupported technique switches off both stages and names no variables. If it is
  // selected, both stage lookups log their messages and give 0, although compilation itself
  // succeeded.
  s_DiffStage = StageOf(s_Technique, "Diff", "DiffuseAlphaEffect: Can't find \"Diffuse\" variable\n");
  s_AlphaStage = StageOf(s_Technique, "Alpha", "DiffuseAlphaEffect: Can't find \"Alpha\" variable\n");
  // Technique t1 has no <ATF>, so with t1 selected this holds whatever GetVariableIndex returns
  // for a name it cannot find.
  s_ATF = s_Technique.GetVariableIndex("ATF");
  s_Diff = s_Technique.GetVariableIndex("Diff");
  s_Alpha = s_Technique.GetVariableIndex("Alpha");
  s_DTCC = s_Technique.GetVariableIndex("DTCC");
  s_ATCC = s_Technique.GetVariableIndex("ATCC");
}

// Colour comes from the diffuse map and transparency from the second map: stage 1 passes the
// colour through and works only on alpha. The diffuse texture's own alpha does not reach the
// result in t0, t1 or atirage128.
void CDiffuseAlphaEffect::Apply(IDirect3DDevice9* device, int pass) {
  if (!s_Technique.IsComplete()) return;
  // In t0 and atirage128, stage 0 puts this opacity into alpha and stage 1 multiplies it by the
  // alpha map. An opacity of 128 over an alpha texel of 0.5 gives about 0.25. In t1 the alpha map
  // alone decides.
  s_Technique.SetVariableValue(s_ATF, OpacityFactor(m_pDiffuse));
  s_Technique.SetVariableTexture(s_Diff, m_pDiffuse->GetCurrentTexture());
  s_Technique.SetVariableValue(s_DTCC, m_pDiffuse->GetCoordIndex());
  s_Technique.SetVariableTexture(s_Alpha, m_pAlpha->GetCurrentTexture());
  s_Technique.SetVariableValue(s_ATCC, m_pAlpha->GetCoordIndex());
  s_Technique.ApplyPass(device, pass);
  // Both transforms follow the pass, in the same order as in CDiffuseEffect, so that state set by
  // the maps is not overwritten by the technique.
  m_pDiffuse->UpdateTextureTransform();
  m_pAlpha->UpdateTextureTransform();
}

int CDiffuseAlphaEffect::GetNumPasses() { return s_Technique.GetNumPasses(); }

// ---- CDiffuseLightEffect -----------------------------------------------------------------

const char* const CDiffuseLightEffect::s_TechniqueText = R"(
tech t0 {
  pass p0 {
    TextureFactor = <ATF>;
    ColorArg1[0] = Texture; ColorArg2[0] = Diffuse; ColorOp[0] = Modulate;
    AlphaArg1[0] = Texture; AlphaArg2[0] = TFactor; AlphaOp[0] = Modulate;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorArg1[1] = Texture; ColorArg2[1] = Current; ColorOp[1] = Modulate2x; AlphaArg2[1] = Current; AlphaOp[1] = SelectArg2;
    Texture[1] = <Light>; TexCoordIndex[1] = <LTCC>;
    ColorOp[2] = Disable; AlphaOp[2] = Disable;
  }
}
tech t1 {
  pass p0 {
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorArg1[1] = Texture; ColorArg2[1] = Current; ColorOp[1] = Modulate2x; AlphaArg2[1] = Current; AlphaOp[1] = SelectArg2;
    Texture[1] = <Light>; TexCoordIndex[1] = <LTCC>;
    ColorArg1[2] = Diffuse; ColorArg2[2] = Current; ColorOp[2] = Modulate; AlphaArg2[2] = Current; AlphaOp[2] = SelectArg2;
    ColorOp[3] = Disable; AlphaOp[3] = Disable;
  }
}
tech t2 {
  pass p0 {
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorArg1[1] = Texture; ColorArg2[1] = Current; ColorOp[1] = Modulate; AlphaArg2[1] = Current; AlphaOp[1] = SelectArg2;
    Texture[1] = <Light>; TexCoordIndex[1] = <LTCC>;
    ColorArg1[2] = Diffuse; ColorArg2[2] = Current; ColorOp[2] = Modulate; AlphaArg2[2] = Current; AlphaOp[2] = SelectArg2;
    ColorOp[3] = Disable; AlphaOp[3] = Disable;
  }
}
tech atirage128 {
  pass p0 {
    TextureFactor = <ATF>;
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorOp[1] = Disable; AlphaOp[1] = Disable; Texture[1] = NULL;
  }
}
)";
// Holds the technique that combines a base texture with a light map. The texts differ in where
// vertex lighting enters: t0 folds it into stage 0, while t1 and t2 spend a third stage on it.
CControlTechnique CDiffuseLightEffect::s_Technique;
DWORD CDiffuseLightEffect::s_DiffStage = 0, CDiffuseLightEffect::s_LightStage = 0;
// LTCC is the light map's own coordinate index. It is kept apart from DTCC so that the light map
// can use another coordinate set than the base texture.
int CDiffuseLightEffect::s_ATF = 0, CDiffuseLightEffect::s_Diff = 0, CDiffuseLightEffect::s_Light = 0,
    CDiffuseLightEffect::s_DTCC = 0, CDiffuseLightEffect::s_LTCC = 0;

// The light map is taken as a plain Map because only its texture, coordinate index and transform
// are needed. The diffuse map must be a DiffuseMap, since its opacity is read as well.
CDiffuseLightEffect::CDiffuseLightEffect(IDirect3DDevice9* device, DiffuseMap* diffuse, Map* light)
    : m_pDiffuse(diffuse), m_pLight(light) {
  if (s_Technique.IsComplete()) return;
  if (!CompileClass(s_TechniqueText, s_Technique, device, false,
                    "DiffuseLightEffect: no techniques were validated!\n"))
    return;
  s_DiffStage = StageOf(s_Technique, "Diff", "DiffuseLightEffect: Can't find \"Diffuse\" variable\n");
  // The atirage128 technique leaves out the light map, so with it selected this lookup logs its
  // message and returns 0 while the effect still draws the base texture.
  s_LightStage = StageOf(s_Technique, "Light", "DiffuseLightEffect: Can't find \"Light\" variable\n");
  s_ATF = s_Technique.GetVariableIndex("ATF");
  s_Diff = s_Technique.GetVariableIndex("Diff");
  s_Light = s_Technique.GetVariableIndex("Light");
  s_DTCC = s_Technique.GetVariableIndex("DTCC");
  s_LTCC = s_Technique.GetVariableIndex("LTCC");
}

// Each technique here has a single pass, so both maps are filled without testing which pass is
// being drawn.
void CDiffuseLightEffect::Apply(IDirect3DDevice9* device, int pass) {
  if (!s_Technique.IsComplete()) return;
  // In t0 and t1 the light map is combined with Modulate2x, so a texel of 0.5 leaves the base
  // unchanged (0.6 * 0.5 * 2 = 0.6) and brighter texels can lighten it up to the clamp at 1.
  // Technique t2 uses plain Modulate, where the same texel halves the base to 0.3.
  s_Technique.SetVariableTexture(s_Light, m_pLight->GetCurrentTexture());
  s_Technique.SetVariableValue(s_LTCC, m_pLight->GetCoordIndex());
  // Only t0 multiplies this into alpha. In t1 and t2 alpha is the base texture's own, carried
  // through the later stages unchanged.
  s_Technique.SetVariableValue(s_ATF, OpacityFactor(m_pDiffuse));
  s_Technique.SetVariableTexture(s_Diff, m_pDiffuse->GetCurrentTexture());
  s_Technique.SetVariableValue(s_DTCC, m_pDiffuse->GetCoordIndex());
  s_Technique.ApplyPass(device, pass);
  m_pLight->UpdateTextureTransform();
  m_pDiffuse->UpdateTextureTransform();
}

int CDiffuseLightEffect::GetNumPasses() { return s_Technique.GetNumPasses(); }

// ---- CDiffuseEnvironmentEffect -----------------------------------------------------------

const char* const CDiffuseEnvironmentEffect::s_TechniqueText = R"(
tech t0 {
  pass p0 {
    TextureFactor = <ATF>;
    ColorArg1[0] = Texture; ColorArg2[0] = Diffuse; ColorOp[0] = Modulate;
    AlphaArg1[0] = Texture; AlphaArg2[0] = TFactor; AlphaOp[0] = Modulate;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorArg1[1] = Texture; ColorArg2[1] = Current; ColorOp[1] = Modulate2x; AlphaArg2[1] = Current; AlphaOp[1] = SelectArg2;
    Texture[1] = <Env>; TexCoordIndex[1] = CameraSpaceReflectionVector; TextureTransformFlags[1] = Count3;
    ColorOp[2] = Disable; AlphaOp[2] = Disable;
  }
}
tech t1 {
  pass p0 {
    TextureFactor = <ATF>;
    ColorArg1[0] = Texture; ColorArg2[0] = Diffuse; ColorOp[0] = Modulate;
    AlphaArg1[0] = Texture; AlphaArg2[0] = TFactor; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorArg1[1] = Texture; ColorArg2[1] = Current; ColorOp[1] = Modulate2x; AlphaArg2[1] = Current; AlphaOp[1] = SelectArg2;
    Texture[1] = <Env>; TexCoordIndex[1] = CameraSpaceNormal; TextureTransformFlags[1] = Count2;
    ColorOp[2] = Disable; AlphaOp[2] = Disable;
  }
}
tech t2 {
  pass p0 {
    TextureFactor = <ATF>;
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorOp[1] = Disable; AlphaOp[1] = Disable;
  }
}
)";
// Selection for this class depends on the kind of environment map as well as on the device, and
// the result is kept for later objects. Environment maps used with it should therefore be of the
// same kind as the first one: all with a cube texture or all without.
CControlTechnique CDiffuseEnvironmentEffect::s_Technique;
DWORD CDiffuseEnvironmentEffect::s_DiffStage = 0, CDiffuseEnvironmentEffect::s_EnvStage = 0;
// There is no coordinate index for Env, because the technique text fixes its coordinates to the
// reflection vector (t0) or the normal (t1).
int CDiffuseEnvironmentEffect::s_ATF = 0, CDiffuseEnvironmentEffect::s_Diff = 0, CDiffuseEnvironmentEffect::s_Env = 0,
    CDiffuseEnvironmentEffect::s_DTCC = 0;

// Besides keeping the two pointers, the first object inspects its environment map to steer
// selection, so that map must be non-null and already able to report its cube texture at this
// point.
CDiffuseEnvironmentEffect::CDiffuseEnvironmentEffect(IDirect3DDevice9* device, DiffuseMap* diffuse,
                                                     EnvironmentMap* environment)
    : m_pDiffuse(diffuse), m_pEnvironment(environment) {
  if (s_Technique.IsComplete()) return;
  // Without a cube texture t0 is excluded, as its Count3 reflection vector addresses a cube. That
  // leaves t1, which feeds the camera-space normal to a flat sphere map, and t2, which draws the
  // diffuse map alone.
  if (!CompileClass(s_TechniqueText, s_Technique, device, !environment->GetCubeTexture(),
                    "DiffuseEnvironmentEffect: no techniques were validated!\n"))
    return;
  s_DiffStage = StageOf(s_Technique, "Diff", "DiffuseEnvironmentEffect: Can't find \"Diffuse\" variable\n");
  // This stage also selects the matrix that SetEnvironment writes for a flat map. It is 1 in both
  // t0 and t1, next to the diffuse map on stage 0.
  s_EnvStage = StageOf(s_Technique, "Env", "DiffuseEnvironmentEffect: Can't find \"Environment\" variable\n");
  s_ATF = s_Technique.GetVariableIndex("ATF");
  s_Diff = s_Technique.GetVariableIndex("Diff");
  s_Env = s_Technique.GetVariableIndex("Env");
  s_DTCC = s_Technique.GetVariableIndex("DTCC");
}

void CDiffuseEnvironmentEffect::Apply(IDirect3DDevice9* device, int pass) {
  if (!s_Technique.IsComplete()) return;
  // Reaches the output only under t0, where stage 0 multiplies it into alpha. Techniques t1 and t2
  // select the texture's alpha.
  s_Technique.SetVariableValue(s_ATF, OpacityFactor(m_pDiffuse));
  s_Technique.SetVariableTexture(s_Diff, m_pDiffuse->GetCurrentTexture());
  s_Technique.SetVariableValue(s_DTCC, m_pDiffuse->GetCoordIndex());
  // Must come before ApplyPass, as it fills the Env variable as well as the stage's transform. The
  // diffuse map's transform is still updated after the pass.
  SetEnvironment(device, s_Technique, s_Env, s_EnvStage, m_pEnvironment);
  s_Technique.ApplyPass(device, pass);
  m_pDiffuse->UpdateTextureTransform();
}

int CDiffuseEnvironmentEffect::GetNumPasses() { return s_Technique.GetNumPasses(); }

// ---- CEnvironmentEffect ------------------------------------------------------------------

const char* const CEnvironmentEffect::s_TechniqueText = R"(
tech t0 {
  pass p0 {
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Env>; TexCoordIndex[0] = CameraSpaceReflectionVector; TextureTransformFlags[0] = Count3;
    ColorOp[1] = Disable; AlphaOp[1] = Disable;
  }
}
)";
// This class has a single technique, built for cube maps, so there is no flat sphere-map variant
// to fall back on if the device rejects it.
CControlTechnique CEnvironmentEffect::s_Technique;
DWORD CEnvironmentEffect::s_EnvStage = 0;
int CEnvironmentEffect::s_Env = 0;

// Passes false for the exclusion even when the map has no cube texture: t0 is the only technique
// in the text, so excluding it would leave nothing to select.
CEnvironmentEffect::CEnvironmentEffect(IDirect3DDevice9* device, EnvironmentMap* environment)
    : m_pEnvironment(environment) {
  if (s_Technique.IsComplete()) return;
  if (!CompileClass(s_TechniqueText, s_Technique, device, false, "EnvironmentEffect: no techniques were validated!\n"))
    return;
  s_EnvStage = StageOf(s_Technique, "Env", "EnvironmentEffect: Can't find \"Environment\" variable\n");
  s_Env = s_Technique.GetVariableIndex("Env");
}

// Draws the reflection alone, without vertex lighting or a base texture.
void CEnvironmentEffect::Apply(IDirect3DDevice9* device, int pass) {
  if (!s_Technique.IsComplete()) return;
  // Binds the cube directly instead of going through SetEnvironment, because t0 always uses a
  // three-component reflection vector. A map without a cube texture puts null here.
  s_Technique.SetVariableTexture(s_Env, m_pEnvironment->GetCubeTexture());
  // The transform is in place before the pass, so the Count3 flag written by the technique text is
  // the last word on how stage 0 uses it.
  m_pEnvironment->UpdateTextureTransform();
  s_Technique.ApplyPass(device, pass);
}

int CEnvironmentEffect::GetNumPasses() { return s_Technique.GetNumPasses(); }

// ---- CDiffuseEnvironmentAlphaEffect ------------------------------------------------------

const char* const CDiffuseEnvironmentAlphaEffect::s_TechniqueText = R"(
tech t0 {
  pass p0 {
    AlphaBlendEnable = True; TextureFactor = <ATF>; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Current; AlphaOp[0] = SelectArg1;
    Texture[0] = <Env>; TexCoordIndex[0] = CameraSpaceReflectionVector; TextureTransformFlags[0] = Count3;
    ColorArg1[1] = Current; ColorArg2[1] = TFactor; ColorOp[1] = BlendTextureAlpha;
    AlphaArg1[1] = Texture; AlphaArg2[1] = Current; AlphaOp[1] = SelectArg2;
    Texture[1] = <EnvAlpha>; TexCoordIndex[1] = <EATCC>; TextureTransformFlags[1] = Disable;
    ColorArg1[2] = Texture; ColorArg2[2] = Current; ColorOp[2] = Modulate2x; AlphaArg1[2] = Texture; AlphaOp[2] = SelectArg1;
    Texture[2] = <Diff>; TexCoordIndex[2] = <DTCC>; TextureTransformFlags[2] = Disable;
    ColorArg1[3] = Current; ColorArg2[3] = Diffuse; ColorOp[3] = Modulate; AlphaOp[3] = Disable;
    ColorOp[4] = Disable; AlphaOp[4] = Disable;
  }
}
tech t1 {
  pass p0 {
    FogEnable = False; AlphaBlendEnable = True; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    ColorArg1[0] = Texture; ColorArg2[0] = Diffuse; ColorOp[0] = Modulate; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>; TextureTransformFlags[0] = Disable;
    ColorOp[1] = Disable; AlphaOp[1] = Disable;
  }
  pass p1 {
    TextureFactor = <ATF>; AlphaBlendEnable = true; SrcBlend = DestColor; DestBlend = SrcColor;
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Current; AlphaOp[0] = SelectArg1;
    Texture[0] = <Env>; TexCoordIndex[0] = CameraSpaceReflectionVector; TextureTransformFlags[0] = Count3;
    ColorArg1[1] = Current; ColorArg2[1] = TFactor; ColorOp[1] = BlendTextureAlpha;
    AlphaArg1[1] = Texture; AlphaArg2[1] = Current; AlphaOp[1] = SelectArg2;
    Texture[1] = <EnvAlpha>; TexCoordIndex[1] = <EATCC>; TextureTransformFlags[1] = Disable;
    ColorOp[2] = Disable; AlphaOp[2] = Disable;
  }
}
tech SimpleEnvironment {
  pass p0 {
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Env>; TexCoordIndex[0] = CameraSpaceReflectionVector; TextureTransformFlags[0] = Count3;
    ColorOp[1] = Disable; AlphaOp[1] = Disable;
  }
}
)";
// The same look is reached in two ways: t0 does it in one pass with four stages, and t1 splits it
// into a base pass and a blended reflection pass. SimpleEnvironment draws the reflection only.
CControlTechnique CDiffuseEnvironmentAlphaEffect::s_Technique;
// The stages vary with the technique. Diff is on stage 2 in t0 but on stage 0 in t1, where the
// second pass uses that same stage for Env.
DWORD CDiffuseEnvironmentAlphaEffect::s_DiffStage = 0, CDiffuseEnvironmentAlphaEffect::s_EnvAlphaStage = 0,
      CDiffuseEnvironmentAlphaEffect::s_EnvStage = 0;
int CDiffuseEnvironmentAlphaEffect::s_Env = 0, CDiffuseEnvironmentAlphaEffect::s_Diff = 0,
    CDiffuseEnvironmentAlphaEffect::s_DTCC = 0, CDiffuseEnvironmentAlphaEffect::s_EnvAlpha = 0,
    CDiffuseEnvironmentAlphaEffect::s_EATCC = 0, CDiffuseEnvironmentAlphaEffect::s_ATF = 0;

// The diffuse map is a plain Map here because its opacity is not used. The texture factor is a
// constant set in Apply instead.
CDiffuseEnvironmentAlphaEffect::CDiffuseEnvironmentAlphaEffect(IDirect3DDevice9* device, Map* diffuse,
                                                               EnvironmentMap* environment, Map* environmentAlpha)
    : m_pDiffuse(diffuse), m_pEnvironment(environment), m_pEnvironmentAlpha(environmentAlpha) {
  if (s_Technique.IsComplete()) return;
  // No exclusion is made for maps without a cube texture, because the techniques in this text that
  // use Env all address it with the reflection vector and Count3.
  if (!CompileClass(s_TechniqueText, s_Technique, device, false,
                    "DiffuseEnvironmentAlphaEffect: no techniques were validated!\n"))
    return;
  s_DiffStage = StageOf(s_Technique, "Diff", "DiffuseEnvironmentAlphaEffect: Can't find \"Diffuse\" variable\n");
  s_EnvAlphaStage =
      StageOf(s_Technique, "EnvAlpha", "DiffuseEnvironmentAlphaEffect: Can't find \"EnvAlpha\" variable\n");
  s_EnvStage = StageOf(s_Technique, "Env", "DiffuseEnvironmentAlphaEffect: Can't find \"Environment\" variable\n");
  s_Env = s_Technique.GetVariableIndex("Env");
  s_Diff = s_Technique.GetVariableIndex("Diff");
  s_DTCC = s_Technique.GetVariableIndex("DTCC");
  s_EnvAlpha = s_Technique.GetVariableIndex("EnvAlpha");
  s_EATCC = s_Technique.GetVariableIndex("EATCC");
  s_ATF = s_Technique.GetVariableIndex("ATF");
}

// Fills only what the current pass uses, by asking where the selected technique placed each map.
// With t0 the three tests succeed together on pass 0. With t1 the diffuse map belongs to pass 0,
// and the environment and its mask to pass 1.
void CDiffuseEnvironmentAlphaEffect::Apply(IDirect3DDevice9* device, int pass) {
  if (!s_Technique.IsComplete()) return;
  CControlTechnique& t = s_Technique;
  // DTCC needs no test of its own, since it stands beside Diff in the same pass of t0 and t1.
  if (VariableInPass(t, s_Diff, pass)) {
    t.SetVariableTexture(s_Diff, m_pDiffuse->GetCurrentTexture());
    t.SetVariableValue(s_DTCC, m_pDiffuse->GetCoordIndex());
    m_pDiffuse->UpdateTextureTransform();
  }
  if (VariableInPass(t, s_EnvAlpha, pass)) {
    // The mask's alpha blends between the reflection and this grey. Where the mask is 0 the result
    // is 127/255, about 0.498, and doubling gives about 0.996, so the base is practically
    // unchanged. Where it is 1 the reflection applies in full. ATF shares a pass with EnvAlpha in
    // both t0 and t1, so one test covers both.
    t.SetVariableValue(s_ATF, 0x7F7F7F7F);
    t.SetVariableTexture(s_EnvAlpha, m_pEnvironmentAlpha->GetCurrentTexture());
    t.SetVariableValue(s_EATCC, m_pEnvironmentAlpha->GetCoordIndex());
    m_pEnvironmentAlpha->UpdateTextureTransform();
  }
  // Tested by pass because in t1 Env is bound to stage 0, the stage pass 0 uses for the diffuse
  // map. For a flat map, running this in pass 0 would load the sphere matrix onto the diffuse
  // texture's stage.
  if (VariableInPass(t, s_Env, pass)) SetEnvironment(device, t, s_Env, s_EnvStage, m_pEnvironment);
  // In t1, pass 1 is added to the frame with SrcBlend = DestColor and DestBlend = SrcColor. That
  // sums to 2 * source * destination, the frame-buffer counterpart of the Modulate2x in t0, so
  // pass 0 must be drawn first.
  t.ApplyPass(device, pass);
}

// One pass for t0 and SimpleEnvironment, two for t1. Drawing only pass 0 under t1 would leave the
// reflection out.
int CDiffuseEnvironmentAlphaEffect::GetNumPasses() { return s_Technique.GetNumPasses(); }

// ---- CDiffuseProjectionEffect ------------------------------------------------------------

const char* const CDiffuseProjectionEffect::s_TechniqueText = R"(
tech t0 {
  pass p0 {
    TextureFactor = <ATF>;
    ColorArg1[0] = Texture; ColorArg2[0] = Diffuse; ColorOp[0] = Modulate;
    AlphaArg1[0] = Texture; AlphaArg2[0] = TFactor; AlphaOp[0] = Modulate;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorArg1[1] = Texture; ColorArg2[1] = Current; ColorOp[1] = Modulate2x; AlphaArg1[1] = Current; AlphaOp[1] = SelectArg1;
    Texture[1] = <Projection>; TexCoordIndex[1] = CameraSpacePosition; TextureTransformFlags[1] = Count2;
    ColorOp[2] = Disable; AlphaOp[2] = Disable;
  }
}
tech t1 {
  pass p0 {
    TextureFactor = <ATF>;
    ColorArg1[0] = Texture; ColorArg2[0] = Diffuse; ColorOp[0] = Modulate;
    AlphaArg1[0] = Texture; AlphaArg2[0] = TFactor; AlphaOp[0] = Modulate;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>; TextureTransformFlags[0] = Disable;
    ColorOp[1] = Disable; AlphaOp[1] = Disable;
  }
}
)";
// Holds either t0, which lays the projected texture over the base, or t1, which draws the base
// texture alone.
CControlTechnique CDiffuseProjectionEffect::s_Technique;
DWORD CDiffuseProjectionEffect::s_DiffStage = 0, CDiffuseProjectionEffect::s_ProjectionStage = 0;
// Projection has a texture index but no coordinate index: its coordinates are generated from the
// camera-space position rather than read from the mesh.
int CDiffuseProjectionEffect::s_ATF = 0, CDiffuseProjectionEffect::s_Diff = 0,
    CDiffuseProjectionEffect::s_Projection = 0, CDiffuseProjectionEffect::s_DTCC = 0;

// Keeps both maps for later calls. The projection can be a plain Map, since only its texture and
// transform are used.
CDiffuseProjectionEffect::CDiffuseProjectionEffect(IDirect3DDevice9* device, DiffuseMap* diffuse, Map* projection)
    : m_pDiffuse(diffuse), m_pProjection(projection) {
  if (s_Technique.IsComplete()) return;
  if (!CompileClass(s_TechniqueText, s_Technique, device, false,
                    "DiffuseProjectionEffect: no techniques were validated!\n"))
    return;
  s_DiffStage = StageOf(s_Technique, "Diff", "DiffuseProjectionEffect: Can't find \"Diffuse\" variable\n");
  // With t1 selected there is no Projection variable, so this logs its message and gives 0, while
  // the base texture can still be drawn.
  s_ProjectionStage =
      StageOf(s_Technique, "Projection", "DiffuseProjectionEffect: Can't find \"Projection\" variable\n");
  s_ATF = s_Technique.GetVariableIndex("ATF");
  s_Diff = s_Technique.GetVariableIndex("Diff");
  s_Projection = s_Technique.GetVariableIndex("Projection");
  s_DTCC = s_Technique.GetVariableIndex("DTCC");
}

// The mesh supplies coordinates for the base only. For the projection, Direct3D passes each
// vertex's camera-space position through the stage's texture matrix and keeps two components, so
// where the image falls depends on the current transform.
void CDiffuseProjectionEffect::Apply(IDirect3DDevice9* device, int pass) {
  if (!s_Technique.IsComplete()) return;
  // Both t0 and t1 multiply this into the texture's alpha, so opacity works whichever of the two
  // is selected.
  s_Technique.SetVariableValue(s_ATF, OpacityFactor(m_pDiffuse));
  s_Technique.SetVariableTexture(s_Diff, m_pDiffuse->GetCurrentTexture());
  s_Technique.SetVariableValue(s_DTCC, m_pDiffuse->GetCoordIndex());
  s_Technique.SetVariableTexture(s_Projection, m_pProjection->GetCurrentTexture());
  // Both transforms are updated before the pass, so the TextureTransformFlags in the text are
  // written last: Count2 for the projection in t0, Disable for the base in t1.
  m_pDiffuse->UpdateTextureTransform();
  m_pProjection->UpdateTextureTransform();
  s_Technique.ApplyPass(device, pass);
}

int CDiffuseProjectionEffect::GetNumPasses() { return s_Technique.GetNumPasses(); }

// ---- CAlphaProjectionEffect --------------------------------------------------------------

const char* const CAlphaProjectionEffect::s_TechniqueText = R"(
tech t0 {
  pass p0 {
    TextureFactor = <ATF>;
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Projection>; TexCoordIndex[0] = CameraSpacePosition; TextureTransformFlags[0] = Count2;
    AddressU[0] = Wrap; AddressV[0] = Wrap; AddressW[0] = Wrap;
    ColorArg1[1] = Current; ColorArg2[1] = TFactor; ColorOp[1] = BlendTextureAlpha; AlphaArg1[1] = Texture; AlphaOp[1] = SelectArg1;
    Texture[1] = <Alpha>; TexCoordIndex[1] = <DTCC>;
    ColorOp[2] = Disable; AlphaOp[2] = Disable;
  }
}
)";
// There is one technique only, and it needs two texture stages. If the device does not validate
// it, Apply does nothing for this class.
CControlTechnique CAlphaProjectionEffect::s_Technique;
DWORD CAlphaProjectionEffect::s_AlphaStage = 0, CAlphaProjectionEffect::s_ProjectionStage = 0;
// DTCC here carries the alpha map's coordinate index, as this effect has no diffuse map.
int CAlphaProjectionEffect::s_Alpha = 0, CAlphaProjectionEffect::s_Projection = 0, CAlphaProjectionEffect::s_DTCC = 0,
    CAlphaProjectionEffect::s_ATF = 0;

// Takes two plain maps: the projected picture, and a mask that says how strongly it shows.
CAlphaProjectionEffect::CAlphaProjectionEffect(IDirect3DDevice9* device, Map* alpha, Map* projection)
    : m_pAlpha(alpha), m_pProjection(projection) {
  if (s_Technique.IsComplete()) return;
  if (!CompileClass(s_TechniqueText, s_Technique, device, false,
                    "AlphaProjectionEffect: no techniques were validated!\n"))
    return;
  s_AlphaStage = StageOf(s_Technique, "Alpha", "AlphaProjectionEffect: Can't find \"Alpha\" variable\n");
  s_ProjectionStage =
      StageOf(s_Technique, "Projection", "AlphaProjectionEffect: Can't find \"Projection\" variable\n");
  s_Alpha = s_Technique.GetVariableIndex("Alpha");
  s_Projection = s_Technique.GetVariableIndex("Projection");
  s_DTCC = s_Technique.GetVariableIndex("DTCC");
  s_ATF = s_Technique.GetVariableIndex("ATF");
}

// Stage 0 fetches the projected picture, and stage 1 blends it towards the texture factor by the
// mask's alpha. The mask's alpha is also what the pass outputs as alpha.
void CAlphaProjectionEffect::Apply(IDirect3DDevice9* device, int pass) {
  if (!s_Technique.IsComplete()) return;
  // The grey that shows where the mask is low. With a white projected texel and a mask alpha of
  // 0.25 the colour is 0.25 * 1 + 0.75 * 0.498, about 0.62. At a mask alpha of 1 the grey drops
  // out.
  s_Technique.SetVariableValue(s_ATF, 0x7F7F7F7F);
  s_Technique.SetVariableTexture(s_Alpha, m_pAlpha->GetCurrentTexture());
  // Only the mask reads mesh coordinates. The projection's come from the camera-space position, so
  // it has no index to set.
  s_Technique.SetVariableValue(s_DTCC, m_pAlpha->GetCoordIndex());
  s_Technique.SetVariableTexture(s_Projection, m_pProjection->GetCurrentTexture());
  m_pAlpha->UpdateTextureTransform();
  m_pProjection->UpdateTextureTransform();
  s_Technique.ApplyPass(device, pass);
}

int CAlphaProjectionEffect::GetNumPasses() { return s_Technique.GetNumPasses(); }

// ---- CProjectionEffect -------------------------------------------------------------------

const char* const CProjectionEffect::s_TechniqueText = R"(
tech t0 {
  pass p0 {
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaOp[0] = Disable;
    Texture[0] = <Projection>; TexCoordIndex[0] = CameraSpacePosition; TextureTransformFlags[0] = Count2;
    AddressU[0] = Wrap; AddressV[0] = Wrap; AddressW[0] = Wrap;
    ColorOp[1] = Disable; AlphaOp[1] = Disable;
  }
}
tech t1 {
  pass p0 {
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaOp[0] = Disable;
    Texture[0] = <Projection>; TexCoordIndex[0] = CameraSpacePosition; TextureTransformFlags[0] = Count2;
    AddressU[0] = Clamp; AddressV[0] = Clamp; AddressW[0] = Clamp;
    ColorOp[1] = Disable; AlphaOp[1] = Disable;
  }
}
)";
// The two techniques differ only in addressing: t0 repeats the projected texture outside 0..1,
// while t1 stretches its edge texels. The choice made for the first object therefore decides
// whether projections tile for the whole class.
CControlTechnique CProjectionEffect::s_Technique;
DWORD CProjectionEffect::s_ProjectionStage = 0;
int CProjectionEffect::s_Projection = 0;

// The map pointer is stored before the early return, so a second object shares the compiled
// technique but draws its own projection.
CProjectionEffect::CProjectionEffect(IDirect3DDevice9* device, Map* projection) : m_pProjection(projection) {
  if (s_Technique.IsComplete()) return;
  if (!CompileClass(s_TechniqueText, s_Technique, device, false, "ProjectionEffect: no techniques were validated!\n"))
    return;
  s_ProjectionStage = StageOf(s_Technique, "Projection", "ProjectionEffect: Can't find \"Projection\" variable\n");
  s_Projection = s_Technique.GetVariableIndex("Projection");
}

// Draws the projected texture's colour alone, with no vertex lighting and no opacity, so the
// texture is the one variable to fill.
void CProjectionEffect::Apply(IDirect3DDevice9* device, int pass) {
  if (!s_Technique.IsComplete()) return;
  s_Technique.SetVariableTexture(s_Projection, m_pProjection->GetCurrentTexture());
  // The generated coordinates are raw camera-space positions, so this transform has to be current
  // before drawing. A stale one would leave the picture placed for an earlier state.
  m_pProjection->UpdateTextureTransform();
  s_Technique.ApplyPass(device, pass);
}

int CProjectionEffect::GetNumPasses() { return s_Technique.GetNumPasses(); }

// ---- CDiffuseProjectionEnvironmentAlphaEffect --------------------------------------------

const char* const CDiffuseProjectionEnvironmentAlphaEffect::s_TechniqueText = R"(
tech t0 {
  pass p0 {
    ColorArg1[0] = Texture; ColorArg2[0] = Diffuse; ColorOp[0] = Modulate; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>; TextureTransformFlags[0] = Disable;
    ColorArg1[1] = Texture; ColorArg2[1] = Current; ColorOp[1] = Modulate2x; AlphaArg1[1] = Current; AlphaOp[1] = SelectArg1;
    Texture[1] = <Projection>; TexCoordIndex[1] = CameraSpacePosition; TextureTransformFlags[1] = Count2;
    AddressU[1] = Wrap; AddressV[1] = Wrap; AddressW[1] = Wrap;
    ColorOp[2] = Disable; AlphaOp[2] = Disable;
  }
  pass p1 {
    TextureFactor = <ATF>; AlphaBlendEnable = true; SrcBlend = DestColor; DestBlend = SrcColor;
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg2[0] = Current; AlphaOp[0] = SelectArg2;
    Texture[0] = <Env>; TexCoordIndex[0] = CameraSpaceReflectionVector; TextureTransformFlags[0] = Count3;
    ColorArg1[1] = Current; ColorArg2[1] = TFactor; ColorOp[1] = BlendTextureAlpha; AlphaArg2[1] = Current; AlphaOp[1] = SelectArg2;
    Texture[1] = <EnvAlpha>; TexCoordIndex[1] = <EATCC>; TextureTransformFlags[1] = Disable;
    ColorOp[2] = Disable; AlphaOp[2] = Disable;
  }
}
tech t1 {
  pass p0 {
    ColorArg1[0] = Texture; ColorArg2[0] = Diffuse; ColorOp[0] = Modulate; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>; TextureTransformFlags[0] = Disable;
    ColorArg1[1] = Texture; ColorArg2[1] = Current; ColorOp[1] = Modulate2x; AlphaArg2[1] = Current; AlphaOp[1] = SelectArg2;
    Texture[1] = <Projection>; TexCoordIndex[1] = CameraSpacePosition; TextureTransformFlags[1] = Count2;
    AddressU[1] = Wrap; AddressV[1] = Wrap; AddressW[1] = Wrap;
    ColorOp[2] = Disable; AlphaOp[2] = Disable;
  }
  pass p1 {
    AlphaBlendEnable = True; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg2[0] = Current; AlphaOp[0] = SelectArg2;
    Texture[0] = <Env>; TexCoordIndex[0] = CameraSpaceNormal; TextureTransformFlags[0] = Count2;
    ColorArg2[1] = Current; ColorOp[1] = SelectArg2; AlphaArg1[1] = Texture; AlphaOp[1] = SelectArg1;
    Texture[1] = <EnvAlpha>; TexCoordIndex[1] = <EATCC>; TextureTransformFlags[1] = Disable;
    AddressU[1] = Wrap; AddressV[1] = Wrap; AddressW[1] = Wrap;
    ColorOp[2] = Disable; AlphaOp[2] = Disable;
  }
}
tech t2 {
  pass p0 {
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorOp[1] = Disable; AlphaOp[1] = Disable;
  }
}
)";
// Both t0 and t1 draw the base with the projection in pass 0 and the masked reflection in pass 1.
// They differ in the reflection: t0 uses a cube and multiplies the frame, t1 uses a flat sphere
// map and blends by alpha. Technique t2 draws the base texture alone in one pass.
CControlTechnique CDiffuseProjectionEnvironmentAlphaEffect::s_Technique;
// In t0 and t1, stage 0 serves Diff in the first pass and Env in the second, and stage 1 serves
// Projection and then EnvAlpha. Apply has to set these stages' transforms anew for each pass.
DWORD CDiffuseProjectionEnvironmentAlphaEffect::s_DiffStage = 0,
      CDiffuseProjectionEnvironmentAlphaEffect::s_ProjectionStage = 0,
      CDiffuseProjectionEnvironmentAlphaEffect::s_EnvAlphaStage = 0,
      CDiffuseProjectionEnvironmentAlphaEffect::s_EnvStage = 0;
int CDiffuseProjectionEnvironmentAlphaEffect::s_Env = 0, CDiffuseProjectionEnvironmentAlphaEffect::s_Diff = 0,
    CDiffuseProjectionEnvironmentAlphaEffect::s_DTCC = 0, CDiffuseProjectionEnvironmentAlphaEffect::s_Projection = 0,
    CDiffuseProjectionEnvironmentAlphaEffect::s_EnvAlpha = 0, CDiffuseProjectionEnvironmentAlphaEffect::s_EATCC = 0,
    CDiffuseProjectionEnvironmentAlphaEffect::s_ATF = 0;

// Keeps four map pointers, which must stay valid while Apply may run. The environment map is also
// dereferenced here while the class has no complete technique, so it must not be null then.
CDiffuseProjectionEnvironmentAlphaEffect::CDiffuseProjectionEnvironmentAlphaEffect(IDirect3DDevice9* device,
                                                                                   Map* diffuse, Map* projection,
                                                                                   EnvironmentMap* environment,
                                                                                   Map* environmentAlpha)
    : m_pDiffuse(diffuse), m_pProjection(projection), m_pEnvironment(environment),
      m_pEnvironmentAlpha(environmentAlpha) {
  if (s_Technique.IsComplete()) return;
  // As in CDiffuseEnvironmentEffect, a missing cube texture rules out t0, leaving the flat-map
  // technique t1 or the plain t2. The answer for the first object's map is kept for the class.
  if (!CompileClass(s_TechniqueText, s_Technique, device, !environment->GetCubeTexture(),
                    "DiffuseEnvironmentAlphaEffect: no techniques were validated!\n"))
    return;
  s_DiffStage = StageOf(s_Technique, "Diff", "DiffuseEnvironmentAlphaEffect: Can't find \"Diffuse\" variable\n");
  s_ProjectionStage =
      StageOf(s_Technique, "Projection", "DiffuseEnvironmentAlphaEffect: Can't find \"Projection\" variable\n");
  s_EnvAlphaStage =
      StageOf(s_Technique, "EnvAlpha", "DiffuseEnvironmentAlphaEffect: Can't find \"EnvAlpha\" variable\n");
  // Used by SetEnvironment to place the sphere-map matrix when the environment is flat, the case
  // t1 is written for.
  s_EnvStage = StageOf(s_Technique, "Env", "DiffuseEnvironmentAlphaEffect: Can't find \"Environment\" variable\n");
  s_Env = s_Technique.GetVariableIndex("Env");
  s_Diff = s_Technique.GetVariableIndex("Diff");
  s_DTCC = s_Technique.GetVariableIndex("DTCC");
  s_Projection = s_Technique.GetVariableIndex("Projection");
  s_EnvAlpha = s_Technique.GetVariableIndex("EnvAlpha");
  s_EATCC = s_Technique.GetVariableIndex("EATCC");
  s_ATF = s_Technique.GetVariableIndex("ATF");
}

// Branches on the pass number itself rather than on VariableInPass. That works because t0 and t1
// put the same maps in the same passes, so a new technique in the text must keep this split.
void CDiffuseProjectionEnvironmentAlphaEffect::Apply(IDirect3DDevice9* device, int pass) {
  if (!s_Technique.IsComplete()) return;
  CControlTechnique& t = s_Technique;
  if (pass == 0) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Clears the matrix that pass 1 of an earlier object may have left on this stage for its
    // environment map. It has to come before the diffuse map's own update below, or it would wipe
    // out whatever transform that map sets.
    device->SetTransform((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + s_DiffStage), &identity);
    t.SetVariableTexture(s_Diff, m_pDiffuse->GetCurrentTexture());
    t.SetVariableValue(s_DTCC, m_pDiffuse->GetCoordIndex());
    // Stage 1 multiplies the lit base by this at double strength, so a mid-grey projection texel
    // leaves the base as it is.
    t.SetVariableTexture(s_Projection, m_pProjection->GetCurrentTexture());
    m_pProjection->UpdateTextureTransform();
    m_pDiffuse->UpdateTextureTransform();
  } else if (pass == 1) {
    t.SetVariableTexture(s_EnvAlpha, m_pEnvironmentAlpha->GetCurrentTexture());
    t.SetVariableValue(s_EATCC, m_pEnvironmentAlpha->GetCoordIndex());
    m_pEnvironmentAlpha->UpdateTextureTransform();
    // Runs in pass 1 only, as Env uses the stage that held the diffuse map in pass 0.
    SetEnvironment(device, t, s_Env, s_EnvStage, m_pEnvironment);
  }
  // Read only in pass 1 of t0, where it is the grey the reflection fades to as the mask goes to 0.
  // With DestColor and SrcColor blending, 0x7F works out as 2 * 0.498 times the frame, about
  // 0.996, so unmasked areas keep their colour. In t1 the mask drives ordinary alpha blending and
  // needs no neutral grey.
  t.SetVariableValue(s_ATF, 0xFF7F7F7F);
  t.ApplyPass(device, pass);
}

// Two passes for t0 and t1, one for t2. Pass 1 blends with the pixels of pass 0, so the order
// matters.
int CDiffuseProjectionEnvironmentAlphaEffect::GetNumPasses() { return s_Technique.GetNumPasses(); }

// ---- CDiffuseLightEnvironmentEffect ------------------------------------------------------

const char* const CDiffuseLightEnvironmentEffect::s_TechniqueText = R"(
tech t0 {
  pass p0 {
    ColorArg1[0] = Texture; ColorArg2[0] = Diffuse; ColorOp[0] = Modulate; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorArg1[1] = Texture; ColorArg2[1] = Current; ColorOp[1] = Modulate2x; AlphaArg2[1] = Current; AlphaOp[1] = SelectArg2;
    Texture[1] = <Env>; TexCoordIndex[1] = CameraSpaceReflectionVector; TextureTransformFlags[1] = Count3;
    ColorOp[2] = Disable; AlphaOp[2] = Disable;
  }
  pass p1 {
    TextureFactor = <ATF>; AlphaBlendEnable = True; SrcBlend = DestColor; DestBlend = SrcColor;
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Light>; TexCoordIndex[0] = <LightTCI>;
    ColorOp[1] = Disable; AlphaOp[1] = Disable;
  }
}
tech t1 {
  pass p0 {
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorOp[1] = Disable; AlphaOp[1] = Disable;
  }
}
)";
// In t0 the light map gets a pass of its own after the base and reflection, so two texture stages
// are enough. Technique t1 falls back to the base texture alone.
CControlTechnique CDiffuseLightEnvironmentEffect::s_Technique;
DWORD CDiffuseLightEnvironmentEffect::s_DiffStage = 0, CDiffuseLightEnvironmentEffect::s_LightStage = 0,
      CDiffuseLightEnvironmentEffect::s_EnvStage = 0;
// LightTCI plays the part that LTCC plays in the other light-map effects. The string looked up
// must match the name in this class's own text.
int CDiffuseLightEnvironmentEffect::s_ATF = 0, CDiffuseLightEnvironmentEffect::s_Env = 0,
    CDiffuseLightEnvironmentEffect::s_Diff = 0, CDiffuseLightEnvironmentEffect::s_DTCC = 0,
    CDiffuseLightEnvironmentEffect::s_Light = 0, CDiffuseLightEnvironmentEffect::s_LightTCI = 0;

// Keeps the three maps and compiles on first use. No exclusion depends on the environment map, as
// t0 is the only technique here that uses one.
CDiffuseLightEnvironmentEffect::CDiffuseLightEnvironmentEffect(IDirect3DDevice9* device, DiffuseMap* diffuse,
                                                               Map* light, EnvironmentMap* environment)
    : m_pDiffuse(diffuse), m_pLight(light), m_pEnvironment(environment) {
  if (s_Technique.IsComplete()) return;
  if (!CompileClass(s_TechniqueText, s_Technique, device, false,
                    "CDiffuseLightEnvironmentEffect: no techniques were validated!\n"))
    return;
  s_DiffStage = StageOf(s_Technique, "Diff", "CDiffuseLightEnvironmentEffect: Can't find \"Diffuse\" variable\n");
  // Missing from t1, as Env is, so selecting t1 logs both messages and leaves both stages at 0.
  s_LightStage = StageOf(s_Technique, "Light", "CDiffuseLightEnvironmentEffect: Can't find \"Light\" variable\n");
  s_EnvStage = StageOf(s_Technique, "Env", "CDiffuseLightEnvironmentEffect: Can't find \"Environment\" variable\n");
  s_ATF = s_Technique.GetVariableIndex("ATF");
  s_Env = s_Technique.GetVariableIndex("Env");
  s_Diff = s_Technique.GetVariableIndex("Diff");
  s_DTCC = s_Technique.GetVariableIndex("DTCC");
  s_Light = s_Technique.GetVariableIndex("Light");
  s_LightTCI = s_Technique.GetVariableIndex("LightTCI");
}

// Fills the variables on each call whatever the pass, since storing a value for the other pass
// does no harm. Only the transform updates depend on the pass.
void CDiffuseLightEnvironmentEffect::Apply(IDirect3DDevice9* device, int pass) {
  if (!s_Technique.IsComplete()) return;
  CControlTechnique& t = s_Technique;
  t.SetVariableValue(s_ATF, OpacityFactor(m_pDiffuse));
  // Takes the cube directly, as CEnvironmentEffect does, because t0 reads Env with the reflection
  // vector and Count3.
  t.SetVariableTexture(s_Env, m_pEnvironment->GetCubeTexture());
  t.SetVariableTexture(s_Diff, m_pDiffuse->GetCurrentTexture());
  t.SetVariableValue(s_DTCC, m_pDiffuse->GetCoordIndex());
  t.SetVariableTexture(s_Light, m_pLight->GetCurrentTexture());
  t.SetVariableValue(s_LightTCI, m_pLight->GetCoordIndex());
  // In t0 the diffuse map in pass 0 and the light map in pass 1 both sit on stage 0, so only the
  // map drawn in this pass may update its transform. Without the tests, the second update could
  // replace the first on that shared stage.
  if (VariableInPass(t, s_Env, pass)) m_pEnvironment->UpdateTextureTransform();
  if (VariableInPass(t, s_Light, pass)) m_pLight->UpdateTextureTransform();
  if (VariableInPass(t, s_Diff, pass)) m_pDiffuse->UpdateTextureTransform();
  // Pass 1 multiplies the light map into the frame as 2 * light * frame, so a light texel of 0.5
  // keeps the colour from pass 0 and a black one darkens it completely.
  t.ApplyPass(device, pass);
}

// Two for t0 and one for t1. The light map is drawn only in the second pass.
int CDiffuseLightEnvironmentEffect::GetNumPasses() { return s_Technique.GetNumPasses(); }

// ---- CDiffuseLightProjectionEffect -------------------------------------------------------

const char* const CDiffuseLightProjectionEffect::s_TechniqueText = R"(
tech t0 {
  pass p0 {
    TextureFactor = <ATF>;
    ColorArg1[0] = Texture; ColorArg2[0] = Diffuse; ColorOp[0] = Modulate;
    AlphaArg1[0] = Texture; AlphaArg2[0] = TFactor; AlphaOp[0] = Modulate;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorArg1[1] = Texture; ColorArg2[1] = Current; ColorOp[1] = Modulate2x; AlphaArg1[1] = Current; AlphaOp[1] = SelectArg1;
    Texture[1] = <Projection>; TexCoordIndex[1] = CameraSpacePosition; TextureTransformFlags[1] = Count2;
    ColorArg1[2] = Texture; ColorArg2[2] = Current; ColorOp[2] = Modulate2x; AlphaArg1[2] = Current; AlphaOp[2] = SelectArg1;
    Texture[2] = <Light>; TexCoordIndex[2] = <LTCC>;
    ColorOp[3] = Disable; AlphaOp[3] = Disable;
  }
}
tech t1 {
  pass p0 {
    TextureFactor = <ATF>; AlphaBlendEnable = False;
    ColorArg1[0] = Texture; ColorArg2[0] = Diffuse; ColorOp[0] = Modulate; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>;
    ColorArg1[1] = Texture; ColorArg2[1] = Current; ColorOp[1] = Modulate2x; AlphaArg1[1] = Current; AlphaOp[1] = SelectArg1;
    Texture[1] = <Light>; TexCoordIndex[1] = <LTCC>;
    ColorOp[2] = Disable; AlphaOp[2] = Disable;
  }
  pass p1 {
    AlphaBlendEnable = True; SrcBlend = DestColor; DestBlend = SrcColor;
    ColorArg1[0] = Texture; ColorOp[0] = SelectArg1; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Projection>; TexCoordIndex[0] = CameraSpacePosition; TextureTransformFlags[0] = Count2;
    ColorOp[1] = Disable; AlphaOp[1] = Disable;
  }
}
tech t2 {
  pass p0 {
    TextureFactor = <ATF>; AlphaBlendEnable = False;
    ColorArg1[0] = Texture; ColorArg2[0] = Diffuse; ColorOp[0] = Modulate; AlphaArg1[0] = Texture; AlphaOp[0] = SelectArg1;
    Texture[0] = <Diff>; TexCoordIndex[0] = <DTCC>; TextureTransformFlags[0] = Disable;
    ColorOp[1] = Disable; AlphaOp[1] = Disable;
  }
}
)";
// Technique t0 combines the three maps in one pass with three stages. With two stages, t1 draws
// base and light map first and then multiplies the projection into the frame. Technique t2 keeps
// the base texture only.
CControlTechnique CDiffuseLightProjectionEffect::s_Technique;
// The stages move between techniques: Projection is on 1 in t0 and 0 in t1, Light on 2 in t0 and 1
// in t1. That is why they are looked up after selection instead of being written as constants.
DWORD CDiffuseLightProjectionEffect::s_DiffStage = 0, CDiffuseLightProjectionEffect::s_ProjectionStage = 0,
      CDiffuseLightProjectionEffect::s_LightStage = 0;
int CDiffuseLightProjectionEffect::s_ATF = 0, CDiffuseLightProjectionEffect::s_Diff = 0,
    CDiffuseLightProjectionEffect::s_DTCC = 0, CDiffuseLightProjectionEffect::s_Light = 0,
    CDiffuseLightProjectionEffect::s_LTCC = 0, CDiffuseLightProjectionEffect::s_Projection = 0;

// Keeps the three map pointers. The first object to find a valid technique settles for the class
// whether the projection needs a second pass.
CDiffuseLightProjectionEffect::CDiffuseLightProjectionEffect(IDirect3DDevice9* device, DiffuseMap* diffuse,
                                                             Map* light, Map* projection)
    : m_pDiffuse(diffuse), m_pLight(light), m_pProjection(projection) {
  if (s_Technique.IsComplete()) return;
  if (!CompileClass(s_TechniqueText, s_Technique, device, false,
                    "DiffuseLightProjectionEffect: no techniques were validated!\n"))
    return;
  s_DiffStage = StageOf(s_Technique, "Diff", "DiffuseLightProjectionEffect: Can't find \"Diffuse\" variable\n");
  s_ProjectionStage =
      StageOf(s_Technique, "Projection", "DiffuseLightProjectionEffect: Can't find \"Projection\" variable\n");
  s_LightStage = StageOf(s_Technique, "Light", "DiffuseLightProjectionEffect: Can't find \"Light\" variable\n");
  // The indices also belong to the selected technique, as t2 names neither Light nor Projection.
  // If selection ever became repeatable, they would have to be read again along with the stages.
  s_ATF = s_Technique.GetVariableIndex("ATF");
  s_Diff = s_Technique.GetVariableIndex("Diff");
  s_DTCC = s_Technique.GetVariableIndex("DTCC");
  s_Light = s_Technique.GetVariableIndex("Light");
  s_LTCC = s_Technique.GetVariableIndex("LTCC");
  s_Projection = s_Technique.GetVariableIndex("Projection");
}

// The same scheme as in CDiffuseLightEnvironmentEffect: values are stored for any pass, and
// transforms are updated only for the maps the current pass draws.
void CDiffuseLightProjectionEffect::Apply(IDirect3DDevice9* device, int pass) {
  if (!s_Technique.IsComplete()) return;
  CControlTechnique& t = s_Technique;
  // Only t0 multiplies opacity into alpha. Techniques t1 and t2 load the factor but select the
  // texture's alpha.
  t.SetVariableValue(s_ATF, OpacityFactor(m_pDiffuse));
  t.SetVariableTexture(s_Diff, m_pDiffuse->GetCurrentTexture());
  t.SetVariableValue(s_DTCC, m_pDiffuse->GetCoordIndex());
  t.SetVariableTexture(s_Light, m_pLight->GetCurrentTexture());
  t.SetVariableValue(s_LTCC, m_pLight->GetCoordIndex());
  t.SetVariableTexture(s_Projection, m_pProjection->GetCurrentTexture());
  // In t1 the diffuse map in pass 0 and the projection in pass 1 share stage 0, so these tests
  // keep the projection's transform off the base texture. In t0 the three maps have separate
  // stages and all three tests succeed on pass 0.
  if (VariableInPass(t, s_Diff, pass)) m_pDiffuse->UpdateTextureTransform();
  if (VariableInPass(t, s_Light, pass)) m_pLight->UpdateTextureTransform();
  if (VariableInPass(t, s_Projection, pass)) m_pProjection->UpdateTextureTransform();
  // In t1, pass 0 turns alpha blending off and pass 1 turns it on. This matters when objects are
  // drawn one after another, as the base pass would otherwise blend with the frame using the
  // factors left by the previous pass 1.
  t.ApplyPass(device, pass);
}

// One for t0 and t2, two for t1, where leaving out the second pass would drop the projection.
int CDiffuseLightProjectionEffect::GetNumPasses() { return s_Technique.GetNumPasses(); }
