/*
 * Draws a texture as an alpha-blended rectangle on its own device, with switch, place, size and
 * opacity read from tuning values under a prefix.
 */
#include "Graphics/TexturePanel.h"

#include "Graphics/DXUtil.h"
#include "Utils/TuningControl.h"

void DrawTexturePanel(IDirect3DTexture9* texture, TuningControl& tuning, std::string prefix) {
  // Both "Shadow" and "Shadow." lead to "Shadow.Enable"; an empty prefix becomes a lone dot.
  if (prefix.empty() || prefix.back() != '.') prefix += '.';
  if (tuning.GetValue(prefix + "Enable") == 0.0f || !texture) return;
  IDirect3DDevice9* device = nullptr;
  if (FAILED(texture->GetDevice(&device)) || !device) return;
  int x = static_cast<int>(tuning.GetValueDefault(prefix + "X", 200));
  int y = static_cast<int>(tuning.GetValueDefault(prefix + "Y", 10));
  int width = static_cast<int>(tuning.GetValueDefault(prefix + "Width", 300));
  int height = static_cast<int>(tuning.GetValueDefault(prefix + "Height", 300));
  int alpha = static_cast<int>(tuning.GetValueDefault(prefix + "Alpha", 255));
  RECT rect = {x, y, x + width, y + height};
  // Opacity is clamped before the cast, since 256 would wrap to 0 as a byte.
  DXUtil::DrawRectEx(device, rect, texture, static_cast<BYTE>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha),
                     D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, 0xFFFFFFFF);
  // GetDevice added a reference, which is given back here.
  device->Release();
}
