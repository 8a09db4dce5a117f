// The start-up system report: machine, system and adapter described in the
// log, and the format names the display-mode choice logs.
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <string>

void LogSystemInformation();
void LogAdapterIdentifier(D3DADAPTER_IDENTIFIER9 identifier);
void LogDeviceCaps(const D3DCAPS9& caps);
std::string GetWindowsVersionText();
bool DescribeWindowsVersion(char buffer[256]);
const char* D3DFormatToString(D3DFORMAT format);
UINT LogSupportedTextureFormats(DWORD usage, D3DFORMAT adapterFormat);
UINT LogSupportedDepthFormats(D3DFORMAT adapterFormat);

// The features list of the processor line (" features: ..." when not empty):
// leaf 1 EDX/ECX, and for AMD the extended leaf 0x80000001 EDX.
std::string CpuFeatureList(bool intel, bool amd, unsigned edx1, unsigned ecx1, bool haveExtended, unsigned edxExt);
