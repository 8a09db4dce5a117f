// Shared helpers of the effect tests: one headless device for the process
// (handed to the device state manager), log capture, effect texts.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <string>

#include "gpu/HeadlessDevice.h"

namespace fxtest {

constexpr UINT kSize = 32;

// The process's device (kSize x kSize), created on first use and set on
// CDeviceStateManager; null when no device could be made.
qmgpu::HeadlessDevice* SharedDevice();
// Back to the defaults, with the state cache in step with the device.
void ResetDevice();

// Writes the back buffer to $QM_TEST_SHOTS/<name>.png when that is set (for looking at).
void Screenshot(const std::string& name);

// Everything the log got since `mark` (a value of LogMark()).
size_t LogMark();
std::string LogSince(size_t mark);

// Shader objects from assembly text on the shared device (null on failure);
// the caller owns the reference.
IDirect3DPixelShader9* AssemblePixelShader(const char* text);
IDirect3DVertexShader9* AssembleVertexShader(const char* text);

// The bit pattern of a float, as float states store it.
DWORD Bits(float f);

// "<Effect><Name>name</Name>" + body + "</Effect>".
std::string EffectText(const std::string& name, const std::string& body);
// An effect with one technique of one pass holding `passBody`.
std::string PassEffect(const std::string& passBody);

}  // namespace fxtest
