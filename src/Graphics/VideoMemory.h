// How much memory the graphics adapter driving a monitor has, in bytes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The display device's Plug and Play id of the adapter that drives the
// monitor (512 wide characters with the terminator).
HRESULT GetMonitorDeviceId(HMONITOR monitor, WCHAR* deviceId);
BOOL WINAPI DDEnumMonitorCallback(GUID* guid, LPSTR description, LPSTR driverName, LPVOID context, HMONITOR monitor);

// The figure is 0 when nothing was found, and the result E_FAIL.
HRESULT GetAdapterRamFromWmi(HMONITOR monitor, UINT32* bytes);
HRESULT GetAdapterRamFromDxDiag(HMONITOR monitor, UINT32* bytes);
