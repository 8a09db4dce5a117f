// A Direct3D object with hand-made adapters, for the settings dialog's tables.
#pragma once

#include <d3d9.h>

#include <vector>

// The desktop mode is not added to the mode list by itself; a test that wants its size enumerated
// has to list it in modes too.
struct FakeAdapter {
  D3DDISPLAYMODE desktop{1024, 768, 60, D3DFMT_X8R8G8B8};
  std::vector<D3DDISPLAYMODE> modes;
  // Borrowed, not copied: the string must live as long as the adapter is queried, as a literal
  // does.
  const char* description = "Fake adapter";
};

// Answers from the public fields at the time of each call, so a test fills them before it hands
// the object over.
class FakeDirect3D : public IDirect3D9 {
 public:
  std::vector<FakeAdapter> adapters;
  D3DCAPS9 caps{};
  ULONG refs = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Only counts and never deletes, so the object can live on a test's stack.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void*) override { return E_NOTIMPL; }
  UINT STDMETHODCALLTYPE GetAdapterCount() override { return static_cast<UINT>(adapters.size()); }
  // The index must be below GetAdapterCount(), as for the two mode queries that follow.
  HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT a, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
    *id = D3DADAPTER_IDENTIFIER9{};
    snprintf(id->Description, sizeof(id->Description), "%s", adapters[a].description);
    return S_OK;
  }
  UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT a, D3DFORMAT f) override {
    UINT n = 0;
    for (auto& m : adapters[a].modes) n += m.Format == f;
    return n;
  }
  HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT a, D3DFORMAT f, UINT i, D3DDISPLAYMODE* out) override {
    // The index counts matching modes only, since i is decremented just when the format fits. With
    // formats X8R8G8B8, R5G6B5, X8R8G8B8, index 1 of X8R8G8B8 yields the third entry. Indices from
    // 0 to GetAdapterModeCount() - 1 therefore succeed.
    for (auto& m : adapters[a].modes)
      if (m.Format == f && i-- == 0) {
        *out = m;
        return S_OK;
      }
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* m) override {
    if (a >= adapters.size()) return D3DERR_INVALIDCALL;
    *m = adapters[a].desktop;
    return S_OK;
  }
  // Accepts every combination, so a mode missing from the dialog's tables was not refused by this
  // check.
  HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE,
                                              D3DFORMAT) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE,
                                                       DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override {
    return E_NOTIMPL;
  }
  // The same capabilities for every adapter and device type, all zero unless the test sets them.
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9* c) override {
    *c = caps;
    return S_OK;
  }
  // Virtual, so a derived fake can place its adapters on real monitors.
  HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT) override { return nullptr; }
  HRESULT STDMETHODCALLTYPE CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                                         IDirect3DDevice9**) override {
    return E_NOTIMPL;
  }
};
