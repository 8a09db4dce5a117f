/*
 * Looks up a monitor's readable name in WMI by matching hardware model ids. The model is cut out
 * of the display device's id, and SecondPathComponentW takes the same piece out of the WMI
 * instance names so that the two can be compared. Small helpers own the BSTR texts and release the
 * COM pointers. When a step fails, the result is the name found so far, which is "" until a match
 * turns up.
 */
#include "MonitorNames.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

namespace {

// The WMI calls take BSTR texts.
class Bstr {
 public:
  explicit Bstr(const char16_t* text) : m_Text(SysAllocString(reinterpret_cast<const OLECHAR*>(text))) {}
  ~Bstr() { SysFreeString(m_Text); }
  // A copy would free the same text twice.
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return m_Text; }

 private:
  BSTR m_Text;
};

// Accepts a pointer that is still null, so the clean-up at the end can run whichever step failed.
template <class T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

LPCWSTR Name(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }

}  // namespace

// Counts the non-empty pieces and returns the second: "MONITOR\ABC1234\x" gives "ABC1234". Leading
// or doubled backslashes do not count as pieces.
std::u16string SecondPathComponentW(const std::u16string& text) {
  int piece = 0;
  for (size_t at = 0; at < text.size();) {
    while (at < text.size() && text[at] == u'\\') ++at;
    if (at >= text.size()) break;
    size_t end = text.find(u'\\', at);
    if (end == std::u16string::npos) end = text.size();
    if (++piece == 2) return text.substr(at, end - at);
    at = end;
  }
  return {};
}

std::string GetMonitorFriendlyNames(const DISPLAY_DEVICEA& monitor) {
  std::u16string deviceId;
  for (const char* p = monitor.DeviceID; *p && p < monitor.DeviceID + sizeof monitor.DeviceID; ++p)
    deviceId.push_back(static_cast<unsigned char>(*p));
  const std::u16string model = SecondPathComponentW(deviceId);

  std::string name;
  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  IEnumWbemClassObject* results = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(&locator))))
    return name;
  const Bstr ns(u"ROOT\\WMI"), language(u"WQL"), query(u"SELECT * FROM WmiMonitorID");
  // The steps run in this order because the proxy's security must be set before the query goes
  // through it; && stops at the first failure.
  if (SUCCEEDED(locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
      SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)) &&
      SUCCEEDED(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                    &results))) {
    for (;;) {
      IWbemClassObject* object = nullptr;
      ULONG returned = 0;
      // Asks for one object at a time and waits without limit; zero objects returned marks the end
      // of the results.
      if (FAILED(results->Next(static_cast<LONG>(WBEM_INFINITE), 1, &object, &returned)) || returned == 0) break;
      VARIANT instance, length, chars;
      VariantInit(&instance);
      VariantInit(&length);
      VariantInit(&chars);
      bool ok = SUCCEEDED(object->Get(Name(u"InstanceName"), 0, &instance, nullptr, nullptr));
      // The loop goes on after a match, so a later instance of the same model replaces the name.
      if (ok && instance.vt == VT_BSTR && instance.bstrVal &&
          SecondPathComponentW(reinterpret_cast<const char16_t*>(instance.bstrVal)) == model) {
        ok = SUCCEEDED(object->Get(Name(u"UserFriendlyNameLength"), 0, &length, nullptr, nullptr)) &&
             SUCCEEDED(object->Get(Name(u"UserFriendlyName"), 0, &chars, nullptr, nullptr));
        const LONG n = ok && length.vt == VT_I4 ? length.lVal : 0;  // a null length counts as 0
        if (ok && n != 0 && (chars.vt & VT_ARRAY) && chars.parray) {
          std::string found;
          // The name arrives as an array with one character code per element. Copying stops at the
          // stated length, at 64, or at the first element that cannot be read, and keeps the low
          // byte of a code: 0x41 becomes 'A'.
          for (LONG i = 0; i < n && i < 64; ++i) {
            LONG code = 0;
            if (FAILED(SafeArrayGetElement(chars.parray, &i, &code))) break;
            found.push_back(static_cast<char>(code & 0xFF));
          }
          name = found;
        }
      }
      VariantClear(&instance);
      VariantClear(&length);
      VariantClear(&chars);
      object->Release();
      // Checked only after the variants and the object are released, so leaving early leaks
      // neither.
      if (!ok) break;
    }
  }
  Release(results);
  Release(services);
  Release(locator);
  return name;
}
