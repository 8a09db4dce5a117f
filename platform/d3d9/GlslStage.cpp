/*
 * Maps a vertex element's Direct3D usage and usage index to its GL attribute location, giving -1
 * for a pair without one.
 */
#include "d3d9/GlslStage.h"

#include "d3d9types.h"

namespace qmgl {

int AttribLocationFor(int usage, int index) {
  switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT:
      // kAttrPosition1 is itself -1, so a second position gets no location either.
      return index == 0 ? kAttrPosition0 : index == 1 ? kAttrPosition1 : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return index == 0 ? kAttrBlendWeight0 : -1;
    case D3DDECLUSAGE_BLENDINDICES: return index == 0 ? kAttrBlendIndices0 : -1;
    case D3DDECLUSAGE_NORMAL: return index == 0 ? kAttrNormal0 : index == 1 ? kAttrNormal1 : -1;
    case D3DDECLUSAGE_PSIZE: return index == 0 ? kAttrPSize0 : -1;
    case D3DDECLUSAGE_COLOR: return index == 0 ? kAttrColor0 : index == 1 ? kAttrColor1 : -1;
    case D3DDECLUSAGE_TANGENT: return index == 0 ? kAttrTangent0 : -1;
    case D3DDECLUSAGE_BINORMAL: return index == 0 ? kAttrBinormal0 : -1;
    case D3DDECLUSAGE_FOG: return index == 0 ? kAttrFog0 : -1;
    // Sets are consecutive: index 5 gives 10 + 5 = 15, the last of the 16 locations, and index 6
    // fails the bound.
    case D3DDECLUSAGE_TEXCOORD: return index >= 0 && index < kAttrTexCoordSets ? kAttrTexCoord0 + index : -1;
    default: return -1;
  }
}

}  // namespace qmgl
