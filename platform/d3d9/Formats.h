// Internal: Direct3D formats as OpenGL storage.
#pragma once

#include <epoxy/gl.h>

#include "d3d9.h"

namespace qmd3d {

struct FormatInfo {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  GLenum internalFormat = 0;
  GLenum glFormat = 0;  // client format for uncompressed uploads
  GLenum glType = 0;
  int bytesPerPixel = 0;  // 0 for block-compressed formats
  int blockBytes = 0;     // bytes per 4x4 block, compressed formats only
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  bool depth = false;
  int depthBits = 0;
  int stencilBits = 0;
  bool renderTarget = false;  // usable as a colour render target
};

// NULL for a format the layer does not store.
const FormatInfo* FindFormat(D3DFORMAT format);

// Documented pitch of one row (of blocks, for DXT) and the size of a level.
UINT RowPitch(const FormatInfo& f, UINT width);
UINT RowCount(const FormatInfo& f, UINT height);
size_t LevelSize(const FormatInfo& f, UINT width, UINT height);

}  // namespace qmd3d
