// D3DX 9 mesh helpers: vertex sizes of flexible vertex formats and the
// face and vertex orderings for the vertex cache.
#pragma once

#include "d3dx9core.h"

// Size in bytes of one vertex of the flexible vertex format; 0 for a code
// whose position bits name no layout.
UINT WINAPI D3DXGetFVFVertexSize(DWORD FVF);

// pFaceRemap[i] receives the original face placed at position i.
HRESULT WINAPI D3DXOptimizeFaces(LPCVOID pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices,
                                 DWORD* pFaceRemap);
// pVertexRemap[i] receives the new position of the vertex at position i.
HRESULT WINAPI D3DXOptimizeVertices(LPCVOID pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices,
                                    DWORD* pVertexRemap);
