// Names and descriptions of HRESULT values of the DirectX family and of the
// Win32 errors wrapped by HRESULT_FROM_WIN32. An unknown value gives its
// hexadecimal text ("0x8badf00d").
#pragma once
#include "windows.h"

const char* WINAPI DXGetErrorStringA(HRESULT hr);
const char* WINAPI DXGetErrorDescriptionA(HRESULT hr);
#define DXGetErrorString DXGetErrorStringA
#define DXGetErrorDescription DXGetErrorDescriptionA
