// dwmapi: desktop composition. Composition is always on, as on Windows 8 and
// later, where it cannot be turned off.
#pragma once
#include <windows.h>

#define DWM_EC_DISABLECOMPOSITION 0
#define DWM_EC_ENABLECOMPOSITION 1

// Answers TRUE.
HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled);
// Succeeds and changes nothing.
HRESULT WINAPI DwmEnableComposition(UINT action);
