// A texture shown on screen while tuning the scene, placed by tuning values.
#pragma once

#include <d3d9.h>

#include <string>

class TuningControl;

void DrawTexturePanel(IDirect3DTexture9* texture, TuningControl& tuning, std::string prefix);
