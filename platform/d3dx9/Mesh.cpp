// Mesh helpers: vertex sizes of flexible vertex formats and vertex-cache
// orderings of indexed triangle lists.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "d3dx9mesh.h"

// The position type is a masked code, not a set of flags, so it goes through a switch while the
// other fields are tested bit by bit. An unlisted position code adds nothing, but the remaining
// fields still count. For example, D3DFVF_XYZ with a normal and one two-float texture set gives 12
// + 12 + 8 = 32 bytes.
UINT WINAPI D3DXGetFVFVertexSize(DWORD fvf) {
  UINT size = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: size = 12; break;
    case D3DFVF_XYZRHW: size = 16; break;
    case D3DFVF_XYZB1: size = 16; break;
    case D3DFVF_XYZB2: size = 20; break;
    case D3DFVF_XYZB3: size = 24; break;
    case D3DFVF_XYZB4: size = 28; break;
    case D3DFVF_XYZB5: size = 32; break;
    case D3DFVF_XYZW: size = 16; break;
    default: size = 0; break;
  }
  if (fvf & D3DFVF_NORMAL) size += 12;
  if (fvf & D3DFVF_PSIZE) size += 4;
  if (fvf & D3DFVF_DIFFUSE) size += 4;
  if (fvf & D3DFVF_SPECULAR) size += 4;
  UINT count = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The count field is four bits wide and can exceed 8; the cap keeps the shift below inside 32
  // bits, as set 7 already reads bits 30 and 31.
  for (UINT i = 0; i < count && i < 8; ++i) {
    // Two bits per set from bit 16: 0 = two floats, 1 = three, 2 = four, 3 = one.
    static const UINT kFloats[4] = {2, 3, 4, 1};
    size += 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
  }
  return size;
}

namespace {

// Widens 16-bit or 32-bit indices into one array and stops at the first index outside the vertex
// range, leaving the output partly filled. Both callers use the values as subscripts without
// further checks, so they must give up when this returns false.
bool ReadIndices(LPCVOID data, UINT faces, UINT vertices, BOOL wide, std::vector<uint32_t>* out) {
  out->resize((size_t)faces * 3);
  for (size_t i = 0; i < out->size(); ++i) {
    uint32_t v = wide ? static_cast<const uint32_t*>(data)[i] : static_cast<const uint16_t*>(data)[i];
    if (v >= vertices) return false;
    (*out)[i] = v;
  }
  return true;
}

// Scores of the linear-speed vertex cache ordering (Forsyth): recently used
// vertices and vertices with few remaining triangles are preferred.
constexpr int kCacheSize = 32;

// The three newest positions share a flat 0.75, so the order within the last face does not matter.
// From position 3 the score falls from 1 towards 0, reaching (1/29)^1.5 at position 31. The second
// term adds 2 for one remaining triangle and 1 for four, which helps to finish off nearly used
// vertices.
float VertexScore(int cachePos, int remaining) {
  if (remaining == 0) return -1.0f;
  float score = 0.0f;
  if (cachePos >= 0) {
    if (cachePos < 3) {
      score = 0.75f;
    } else {
      float s = 1.0f - (float)(cachePos - 3) / (float)(kCacheSize - 3);
      score = s * std::sqrt(s);  // s^1.5
    }
  }
  score += 2.0f / std::sqrt((float)remaining);
  return score;
}

}  // namespace

// Greedy ordering: emit the best face, update the simulated cache, then rescore what it touched.
// Entry i of the result holds the old number of the face to draw at place i.
HRESULT WINAPI D3DXOptimizeFaces(LPCVOID pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices,
                                 DWORD* pFaceRemap) {
  if (!pbIndices || !pFaceRemap || cFaces == 0 || cVertices == 0) return D3DERR_INVALIDCALL;
  if (!b32BitIndices && cVertices > 0x10000) return D3DERR_INVALIDCALL;
  std::vector<uint32_t> idx;
  if (!ReadIndices(pbIndices, cFaces, cVertices, b32BitIndices, &idx)) return D3DERR_INVALIDCALL;

  std::vector<int> remaining(cVertices, 0), cachePos(cVertices, -1);
  std::vector<std::vector<uint32_t>> vertexFaces(cVertices);
  for (uint32_t f = 0; f < cFaces; ++f)
    for (int k = 0; k < 3; ++k) {
      uint32_t v = idx[f * 3 + k];
      ++remaining[v];
      vertexFaces[v].push_back(f);
    }
  std::vector<float> vscore(cVertices), fscore(cFaces);
  for (uint32_t v = 0; v < cVertices; ++v) vscore[v] = VertexScore(-1, remaining[v]);
  for (uint32_t f = 0; f < cFaces; ++f) fscore[f] = vscore[idx[f * 3]] + vscore[idx[f * 3 + 1]] + vscore[idx[f * 3 + 2]];
  std::vector<bool> done(cFaces, false);
  std::vector<uint32_t> cache;
  // Moves forward only, so all fallback scans together cost at most one pass over the faces.
  uint32_t nextScan = 0;
  for (uint32_t out = 0; out < cFaces; ++out) {
    // Best face among those touching the cache; otherwise the next unused one.
    int64_t best = -1;
    float bestScore = -1e30f;
    for (uint32_t v : cache)
      for (uint32_t f : vertexFaces[v])
        if (!done[f] && fscore[f] > bestScore) {
          bestScore = fscore[f];
          best = f;
        }
    if (best < 0) {
      while (done[nextScan]) ++nextScan;
      best = nextScan;
    }
    uint32_t f = (uint32_t)best;
    done[f] = true;
    pFaceRemap[out] = f;
    // Move the face's vertices to the front of the cache.
    for (int k = 2; k >= 0; --k) {
      uint32_t v = idx[f * 3 + k];
      --remaining[v];
      auto it = std::find(cache.begin(), cache.end(), v);
      // Erasing first keeps each vertex in the cache once, even when a face repeats a vertex.
      if (it != cache.end()) cache.erase(it);
      cache.insert(cache.begin(), v);
    }
    // Copied before trimming, so vertices about to be evicted are rescored as well.
    std::vector<uint32_t> touched(cache.begin(), cache.end());
    while ((int)cache.size() > kCacheSize) {
      cachePos[cache.back()] = -1;
      touched.push_back(cache.back());
      cache.pop_back();
    }
    // Positions come first, then vertex scores, then face sums, because a face may contain several
    // touched vertices and must not mix old and new scores.
    for (size_t i = 0; i < cache.size(); ++i) cachePos[cache[i]] = (int)i;
    for (uint32_t v : touched) vscore[v] = VertexScore(cachePos[v], remaining[v]);
    for (uint32_t v : touched)
      for (uint32_t g : vertexFaces[v])
        if (!done[g]) fscore[g] = vscore[idx[g * 3]] + vscore[idx[g * 3 + 1]] + vscore[idx[g * 3 + 2]];
  }
  return D3D_OK;
}

// Here the entry at an old vertex number holds its new number. Indices 5, 2, 7 give 5 -> 0, 2 -> 1
// and 7 -> 2.
HRESULT WINAPI D3DXOptimizeVertices(LPCVOID pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices,
                                    DWORD* pVertexRemap) {
  if (!pbIndices || !pVertexRemap || cFaces == 0 || cVertices == 0) return D3DERR_INVALIDCALL;
  if (!b32BitIndices && cVertices > 0x10000) return D3DERR_INVALIDCALL;
  std::vector<uint32_t> idx;
  if (!ReadIndices(pbIndices, cFaces, cVertices, b32BitIndices, &idx)) return D3DERR_INVALIDCALL;
  // Vertices in the order the faces first use them; unused ones at the end.
  const DWORD kUnset = 0xffffffffu;
  std::fill(pVertexRemap, pVertexRemap + cVertices, kUnset);
  DWORD next = 0;
  for (uint32_t v : idx)
    if (pVertexRemap[v] == kUnset) pVertexRemap[v] = next++;
  // Numbering the unused vertices too makes the result a full permutation of 0 to cVertices - 1.
  for (UINT v = 0; v < cVertices; ++v)
    if (pVertexRemap[v] == kUnset) pVertexRemap[v] = next++;
  return D3D_OK;
}
