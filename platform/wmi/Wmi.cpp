// WMI: a locator that connects to root\cimv2, whose services enumerate
// Win32_VideoController and Win32_DesktopMonitor, and to root\wmi, whose
// services enumerate WmiMonitorID, from the catalogue; ExecQuery takes the
// one WQL form "SELECT * FROM <class>". Objects are snapshots taken when the
// enumeration is made.
#include <wbemidl.h>

#include <cctype>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "ole/ComObject.h"

// Answers WMI requests inside the process from catalogue data. Control runs down a chain of COM
// objects: the registered factory makes a locator, ConnectServer turns a namespace into a services
// object, and a query or class name yields an enumerator over property bags. ExecQuery does no
// lookup of its own but reduces the query to a class name for CreateInstanceEnum. The objects are
// filled before the enumerator is returned, so later catalogue changes do not reach it. Ownership
// follows COM counting: the enumerator holds one reference per object and hands out further ones.
const CLSID CLSID_WbemLocator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

namespace {

using qmole::ComObject;
using qmwmi::Narrow;
using qmwmi::Widen;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Holds one value in one of three forms. Get tests codes before text, because s serves both the
// string form and the code array form.
struct Property {
  bool text;
  std::u16string s;
  LONG i;
  bool codes = false;  // s as an array of character codes
};

class ClassObject final : public ComObject<IWbemClassObject> {
 public:
  ClassObject() : ComObject(IID_IWbemClassObject) {}
  void SetText(const char* name, const std::string& value) { m_Props[Widen(name)] = {true, Widen(value), 0}; }
  // The value is kept as a signed 32-bit pattern. An unsigned figure such as 0xFFFFFFFF comes back
  // from Get as -1, and the reader has to reinterpret it as unsigned.
  void SetInt(const char* name, LONG value) { m_Props[Widen(name)] = {false, {}, value}; }
  void SetCodes(const char* name, const std::string& text) { m_Props[Widen(name)] = {false, Widen(text), 0, true}; }
  // Names must match exactly, including case. The string or array placed in value is a fresh copy
  // that the caller releases with VariantClear; type and flavor may be null.
  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE* type, LONG* flavor) override {
    if (!name || !value) return WBEM_E_INVALID_PARAMETER;
    auto it = m_Props.find(std::u16string(reinterpret_cast<const char16_t*>(name)));
    if (it == m_Props.end()) return WBEM_E_NOT_FOUND;
    // This initialises without freeing, so a string or array the caller left in value is not
    // released. It also leaves the variant empty if the array cannot be created.
    VariantInit(value);
    if (it->second.codes) {
      const std::u16string& s = it->second.s;
      value->parray = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(s.size()));
      if (!value->parray) return WBEM_E_FAILED;
      // One element is written per UTF-16 unit, without a terminator: "AB" becomes a vector of 65
      // and 66 with bounds 0 and 1.
      for (LONG k = 0; k < static_cast<LONG>(s.size()); ++k) static_cast<LONG*>(value->parray->pvData)[k] = s[k];
      // The type is set after the array exists, so the early return above does not leave a variant
      // that claims to hold one.
      value->vt = VT_ARRAY | VT_I4;
      // The CIM type says 16-bit codes while the elements travel as 32-bit integers; readers must
      // take the element size from the variant type.
      if (type) *type = CIM_UINT16 | CIM_FLAG_ARRAY;
    } else if (it->second.text) {
      value->vt = VT_BSTR;
      value->bstrVal = SysAllocString(reinterpret_cast<const OLECHAR*>(it->second.s.c_str()));
      if (type) *type = CIM_STRING;
    } else {
      value->vt = VT_I4;
      value->lVal = it->second.i;
      if (type) *type = CIM_UINT32;
    }
    if (flavor) *flavor = 0;
    return WBEM_S_NO_ERROR;
  }

 private:
  std::map<std::u16string, Property> m_Props;
};

class Enumerator final : public ComObject<IEnumWbemClassObject> {
 public:
  // Takes over the creation reference of the objects passed in; the destructor gives those
  // references back.
  explicit Enumerator(std::vector<ClassObject*> objects)
      : ComObject(IID_IEnumWbemClassObject), m_Objects(std::move(objects)) {}
  ~Enumerator() override {
    for (ClassObject* o : m_Objects) o->Release();
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    m_Next = 0;
    return WBEM_S_NO_ERROR;
  }
  // The position carries over between calls. With 3 objects and a count of 2, the first call
  // returns 2 and WBEM_S_NO_ERROR, the second returns 1 and WBEM_S_FALSE. The timeout is ignored
  // because nothing has to be waited for.
  HRESULT STDMETHODCALLTYPE Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    if (!objects || !returned) return WBEM_E_INVALID_PARAMETER;
    ULONG n = 0;
    while (n < count && m_Next < m_Objects.size()) {
      // The caller gets its own reference, so an object can outlive the enumerator.
      m_Objects[m_Next]->AddRef();
      objects[n++] = m_Objects[m_Next++];
    }
    *returned = n;
    return n == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
  }

 private:
  std::vector<ClassObject*> m_Objects;
  size_t m_Next = 0;
};

class Services final : public ComObject<IWbemServices> {
 public:
  explicit Services(bool wmi) : ComObject(IID_IWbemServices), m_Wmi(wmi) {}
  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR language, const BSTR query, LONG, IWbemContext* context,
                                      IEnumWbemClassObject** result) override {
    if (!language || !query || !result) return WBEM_E_INVALID_PARAMETER;
    *result = nullptr;
    if (Lower(Narrow(language)) != "wql") return WBEM_E_INVALID_QUERY_TYPE;
    // "SELECT * FROM <class>", any case and spacing.
    std::istringstream words(Narrow(query));
    std::string select, star, from, className, rest;
    words >> select >> star >> from >> className;
    // The attempt to read a fifth word rejects longer queries: a WHERE clause after the class name
    // puts "WHERE" in rest and the query is invalid.
    if (Lower(select) != "select" || star != "*" || Lower(from) != "from" || className.empty() || (words >> rest))
      return WBEM_E_INVALID_QUERY;
    std::u16string wide = Widen(className);
    // CreateInstanceEnum takes a BSTR, so a temporary one is made here and freed whether or not
    // the call succeeds.
    BSTR name = SysAllocString(reinterpret_cast<const OLECHAR*>(wide.c_str()));
    HRESULT hr = CreateInstanceEnum(name, 0, context, result);
    SysFreeString(name);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR className, LONG, IWbemContext*,
                                               IEnumWbemClassObject** result) override {
    if (!className || !result) return WBEM_E_INVALID_PARAMETER;
    *result = nullptr;
    const std::string name = Narrow(className);
    std::vector<ClassObject*> objects;
    if (m_Wmi) {
      if (Lower(name) != "wmimonitorid") return WBEM_E_INVALID_CLASS;
      for (const qmwmi::MonitorId& m : qmwmi::MonitorIds()) {
        auto* o = new ClassObject();
        o->SetText("InstanceName", m.instanceName);
        o->SetCodes("UserFriendlyName", m.friendlyName);
        o->SetInt("UserFriendlyNameLength", static_cast<LONG>(m.friendlyName.size()));
        objects.push_back(o);
      }
    } else if (name == "Win32_VideoController") {
      // A card whose memory size is unknown gets no AdapterRAM property, so Get reports
      // WBEM_E_NOT_FOUND for it instead of a zero.
      for (const qmwmi::Card& c : qmwmi::Cards()) {
        auto* o = new ClassObject();
        o->SetText("PNPDeviceID", c.pnpId);
        o->SetText("Name", c.name);
        // AdapterRAM is a 32-bit figure: 4 GB and more report its largest value.
        if (c.haveVram) o->SetInt("AdapterRAM", static_cast<LONG>(c.vramBytes > 0xFFFFFFFFull ? 0xFFFFFFFFu
                                                                                              : c.vramBytes));
        objects.push_back(o);
      }
    } else if (name == "Win32_DesktopMonitor") {
      for (const qmwmi::Display& d : qmwmi::Displays()) {
        auto* o = new ClassObject();
        o->SetText("Name", d.name);
        o->SetText("DeviceID", d.deviceId);
        o->SetInt("ScreenWidth", d.width);
        o->SetInt("ScreenHeight", d.height);
        objects.push_back(o);
      }
    } else {
      return WBEM_E_INVALID_CLASS;
    }
    *result = new Enumerator(std::move(objects));
    return WBEM_S_NO_ERROR;
  }

 private:
  bool m_Wmi;
};

class Locator final : public ComObject<IWbemLocator> {
 public:
  Locator() : ComObject(IID_IWbemLocator) {}
  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR resource, const BSTR, const BSTR, const BSTR, LONG, const BSTR,
                                          IWbemContext*, IWbemServices** services) override {
    if (!resource || !services) return WBEM_E_INVALID_PARAMETER;
    *services = nullptr;
    std::string ns = Narrow(resource);
    // Slashes are turned round before the prefix test, so "//./ROOT/CIMV2" becomes
    // "\\.\root\cimv2" and then, with the four prefix characters removed, "root\cimv2".
    for (char& ch : ns) ch = static_cast<char>(ch == '/' ? '\\' : std::tolower(static_cast<unsigned char>(ch)));
    if (ns.rfind("\\\\.\\", 0) == 0) ns.erase(0, 4);
    if (ns != "root\\cimv2" && ns != "root\\wmi") return WBEM_E_INVALID_NAMESPACE;
    *services = new Services(ns == "root\\wmi");
    return WBEM_S_NO_ERROR;
  }
};

HRESULT CreateLocator(REFIID iid, void** object) {
  auto* l = new (std::nothrow) Locator();
  if (!l) return E_OUTOFMEMORY;
  // On success the caller holds the reference added here and the Release below drops the creation
  // reference. If the interface is refused, that same Release destroys the locator.
  HRESULT hr = l->QueryInterface(iid, object);
  l->Release();
  return hr;
}

// The global instance registers the class during static initialisation, before main runs.
struct Registrar {
  Registrar() {
    QmRegisterClass(CLSID_WbemLocator, &CreateLocator);
    QmRegisterBuiltinProc("ole32", "CoSetProxyBlanket",
                          reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&CoSetProxyBlanket)));
  }
} g_Registrar;

}  // namespace

// The objects live in this process and have no proxy to configure, so the security arguments are
// ignored and a non-null pointer is enough for success.
HRESULT WINAPI CoSetProxyBlanket(IUnknown* proxy, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD) {
  return proxy ? S_OK : E_INVALIDARG;
}
