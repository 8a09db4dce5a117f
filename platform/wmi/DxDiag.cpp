// The DirectX diagnostics provider over the catalogue: the root holds
// "DxDiag_DisplayDevices", whose children "0", "1", ... describe one display
// card each.
#include <dxdiag.h>

#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "ole/ComObject.h"

// Answers DirectX diagnostics queries with a tree of named containers that hold text properties.
// CreateProvider makes a provider, and its Initialize must succeed before GetRootContainer. That
// call reads the card catalogue and builds a new tree, so a tree already handed out does not
// follow later changes. Containers are filled before the caller gets them, and their interface
// methods only read them.
const CLSID CLSID_DxDiagProvider = {0xA65B8071, 0x3BFE, 0x4213, {0x9A, 0x5B, 0x49, 0x1D, 0xA4, 0x46, 0x1C, 0xA7}};

namespace {

using qmole::ComObject;
using qmwmi::Widen;

class Container final : public ComObject<IDxDiagContainer> {
 public:
  Container() : ComObject(IID_IDxDiagContainer) {}
  HRESULT STDMETHODCALLTYPE GetNumberOfChildContainers(DWORD* count) override {
    if (!count) return E_INVALIDARG;
    *count = static_cast<DWORD>(m_Children.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumChildContainerNames(DWORD index, LPWSTR name, DWORD size) override {
    if (!name || size == 0) return E_INVALIDARG;
    if (index >= m_Children.size()) return E_INVALIDARG;
    const std::u16string& n = m_Children[index].first;
    // size counts characters with the terminator: "DxDiag_DisplayDevices" has 21, so it needs 22.
    // The loop's last round writes the terminator.
    if (n.size() + 1 > size) return E_INVALIDARG;
    for (size_t i = 0; i <= n.size(); ++i) name[i] = i < n.size() ? n[i] : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetChildContainer(LPCWSTR name, IDxDiagContainer** child) override {
    if (!name || !child) return E_INVALIDARG;
    *child = nullptr;
    const std::u16string wanted(reinterpret_cast<const char16_t*>(name));
    for (auto& [n, c] : m_Children) {
      if (n != wanted) continue;
      // This reference belongs to the caller; the container keeps its own.
      c->AddRef();
      *child = c;
      return S_OK;
    }
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE GetProp(LPCWSTR name, VARIANT* value) override {
    if (!name || !value) return E_INVALIDARG;
    auto it = m_Props.find(std::u16string(reinterpret_cast<const char16_t*>(name)));
    if (it == m_Props.end()) return E_INVALIDARG;
    // Frees what the variant held, so the caller must pass an initialised one. The new string then
    // belongs to the caller.
    VariantClear(value);
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(reinterpret_cast<const OLECHAR*>(it->second.c_str()));
    return value->bstrVal ? S_OK : E_OUTOFMEMORY;
  }

  // Takes over the caller's reference without adding one; the destructor releases it. The order of
  // the calls is the order of enumeration.
  void AddChild(const std::string& name, Container* c) { m_Children.emplace_back(Widen(name), c); }
  void SetProp(const char* name, const std::string& value) { m_Props[Widen(name)] = Widen(value); }

 private:
  ~Container() override {
    for (auto& [n, c] : m_Children) c->Release();
  }
  std::vector<std::pair<std::u16string, Container*>> m_Children;
  std::map<std::u16string, std::u16string> m_Props;
};

class Provider final : public ComObject<IDxDiagProvider> {
 public:
  Provider() : ComObject(IID_IDxDiagProvider) {}
  // The size check rejects a caller built with a different structure layout; on failure the
  // provider stays as it was.
  HRESULT STDMETHODCALLTYPE Initialize(DXDIAG_INIT_PARAMS* params) override {
    if (!params || params->dwSize != sizeof(DXDIAG_INIT_PARAMS)) return E_INVALIDARG;
    m_Initialized = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRootContainer(IDxDiagContainer** root) override {
    if (!root) return E_INVALIDARG;
    *root = nullptr;
    if (!m_Initialized) return CO_E_NOTINITIALIZED;
    auto* r = new Container();
    auto* devices = new Container();
    // Numbers the children without gaps, whatever the kernel's card numbers are. With no cards,
    // the devices container exists but is empty.
    int index = 0;
    for (const qmwmi::Card& c : qmwmi::Cards()) {
      auto* d = new Container();
      d->SetProp("szKeyDeviceID", c.pnpId);
      d->SetProp("szDescription", c.name);
      char memory[64];
      if (c.haveVram)
        std::snprintf(memory, sizeof memory, "%llu MB", static_cast<unsigned long long>(c.vramBytes >> 20));
      else
        std::snprintf(memory, sizeof memory, "n/a");
      d->SetProp("szDisplayMemoryEnglish", memory);
      devices->AddChild(std::to_string(index++), d);
    }
    r->AddChild("DxDiag_DisplayDevices", devices);
    *root = r;
    return S_OK;
  }

 private:
  bool m_Initialized = false;
};

HRESULT CreateProvider(REFIID iid, void** object) {
  auto* p = new (std::nothrow) Provider();
  if (!p) return E_OUTOFMEMORY;
  HRESULT hr = p->QueryInterface(iid, object);
  // Gives up the reference held since creation. After a successful QueryInterface the caller's
  // reference keeps the provider alive; after a failed one it is destroyed here.
  p->Release();
  return hr;
}

// The global instance registers the factory during static initialisation, so no start-up code has
// to call it.
struct Registrar {
  Registrar() { QmRegisterClass(CLSID_DxDiagProvider, &CreateProvider); }
} g_Registrar;

}  // namespace
