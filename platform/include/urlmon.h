// urlmon: the system's user-agent text.
#pragma once
#include "windows.h"

#define UAS_EXACTLEGACY 0x00001000

HRESULT WINAPI ObtainUserAgentString(DWORD option, LPSTR userAgent, DWORD* size);
