/*
 * Builds one headless device on first use and shares it among the tests, keeping the device state
 * manager pointed at it, and makes shaders, log excerpts and effect texts for them. Shader text is
 * assembled to bytecode and then handed to the device, and a failure at either step comes back as
 * a null pointer. Log text is cut out by taking a mark before the action and reading from it
 * afterwards.
 */
#include "EffectsTestSupport.h"

#include <d3dx9.h>

#include <cstdlib>
#include <cstring>

#include "Graphics/DeviceStateManager.h"
#include "Utils/Log.h"

namespace fxtest {

qmgpu::HeadlessDevice* SharedDevice() {
  // Kept for the process: Mesa leaks a little with every context torn down.
  static qmgpu::HeadlessDevice* device = [] {
    auto* d = new qmgpu::HeadlessDevice(qmgpu::DeviceOptions{kSize, kSize});
    if (d->device) CDeviceStateManager::GetInstance().SetDevice(d->device);
    return d;
  }();
  // A failed creation is kept too: later calls return null again without another attempt.
  return device->device ? device : nullptr;
}

void ResetDevice() {
  qmgpu::HeadlessDevice* d = SharedDevice();
  if (!d) return;
  d->ResetToDefaults();
  // The manager's cache starts again from the device's defaults.
  CDeviceStateManager::GetInstance().SetDevice(d->device);
}

void Screenshot(const std::string& name) {
  const char* folder = std::getenv("QM_TEST_SHOTS");
  qmgpu::HeadlessDevice* d = SharedDevice();
  if (folder && d) d->Screenshot(std::string(folder) + "/" + name + ".png");
}

size_t LogMark() { return g_Log.GetText().size(); }

std::string LogSince(size_t mark) {
  std::string text = g_Log.GetText();
  // substr throws when the mark lies past the end, so a log that has become shorter gives an empty
  // string.
  return mark < text.size() ? text.substr(mark) : std::string();
}

namespace {
// The caller releases the returned buffer; it is null when the text does not assemble, and the
// error text is dropped.
ID3DXBuffer* Assemble(const char* text) {
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  D3DXAssembleShader(text, (UINT)strlen(text), nullptr, nullptr, 0, &code, &errors);
  if (errors) errors->Release();
  return code;
}
}  // namespace

template <class Shader, class Create>
Shader* MakeShader(const char* text, Create create) {
  qmgpu::HeadlessDevice* d = SharedDevice();
  ID3DXBuffer* code = d ? Assemble(text) : nullptr;
  Shader* shader = nullptr;
  if (code) {
    create(d->device, static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
    code->Release();
  }
  return shader;
}

IDirect3DPixelShader9* AssemblePixelShader(const char* text) {
  return MakeShader<IDirect3DPixelShader9>(
      text, [](IDirect3DDevice9* d, const DWORD* c, IDirect3DPixelShader9** s) { d->CreatePixelShader(c, s); });
}

IDirect3DVertexShader9* AssembleVertexShader(const char* text) {
  return MakeShader<IDirect3DVertexShader9>(
      text, [](IDirect3DDevice9* d, const DWORD* c, IDirect3DVertexShader9** s) { d->CreateVertexShader(c, s); });
}

DWORD Bits(float f) {
  DWORD d;
  // Copying the bytes avoids reading a float through a DWORD pointer, which the aliasing rules
  // forbid.
  std::memcpy(&d, &f, 4);
  return d;
}

std::string EffectText(const std::string& name, const std::string& body) {
  return "<Effect><Name>" + name + "</Name>" + body + "</Effect>";
}

std::string PassEffect(const std::string& passBody) {
  return EffectText("Test", "<Technique><Name>T</Name><Pass>" + passBody + "</Pass></Technique>");
}

}  // namespace fxtest
