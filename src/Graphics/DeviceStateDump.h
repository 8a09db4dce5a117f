// A snapshot of the device's state before a draw, written into a folder as
// text files and texture images for debugging.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <string>

// Folder without a trailing separator.
void DumpDeviceState(const std::string& folder);

void DumpRenderStates(const std::string& file);
void DumpTextureStageStates(const std::string& file);
void DumpMatrices(const std::string& file);
void DumpTextures(const std::string& folder);
void DumpMaterial(const std::string& file);
void DumpShaders(const std::string& file);

std::string GetRenderStateName(DWORD state);
std::string GetRenderStateValueText(DWORD state, DWORD value);
std::string GetTextureStageStateName(DWORD type);
std::string GetTextureStageStateValueText(DWORD type, DWORD value);
std::string GetSamplerStateName(DWORD type);
std::string GetSamplerStateValueText(DWORD type, DWORD value);
std::string GetTransformName(DWORD type);
std::string MatrixToText(const D3DXMATRIX& matrix);

std::string GetRenderStateText(DWORD state);
std::string GetTextureStageStateText(DWORD stage, DWORD type);
float GetTextureStageStateFloat(DWORD stage, DWORD type);
DWORD GetTextureStageStateDword(DWORD stage, DWORD type);
