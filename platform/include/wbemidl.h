// WMI: the locator, a namespace's services, instance enumerators and class
// objects, as far as a query of a class's instances and their properties
// needs them. The stand-in serves root\cimv2 with Win32_VideoController (the
// kernel's DRM display cards: PNPDeviceID, AdapterRAM, Name) and
// Win32_DesktopMonitor (the displays: Name, DeviceID, ScreenWidth,
// ScreenHeight), and root\wmi with WmiMonitorID (the monitors with an EDID:
// InstanceName, UserFriendlyName as an array of character codes,
// UserFriendlyNameLength). ExecQuery takes "SELECT * FROM <class>" in WQL.
#pragma once
#include "oleauto.h"
#include "objbase.h"

typedef long CIMTYPE;
enum tag_CIMTYPE_ENUMERATION {
  CIM_SINT32 = 3,
  CIM_STRING = 8,
  CIM_UINT16 = 18,
  CIM_UINT32 = 19,
  CIM_FLAG_ARRAY = 0x2000
};
enum tag_WBEM_GENERIC_FLAG_TYPE {
  WBEM_FLAG_RETURN_IMMEDIATELY = 0x10,
  WBEM_FLAG_FORWARD_ONLY = 0x20,
};
enum tag_WBEM_TIMEOUT_TYPE { WBEM_NO_WAIT = 0, WBEM_INFINITE = 0xFFFFFFFF };
#define WBEM_S_NO_ERROR ((HRESULT)0)
#define WBEM_S_FALSE ((HRESULT)1)
#define WBEM_S_TIMEDOUT ((HRESULT)0x40004)
#define WBEM_E_FAILED ((HRESULT)0x80041001L)
#define WBEM_E_NOT_FOUND ((HRESULT)0x80041002L)
#define WBEM_E_INVALID_PARAMETER ((HRESULT)0x80041008L)
#define WBEM_E_INVALID_NAMESPACE ((HRESULT)0x8004100EL)
#define WBEM_E_INVALID_CLASS ((HRESULT)0x80041010L)
#define WBEM_E_INVALID_QUERY ((HRESULT)0x80041017L)
#define WBEM_E_INVALID_QUERY_TYPE ((HRESULT)0x80041018L)

struct IWbemContext;
struct IWbemCallResult;

struct IWbemClassObject : public IUnknown {
  // Reads a property; flavor and type may be null.
  virtual HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) = 0;
};

struct IEnumWbemClassObject : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  // Up to count objects; WBEM_S_FALSE when fewer were left.
  virtual HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) = 0;
};

struct IWbemServices : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR className, LONG flags, IWbemContext* context,
                                                       IEnumWbemClassObject** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR queryLanguage, const BSTR query, LONG flags,
                                              IWbemContext* context, IEnumWbemClassObject** result) = 0;
};

struct IWbemLocator : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR networkResource, const BSTR user, const BSTR password,
                                                  const BSTR locale, LONG securityFlags, const BSTR authority,
                                                  IWbemContext* context, IWbemServices** services) = 0;
};

extern const CLSID CLSID_WbemLocator;
DEFINE_GUID(IID_IWbemLocator, 0xDC12A687, 0x737F, 0x11CF, 0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24);
DEFINE_GUID(IID_IWbemServices, 0x9556DC99, 0x828C, 0x11CF, 0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7);
DEFINE_GUID(IID_IEnumWbemClassObject, 0x027947E1, 0xD731, 0x11CE, 0xA3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(IID_IWbemClassObject, 0xDC12A681, 0x737F, 0x11CF, 0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24);

// Proxy security, as ole32 exports it ("CoSetProxyBlanket"); accepted and ignored.
#define RPC_C_AUTHN_WINNT 10
#define RPC_C_AUTHZ_NONE 0
#define RPC_C_AUTHN_LEVEL_CALL 3
#define RPC_C_IMP_LEVEL_IMPERSONATE 3
#define EOAC_NONE 0
HRESULT WINAPI CoSetProxyBlanket(IUnknown* proxy, DWORD authnSvc, DWORD authzSvc, OLECHAR* serverPrincName,
                                 DWORD authnLevel, DWORD impLevel, void* authInfo, DWORD capabilities);

// Test hook of the stand-in: the folder listing the DRM cards (the kernel's
// class folder by default); null restores it.
void QmWmiSetDrmFolder(const char* folder);
