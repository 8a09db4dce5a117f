// OLE and COM security set-up for the settings program.
#pragma once
#include "objbase.h"

#ifndef RPC_C_AUTHN_LEVEL_DEFAULT
#define RPC_C_AUTHN_LEVEL_DEFAULT 0
#endif
#ifndef RPC_C_IMP_LEVEL_IMPERSONATE
#define RPC_C_IMP_LEVEL_IMPERSONATE 3
#endif
#ifndef EOAC_NONE
#define EOAC_NONE 0
#endif

// There is no process security to set here: succeeds once per process, then
// answers RPC_E_TOO_LATE as Windows does for a second call.
#define RPC_E_TOO_LATE ((HRESULT)0x80010119L)
HRESULT WINAPI CoInitializeSecurity(PVOID securityDescriptor, LONG authServiceCount, PVOID authServices,
                                    PVOID reserved1, DWORD authnLevel, DWORD impLevel, PVOID authList,
                                    DWORD capabilities, PVOID reserved3);
