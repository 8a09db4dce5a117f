// D3DX 9 utility library: everything the program includes through <d3dx9.h>.
#pragma once

#include "d3d9.h"
#include "d3dx9core.h"
#include "d3dx9math.h"
#include "d3dx9mesh.h"
#include "d3dx9tex.h"
#if __has_include("d3dx9shader.h")
#include "d3dx9shader.h"
#endif
