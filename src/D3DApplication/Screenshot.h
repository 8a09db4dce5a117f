// Screenshots: the front buffer of an adapter saved as a JPEG file, for the
// testing mode and the screenshot hotkey.
#pragma once

#include <d3d9.h>

#include <stdexcept>
#include <string>

// What Screenshot raises; what() is the message to log.
class ScreenshotError : public std::runtime_error {
 public:
  explicit ScreenshotError(const std::string& message) : std::runtime_error(message) {}
};

// Saves the front buffer of `adapter` (its swap chain in multi-monitor mode,
// else swap chain 0) at `path`, or at the next free hotkey file name for
// `baseName` when `path` is null. Returns 0; failures raise ScreenshotError.
int Screenshot(UINT adapter, BOOL multiMonitor, IDirect3DDevice9* device, const char* baseName, const char* path);

// The next free "<pictures>\<baseName> Screenshot NN.jpg" (999 at most).
void MakeScreenshotPath(std::string* path, const char* baseName);
