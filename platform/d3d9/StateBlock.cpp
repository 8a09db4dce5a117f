// State blocks and shader objects.

#include <cstdio>

#include "d3d9/Device.h"
#include "d3dx9shader/ShaderTranslator.h"

namespace qmd3d {

// Captures render, texture-stage and sampler states (those a block covers),
// and for D3DSBT_ALL also transforms, material, lights, viewport, textures,
// shaders and the vertex declaration. A recorded block holds exactly the
// states set while it was recorded. Apply sets them back through the
// device's own setters, so the lazy binder sees every change.
class StateBlock : public Com<IDirect3DStateBlock9> {
 public:
  // The block holds a reference on the device for its whole life, because Capture and Apply both
  // go through device_. The destructor drops that reference last, so the device is still held
  // while the shaders and declaration are released.
  StateBlock(Device* d, bool all) : device_(d), all_(all) { d->AddRef(); }
  ~StateBlock() override {
    if (vs_) vs_->Release();
    if (ps_) ps_->Release();
    if (decl_) decl_->Release();
    device_->Release();
  }
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** d) override {
    if (!d) return D3DERR_INVALIDCALL;
    *d = device_;
    device_->AddRef();
    return D3D_OK;
  }
  // Only values are refreshed here. The keys in the three maps were fixed by CreateStateBlock or
  // by recording, so a state outside the block stays outside however often it is captured again.
  HRESULT STDMETHODCALLTYPE Capture() override {
    const DeviceState& s = device_->state;
    for (auto& [k, v] : rs_) v = s.rs[k];
    // A key packs the stage or sampler slot above the low eight bits and the state type in them:
    // stage 3, type 5 is stored as 773, and 773 >> 8 gives 3 while 773 & 0xFF gives 5.
    for (auto& [k, v] : tss_) v = s.tss[k >> 8][k & 0xFF];
    for (auto& [k, v] : samp_) v = s.samp[k >> 8][k & 0xFF];
    // A block made for pixel or vertex state alone has no recorded entries, so it skips the full
    // copy and keeps just its maps.
    if (all_ || !recorded_.empty()) {
      snapshot_ = s;
      // The copied texture pointers are cleared so that textures_ is the one place Apply reads
      // them from. It has 20 slots, which the device's array must not exceed.
      for (auto& t : snapshot_.textures) t = nullptr;
      std::copy(std::begin(s.textures), std::end(s.textures), textures_);
      Hold(s.vs, s.ps, s.decl);
    }
    return D3D_OK;
  }
  // Replays the maps first, then the full snapshot for an all-state block, then the recorded
  // entries. Blocks from CreateStateBlock have no recorded entries, and recorded blocks have all_
  // false, so a block uses one of the last two steps at most.
  HRESULT STDMETHODCALLTYPE Apply() override {
    Device* d = device_;
    for (auto& [k, v] : rs_) d->SetRenderState((D3DRENDERSTATETYPE)k, v);
    for (auto& [k, v] : tss_) d->SetTextureStageState(k >> 8, (D3DTEXTURESTAGESTATETYPE)(k & 0xFF), v);
    for (auto& [k, v] : samp_) d->SetSamplerState(SamplerOf(k >> 8), (D3DSAMPLERSTATETYPE)(k & 0xFF), v);
    if (all_) {
      const DeviceState& s = snapshot_;
      d->SetTransform(D3DTS_VIEW, &s.view);
      d->SetTransform(D3DTS_PROJECTION, &s.projection);
      for (int i = 0; i < 8; ++i) d->SetTransform((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + i), &s.texture[i]);
      for (int i = 0; i < 4; ++i) d->SetTransform(D3DTS_WORLDMATRIX(i), &s.world[i]);
      d->SetMaterial(&s.material);
      // Only lights present at capture are replayed; a light first defined afterwards is not
      // touched by this loop.
      for (const auto& [i, l] : s.lights) {
        d->SetLight(i, &l.light);
        d->LightEnable(i, l.enabled);
      }
      for (int i = 0; i < 6; ++i) d->SetClipPlane(i, s.clipPlanes[i]);
      d->SetViewport(&s.viewport);
      d->SetScissorRect(&s.scissor);
      for (int i = 0; i < 16; ++i) d->SetTexture(i, textures_[i]);
      d->SetVertexShader(vs_);
      d->SetPixelShader(ps_);
      if (decl_) d->SetVertexDeclaration(decl_);
    }
    for (const auto& [what, i] : recorded_) ApplyRecorded(what, i);
    return D3D_OK;
  }
  // Takes the new references before dropping the old ones. When the same shader is captured twice,
  // releasing first could destroy it if this block held the last reference. Null is accepted for
  // each argument and simply leaves that slot empty.
  void Hold(VertexShader* vs, PixelShader* ps, VertexDecl* decl) {
    if (vs) vs->AddRef();
    if (ps) ps->AddRef();
    if (decl) decl->AddRef();
    if (vs_) vs_->Release();
    if (ps_) ps_->Release();
    if (decl_) decl_->Release();
    vs_ = vs;
    ps_ = ps;
    decl_ = decl;
  }
  // The keys say which states the block covers and the values are what Apply sets. Render states
  // use their plain number as key; the other two use slot << 8 | type.
  std::map<DWORD, DWORD> rs_, tss_, samp_;
  std::set<std::pair<Recorded, DWORD>> recorded_;  // ordered by kind: the declaration before the FVF

 protected:
  bool Is(REFIID r) const override { return r == IID_IDirect3DStateBlock9; }

 private:
  // Converts a storage slot to the sampler number the Direct3D calls expect. Slots 0 to 15 pass
  // through, and 16 to 19 map to the vertex samplers, so slot 17 becomes D3DVERTEXTEXTURESAMPLER0
  // + 1.
  static DWORD SamplerOf(DWORD index) { return index < 16 ? index : D3DVERTEXTEXTURESAMPLER0 + (index - 16); }
  void ApplyRecorded(Recorded what, DWORD i) {
    Device* d = device_;
    const DeviceState& s = snapshot_;
    switch (what) {
      case Recorded::kTransform: {
        D3DMATRIX m;
        // TransformOf leaves m unset when it returns false, so the setter must be skipped for a
        // transform the snapshot does not keep.
        if (TransformOf(s, (D3DTRANSFORMSTATETYPE)i, &m)) d->SetTransform((D3DTRANSFORMSTATETYPE)i, &m);
        break;
      }
      case Recorded::kTexture: d->SetTexture(SamplerOf(i), textures_[i]); break;
      case Recorded::kLight:
        // The lookup is guarded because at() throws for an index that has no light in the
        // snapshot.
        if (s.lights.count(i)) d->SetLight(i, &s.lights.at(i).light);
        break;
      // Kept apart from kLight so that a block which recorded only the switch does not also
      // overwrite the light's properties.
      case Recorded::kLightEnable:
        if (s.lights.count(i)) d->LightEnable(i, s.lights.at(i).enabled);
        break;
      case Recorded::kClipPlane: d->SetClipPlane(i, s.clipPlanes[i]); break;
      case Recorded::kViewport: d->SetViewport(&s.viewport); break;
      case Recorded::kScissor: d->SetScissorRect(&s.scissor); break;
      case Recorded::kMaterial: d->SetMaterial(&s.material); break;
      case Recorded::kVertexShader: d->SetVertexShader(vs_); break;
      case Recorded::kPixelShader: d->SetPixelShader(ps_); break;
      case Recorded::kDecl: d->SetVertexDeclaration(decl_); break;
      case Recorded::kFvf: d->SetFVF(s.fvf); break;
      // Constants are recorded one register per entry, hence the count of 1. A recorded range of
      // four starting at 10 is replayed as four calls, for registers 10 to 13.
      case Recorded::kVsF: d->SetVertexShaderConstantF(i, s.vsF[i], 1); break;
      case Recorded::kVsI: d->SetVertexShaderConstantI(i, s.vsI[i], 1); break;
      case Recorded::kVsB: d->SetVertexShaderConstantB(i, &s.vsB[i], 1); break;
      case Recorded::kPsF: d->SetPixelShaderConstantF(i, s.psF[i], 1); break;
      case Recorded::kPsI: d->SetPixelShaderConstantI(i, s.psI[i], 1); break;
      case Recorded::kPsB: d->SetPixelShaderConstantB(i, &s.psB[i], 1); break;
    }
  }
  // World matrices start at 256 in Direct3D's numbering and four are kept, so 258 reads world[2]
  // and 260 is rejected.
  static bool TransformOf(const DeviceState& s, D3DTRANSFORMSTATETYPE t, D3DMATRIX* m) {
    if (t == D3DTS_VIEW) *m = s.view;
    else if (t == D3DTS_PROJECTION) *m = s.projection;
    else if (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7) *m = s.texture[t - D3DTS_TEXTURE0];
    else if ((DWORD)t >= 256 && (DWORD)t < 260) *m = s.world[(DWORD)t - 256];
    else return false;
    return true;
  }

  Device* device_;
  bool all_;
  // Filled by Capture only for all-state blocks and those with recorded entries; in others it must
  // not be read as device state.
  DeviceState snapshot_;
  IDirect3DBaseTexture9* textures_[20] = {};
  VertexShader* vs_ = nullptr;
  PixelShader* ps_ = nullptr;
  VertexDecl* decl_ = nullptr;
};

namespace {
// Splits render states into two groups for CreateStateBlock: whatever is not matched here counts
// as vertex state. The wrap states need two range tests because WRAP8 does not follow WRAP7
// numerically.
bool IsPixelRenderState(DWORD rs) {
  switch (rs) {
    case D3DRS_ZENABLE: case D3DRS_FILLMODE: case D3DRS_SHADEMODE: case D3DRS_ZWRITEENABLE:
    case D3DRS_ALPHATESTENABLE: case D3DRS_LASTPIXEL: case D3DRS_SRCBLEND: case D3DRS_DESTBLEND: case D3DRS_ZFUNC:
    case D3DRS_ALPHAREF: case D3DRS_ALPHAFUNC: case D3DRS_DITHERENABLE: case D3DRS_ALPHABLENDENABLE:
    case D3DRS_FOGSTART: case D3DRS_FOGEND: case D3DRS_FOGDENSITY: case D3DRS_FOGCOLOR: case D3DRS_FOGTABLEMODE:
    case D3DRS_SPECULARENABLE: case D3DRS_STENCILENABLE: case D3DRS_STENCILFAIL: case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS: case D3DRS_STENCILFUNC: case D3DRS_STENCILREF: case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK: case D3DRS_TEXTUREFACTOR: case D3DRS_COLORWRITEENABLE: case D3DRS_BLENDOP:
    case D3DRS_SCISSORTESTENABLE: case D3DRS_DEPTHBIAS: case D3DRS_SLOPESCALEDEPTHBIAS:
    case D3DRS_TWOSIDEDSTENCILMODE: case D3DRS_CCW_STENCILFAIL: case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS: case D3DRS_CCW_STENCILFUNC: case D3DRS_BLENDFACTOR:
    case D3DRS_SEPARATEALPHABLENDENABLE: case D3DRS_SRCBLENDALPHA: case D3DRS_DESTBLENDALPHA:
    case D3DRS_BLENDOPALPHA:
      return true;
    default:
      return (rs >= D3DRS_WRAP0 && rs <= D3DRS_WRAP7) || (rs >= D3DRS_WRAP8 && rs <= D3DRS_WRAP15);
  }
}
}  // namespace

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** out) {
  if (out) *out = nullptr;
  if (!out || type < D3DSBT_ALL || type > D3DSBT_VERTEXSTATE) return D3DERR_INVALIDCALL;
  auto* sb = new StateBlock(this, type == D3DSBT_ALL);
  for (DWORD rs = 7; rs <= D3DRS_BLENDOPALPHA; ++rs) {
    bool pixel = IsPixelRenderState(rs);
    // Comparing the two booleans serves both partial types: a pixel block takes states where pixel
    // is true, a vertex block those where it is false. The zero only creates the key.
    if (type == D3DSBT_ALL || (type == D3DSBT_PIXELSTATE) == pixel) sb->rs_[rs] = 0;
  }
  for (DWORD st = 0; st < 8; ++st)
    for (DWORD t = 1; t <= 32; ++t) {
      // These two stage states go with the vertex block, and the remaining types go with the pixel
      // block.
      bool vertex = t == D3DTSS_TEXCOORDINDEX || t == D3DTSS_TEXTURETRANSFORMFLAGS;
      if (type == D3DSBT_ALL || (type == D3DSBT_VERTEXSTATE) == vertex) sb->tss_[st << 8 | t] = 0;
    }
  // Slots 16 to 19 are the vertex samplers, the only ones a vertex-state block covers.
  for (DWORD smp = 0; smp < 20; ++smp)
    for (DWORD t = 1; t <= 13; ++t)
      if (type != D3DSBT_VERTEXSTATE || smp >= 16) sb->samp_[smp << 8 | t] = 0;
  // Replaces the placeholder zeros with the device's current values, so the block can be applied
  // at once.
  sb->Capture();
  *out = sb;
  return D3D_OK;
}

HRESULT Device::BeginStateBlock() {
  // Recordings do not nest: a second begin fails and leaves the first one running.
  if (recording_) return D3DERR_INVALIDCALL;
  recording_ = new StateBlock(this, false);  // holds a device reference, as Direct3D's does
  return D3D_OK;
}

// Requires an active recording, since recording_ is used unchecked. Table 0 is render states, 1
// texture stages, anything else samplers. Setting the same state twice leaves one key, whose value
// is read when recording ends.
void Device::RecordState(int table, DWORD key) {
  auto& m = table == 0 ? recording_->rs_ : table == 1 ? recording_->tss_ : recording_->samp_;
  m[key] = 0;
}

// Expands a range into single entries; the set drops duplicates, so overlapping ranges are
// replayed once per index. It also needs an active recording.
void Device::RecordInto(Recorded what, DWORD index, DWORD count) {
  for (DWORD i = 0; i < count; ++i) recording_->recorded_.insert({what, index + i});
}

HRESULT Device::EndStateBlock(IDirect3DStateBlock9** out) {
  // A null out fails before anything changes, so the recording stays open and can still be ended.
  if (!recording_ || !out) return D3DERR_INVALIDCALL;
  StateBlock* sb = recording_;
  // Clearing the pointer lets a new recording begin; the finished block now belongs to the caller.
  recording_ = nullptr;
  // The device applied each state as it was set: its values are the block's.
  sb->Capture();
  *out = sb;
  return D3D_OK;
}

// ---- Shaders --------------------------------------------------------------------------
HRESULT Device::CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** out) {
  if (out) *out = nullptr;
  if (!code || !out) return D3DERR_INVALIDCALL;
  size_t n = qmsh::ShaderCodeSize(code, 1 << 20);
  qmsh::ShaderInfo info;
  std::string error;
  // The order of the tests matters: a zero size skips parsing, and info.pixel is looked at only
  // after parsing succeeded. Valid pixel shader code is refused here too.
  if (n == 0 || !qmsh::ParseShader(code, n, &info, &error) || info.pixel) {
    std::fprintf(stderr, "d3d9: vertex shader refused: %s\n", error.c_str());
    *out = nullptr;
    return D3DERR_INVALIDCALL;
  }
  *out = new VertexShader(this, code, n);
  return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** out) {
  if (out) *out = nullptr;
  if (!code || !out) return D3DERR_INVALIDCALL;
  size_t n = qmsh::ShaderCodeSize(code, 1 << 20);
  qmsh::ShaderInfo info;
  std::string error;
  // Mirrors the vertex case with the kind test reversed, so a PixelShader is never built from code
  // that parsed as a vertex shader.
  if (n == 0 || !qmsh::ParseShader(code, n, &info, &error) || !info.pixel) {
    std::fprintf(stderr, "d3d9: pixel shader refused: %s\n", error.c_str());
    *out = nullptr;
    return D3DERR_INVALIDCALL;
  }
  *out = new PixelShader(this, code, n);
  return D3D_OK;
}

}  // namespace qmd3d
