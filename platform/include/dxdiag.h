// The DirectX diagnostics provider: a tree of named containers with
// properties. The stand-in offers "DxDiag_DisplayDevices" with one child per
// display card (szKeyDeviceID, szDescription, szDisplayMemoryEnglish), the
// same cards that WMI lists.
#pragma once
#include "oleauto.h"
#include "objbase.h"

#define DXDIAG_DX9_SDK_VERSION 111

typedef struct _DXDIAG_INIT_PARAMS {
  DWORD dwSize;
  DWORD dwDxDiagHeaderVersion;
  BOOL bAllowWHQLChecks;
  LPVOID pReserved;
} DXDIAG_INIT_PARAMS;

struct IDxDiagContainer : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetNumberOfChildContainers(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumChildContainerNames(DWORD index, LPWSTR name, DWORD size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChildContainer(LPCWSTR name, IDxDiagContainer** child) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProp(LPCWSTR name, VARIANT* value) = 0;
};

struct IDxDiagProvider : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize(DXDIAG_INIT_PARAMS* params) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootContainer(IDxDiagContainer** root) = 0;
};

extern const CLSID CLSID_DxDiagProvider;
DEFINE_GUID(IID_IDxDiagProvider, 0x9C6B4CB0, 0x23F8, 0x49CC, 0xA3, 0xED, 0x45, 0xA5, 0x50, 0x00, 0xA6, 0xD2);
DEFINE_GUID(IID_IDxDiagContainer, 0x7D0F462F, 0x4064, 0x4862, 0xBC, 0x7F, 0x93, 0x3E, 0x50, 0x58, 0xC1, 0x0F);
