// A small application on CD3DApplication for the framework's own tests: the
// top half of the frame in one colour, the bottom half a grey that follows
// the frame clock, so a picture tells the scene time it was taken at.
#pragma once

#include "D3DApplication/d3dapp.h"

class FrameTestApp : public CD3DApplication {
 public:
  explicit FrameTestApp(const std::string& commandLine) : CD3DApplication(commandLine) {}
  HRESULT Render() override;
  std::string GetShortName() override { return "FrameTest"; }

  // The grey of the bottom half at scene time t: min(255, round(25 t)).
  static BYTE GreyAt(double t);
  static constexpr D3DCOLOR kTopColour = D3DCOLOR_XRGB(32, 64, 192);
};
