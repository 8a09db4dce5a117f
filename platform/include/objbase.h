// COM: initialisation, GUIDs and a small in-process class registry.
#pragma once
#include "windows.h"
#include "unknwn.h"

// Covers COM start-up, GUID creation and object creation. CoCreateInstance makes its objects
// through factories handed to QmRegisterClass, so a class has to be registered before it is first
// requested.
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
// Combines to 0x17 (0x1 | 0x2 | 0x4 | 0x10).
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define COINIT_APARTMENTTHREADED 0x2
// Being 0, this cannot be tested with &; a multithreaded request is one without the
// COINIT_APARTMENTTHREADED bit.
#define COINIT_MULTITHREADED 0x0
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)

// Each successful call, S_FALSE included, needs its own CoUninitialize on the same thread.
HRESULT WINAPI CoInitialize(LPVOID reserved);
HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
void WINAPI CoUninitialize();
HRESULT WINAPI CoCreateGuid(GUID* guid);
HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);

// Makes a new object of a class for CoCreateInstance; answers like
// IClassFactory::CreateInstance.
typedef HRESULT (*QmClassFactory)(REFIID iid, void** object);
void QmRegisterClass(REFCLSID clsid, QmClassFactory factory);
