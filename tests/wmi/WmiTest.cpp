// The WMI stand-in as a program uses it: locator, namespace, enumeration and
// properties; the displays come from the window layer.
#include <wbemidl.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Exercises text and variant memory rules, then a whole query from CoInitialize to CoUninitialize.
// The query runs as a chain: the locator yields a namespace, the namespace a list, the list an
// object, and the object its properties through Get. Failing calls are mixed in and reuse the same
// out pointers. Text makes the BSTR arguments and Str turns results into comparable strings, with
// null read as empty.
std::u16string Str(BSTR b) { return b ? std::u16string(reinterpret_cast<const char16_t*>(b)) : u""; }

// The caller owns the result and frees it with SysFreeString or hands it to a VARIANT. The cast
// relies on OLECHAR being 16 bits wide.
BSTR Text(const char16_t* s) { return SysAllocString(reinterpret_cast<const OLECHAR*>(s)); }

TEST(Wmi, TextsAndVariantsOwnTheirMemory) {
  BSTR s = Text(u"Win32_VideoController");
  EXPECT_EQ(SysStringLen(s), 21u);
  EXPECT_EQ(Str(s), u"Win32_VideoController");
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  v.vt = VT_BSTR;
  // From here the variant owns s, so the test must not free s itself.
  v.bstrVal = s;
  EXPECT_EQ(VariantClear(&v), S_OK);  // frees the text
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(Wmi, DesktopMonitorsAreTheLayersDisplays) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  IWbemLocator* locator = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                             reinterpret_cast<void**>(&locator)),
            S_OK);
  IWbemServices* services = nullptr;
  BSTR other = Text(u"root\\default");
  EXPECT_EQ(locator->ConnectServer(other, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
            WBEM_E_INVALID_NAMESPACE);
  // A refused namespace must leave the out pointer null.
  EXPECT_EQ(services, nullptr);
  BSTR ns = Text(u"ROOT\\CIMV2");
  ASSERT_EQ(locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services), WBEM_S_NO_ERROR);
  EXPECT_EQ(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                              RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
            S_OK);
  IEnumWbemClassObject* list = nullptr;
  BSTR unknown = Text(u"Win32_Fan");
  EXPECT_EQ(services->CreateInstanceEnum(unknown, 0, nullptr, &list), WBEM_E_INVALID_CLASS);
  BSTR monitors = Text(u"Win32_DesktopMonitor");
  ASSERT_EQ(services->CreateInstanceEnum(monitors, 0, nullptr, &list), WBEM_S_NO_ERROR);
  IWbemClassObject* objects[4] = {};
  ULONG n = 0;
  // SDL's offscreen driver has one display: fewer than asked gives WBEM_S_FALSE.
  EXPECT_EQ(list->Next(WBEM_INFINITE, 4, objects, &n), WBEM_S_FALSE);
  // Fatal on mismatch, because objects[0] is dereferenced below.
  ASSERT_EQ(n, 1u);
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(objects[0]->Get(reinterpret_cast<LPCWSTR>(u"DeviceID"), 0, &v, nullptr, nullptr), WBEM_S_NO_ERROR);
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(Str(v.bstrVal), u"DesktopMonitor1");
  // Frees the DeviceID text before v is reused for a number.
  VariantClear(&v);
  ASSERT_EQ(objects[0]->Get(reinterpret_cast<LPCWSTR>(u"ScreenWidth"), 0, &v, nullptr, nullptr), WBEM_S_NO_ERROR);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_GT(v.lVal, 0);
  EXPECT_EQ(objects[0]->Get(reinterpret_cast<LPCWSTR>(u"Nothing"), 0, &v, nullptr, nullptr), WBEM_E_NOT_FOUND);
  objects[0]->Release();
  // Reset starts over; a list once read to its end gives nothing more.
  EXPECT_EQ(list->Next(0, 1, objects, &n), WBEM_S_FALSE);
  EXPECT_EQ(n, 0u);
  list->Reset();
  EXPECT_EQ(list->Next(0, 1, objects, &n), WBEM_S_NO_ERROR);
  objects[0]->Release();
  list->Release();
  services->Release();
  locator->Release();
  // The names stay allocated until the last call that uses them is done.
  for (BSTR b : {other, ns, unknown, monitors}) SysFreeString(b);
  CoUninitialize();
}

}  // namespace
