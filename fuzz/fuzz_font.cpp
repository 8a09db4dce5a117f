// Fonts: the binary ".fnt" font image ("fnt0" header, glyph records, kerning
// pairs, the texture file) and the text descriptor of the simple drawer
// ("common" and "char" lines); the texture is refused by a device without GL.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Graphics/BitmapFont.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/Font.h"
#include "Utils/Log.h"
#include "fuzz_effect_device.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzfx::StartWithoutGl();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 4 && std::memcmp(data, "fnt0", 4) == 0) {
    BitmapFont font;
    font.LoadFromMemory(data, static_cast<uint32_t>(size));
    float sum = 0;
    for (int c = 0; c < 256; ++c) {
      const BitmapFont::Glyph& g = font.GetGlyph(static_cast<unsigned char>(c));
      sum += g.xAdvance + static_cast<float>(g.kerning.size());
    }
    (void)sum;
    return 0;
  }
  Font font;
  font.ParseDescriptor(reinterpret_cast<const char*>(data), size);
  font.GetTextWidth("The quick brown fox, 0123456789 \xe4\xf6\xfc");
  return 0;
}
